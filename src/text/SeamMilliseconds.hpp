// How a test seam that stands in for one of the add-on's times (the lookup limit of a request,
// the surface timer's period) gives that time: a plain count of milliseconds. Only builds with the
// test seams read such a setting; the callers keep every use behind TB_TEST_SEAMS.
#pragma once

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace pemtrix::text {

// The milliseconds that `text` counts when it is one to nine decimal digits and nothing else (no
// sign, blank, exponent or unit): up to 999,999,999 ms, about eleven days, which no count
// overflows. nullopt for anything else, the empty text included.
inline std::optional<std::chrono::milliseconds> SeamMilliseconds(std::string_view text)
{
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::chrono::milliseconds::rep count = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        count = count * 10 + (c - '0');
    }
    return std::chrono::milliseconds(count);
}

// The same for the environment setting `name`, read at each call; nullopt when it is not set.
inline std::optional<std::chrono::milliseconds> SeamMillisecondsSetting(const char* name)
{
    const char* value = std::getenv(name);
    return value ? SeamMilliseconds(value) : std::nullopt;
}

}  // namespace pemtrix::text
