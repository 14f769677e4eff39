// printf-style formatting into a std::string, for the host calls that take a format.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace hostsim::detail {

// `args` is consumed; the caller still ends it with va_end.
inline std::string FormatV(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

}  // namespace hostsim::detail
