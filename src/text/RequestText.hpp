// The rule for a host or a target that is copied as it is into a request line or a field.
#pragma once

#include <string_view>

namespace pemtrix::text {

// True when the text holds a blank or a control character (NUL, CR and LF included): a line break
// would end the line and start fields of the sender's choosing, a blank would split the request
// line, and a NUL would make the text that is checked differ from the one that is sent.
inline bool ShapesTheRequest(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) return true;
    }
    return false;
}

}  // namespace pemtrix::text
