/*
 * Parses a non-empty run of decimal digits into an unsigned 64-bit value, with both modes required
 * to be zero, and fails on any other character or on overflow.
 */
#include "GSRoot/StrToValue.hpp"

namespace GS {

GSErrCode strtovalue(const char* text, UInt64* value, Int32 mode1, Int32 mode2)
{
    if (text == nullptr || value == nullptr || mode1 != 0 || mode2 != 0 || *text == '\0') return Error;
    // The value is written only on success, so a failure leaves the caller's variable as it was.
    UInt64 v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return Error;
        UInt64 digit = static_cast<UInt64>(*p - '0');
        // Checked before multiplying: 1844674407370955161 followed by 6 exceeds (max-6)/10 and
        // fails, while a final 5 gives exactly the maximum.
        if (v > (~UInt64(0) - digit) / 10) return Error;
        v = v * 10 + digit;
    }
    *value = v;
    return NoError;
}

}  // namespace GS
