// Shared rules for writing GDL script text: how a piece of text reaches an output channel, how
// numbers are spelled, and which texts may stand inside a GDL string.
#pragma once

#include <string>

#include "GSRoot/OChannel.hpp"
#include "GSRoot/UniString.hpp"

namespace pemtrix::library::gdl {

// Writes the whole of the text's conversion to the host's default code page, without a
// terminating NUL, in one block write; returns that write's status.
GSErrCode WriteText(GS::OChannel* channel, const GS::UniString& text);

// Fixed notation with six decimals, never an exponent (0.001 gives 0.001000).
GS::UniString FormatDouble(double value);

// GDL has no escape inside a string: a value holding its own delimiter, a line break or a NUL
// would end the string early and let the rest of the value be read as script. Such a value is
// refused with GS::GeneralException naming `what`; nothing is written for it.
void RequireStringContent(const GS::UniString& value, GS::UniChar delimiter, const GS::UniString& what);

}  // namespace pemtrix::library::gdl
