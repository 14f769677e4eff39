#include "text/WholeBytes.hpp"

namespace pemtrix::text {

std::string WholeBytes(const GS::UniString& text, GSCharCode code)
{
    // Each piece between two U+0000 converts into a C string without a 0 byte of its own.
    std::string bytes;
    for (UIndex from = 0;;) {
        const UIndex nul = text.FindFirst(GS::UniChar(0), from);
        const USize length = (nul == MaxUIndex ? text.GetLength() : nul) - from;
        if (length > 0) bytes += text.GetSubstring(from, length).ToCStr(code).Get();
        if (nul == MaxUIndex) return bytes;
        bytes += '\0';
        from = nul + 1;
    }
}

}  // namespace pemtrix::text
