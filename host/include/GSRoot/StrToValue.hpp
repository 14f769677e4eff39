// The host's number parser.
#pragma once

#include "GSRoot/Definitions.hpp"

namespace GS {

// Parses a whole text made only of decimal digits into an unsigned 64-bit number.
// Returns NoError, or Error for an empty text, any other character, or an overflow.
// Both modes must be 0 (decimal, whole text); the stand-in supports nothing else.
GSErrCode strtovalue(const char* text, UInt64* value, Int32 mode1, Int32 mode2);

}  // namespace GS
