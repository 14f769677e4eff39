#include "zipextract/DosClock.hpp"

#include <time.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <vector>

namespace zipextract {

namespace {

// Every answer lies within 26 hours of the time read as UTC, no zone being further from it; no
// zone changes its clock twice within two days, so the offsets in effect over that span are
// those at its ends and its middle.
constexpr std::int64_t kAround = 26 * 3600;

bool OffsetAt(std::int64_t instant, std::int64_t* offset)
{
    const auto t = static_cast<std::time_t>(instant);
    std::tm tm{};
    if (::localtime_r(&t, &tm) == nullptr) return false;
    *offset = WallSeconds(tm.tm_year + 1900LL, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec) - instant;
    return true;
}

DosClock::Stamp Convert(std::uint16_t time, std::uint16_t date)
{
    // glibc's mktime takes a second past 59 as 59 and adds the rest to its answer.
    const int second = (time << 1) & 62;
    const std::int64_t wall =
        WallSeconds(1980 + ((date >> 9) & 127), ((date >> 5) & 15) - 1, date & 31, (time >> 11) & 31, (time >> 5) & 63, std::min(second, 59));
    std::int64_t offsets[3];
    if (!OffsetAt(wall - kAround, &offsets[0]) || !OffsetAt(wall, &offsets[1]) || !OffsetAt(wall + kAround, &offsets[2])) return {0, false};
    std::sort(std::begin(offsets), std::end(offsets));
    // The instants whose local time is `wall`: one for each offset in effect at it.
    std::vector<std::int64_t> answers;
    for (auto offset = std::begin(offsets); offset != std::unique(std::begin(offsets), std::end(offsets)); ++offset) {
        std::int64_t there = 0;
        if (!OffsetAt(wall - *offset, &there)) return {0, false};
        if (there == *offset) answers.push_back(wall - *offset);
    }
    if (answers.size() != 1) return {0, false};
    return {answers.front() + std::max(second - 59, 0), true};
}

}  // namespace

std::int64_t WallSeconds(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour, std::int64_t minute, std::int64_t second)
{
    year += month >= 0 ? month / 12 : (month - 11) / 12;
    month = (month % 12 + 12) % 12;
    // Days to the first of the month, counting years from March so that a leap day ends them.
    const std::int64_t y = year - (month < 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t dayOfYear = (153 * ((month + 10) % 12) + 2) / 5;
    const std::int64_t days = era * 146097 + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear - 719468;
    return ((days + day - 1) * 24 + hour) * 3600 + minute * 60 + second;
}

DosClock::DosClock() { ::tzset(); }

DosClock::Stamp DosClock::Of(std::uint16_t time, std::uint16_t date)
{
    const auto [it, added] = known.try_emplace(static_cast<std::uint32_t>(date) << 16 | time, Stamp{0, false});
    if (added) it->second = Convert(time, date);
    return it->second;
}

}  // namespace zipextract
