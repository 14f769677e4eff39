// The host's resource strings: the texts of an add-on's resource file, read by resource id and
// item index from a resource module. An add-on's own module is ACAPI_GetOwnResModule().
#pragma once

#include "GSRoot/Definitions.hpp"
#include "GSRoot/UniString.hpp"

// A loaded resource file. The value is a handle, not a pointer: any integer may be passed, and
// one that names no loaded file simply has no resources.
using GSResModule = Int64;
using GSResID = Int16;

constexpr GSResModule InvalidResModule = 0;

// Item `index` (counted from 1) of string list `resID` in `resModule`. Returns false and leaves
// `result` empty when the module, the list or the item does not exist; never throws.
bool RSGetIndString(GS::UniString* result, GSResID resID, Int32 index, GSResModule resModule);

// The same text as a value: empty when it does not exist.
GS::UniString RSGetIndString(GSResID resID, Int32 index, GSResModule resModule);

// The highest item index of string list `resID`, or 0 when the list does not exist.
Int32 RSGetIndStringCount(GSResID resID, GSResModule resModule);
