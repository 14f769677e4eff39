// What libzip's mktime makes of the DOS dates and times in an archive's headers, found without
// mktime, and whether that answer is one instant whatever ran before.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace zipextract {

// Seconds from 1970 of a date and time read as UTC. A month of -1 to 14, a day of 0 to 31 and
// hours and minutes past their range carry over, as mktime carries them.
std::int64_t WallSeconds(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour, std::int64_t minute, std::int64_t second);

// With tm_isdst -1, glibc's mktime starts from the offset of its last answer, so for an hour that
// the local clock repeats or skips its answer depends on the calls before (the check's, libzip's,
// the host's), and another C library answers by rules of its own: such a time is uncertain.
// Every other time is one instant, in every C library whatever ran before.
class DosClock {
public:
    // Reads the zone from the environment as it is now: mktime reads it anew on every call, and
    // localtime_r may keep the one it read first.
    DosClock();

    struct Stamp {
        std::int64_t seconds;
        bool certain;
    };
    // The instant of a DOS time and date in the local zone, as libzip's mktime reads it.
    Stamp Of(std::uint16_t time, std::uint16_t date);

private:
    std::unordered_map<std::uint32_t, Stamp> known;  // by date and time
};

}  // namespace zipextract
