#include "zipextract/DosClock.hpp"

#include <gtest/gtest.h>

#include <time.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "zipextract/TimeZone.hpp"

namespace {

using zipextract::DosClock;
using zipextracttest::TimeZone;

// A DOS date and time from its fields as stored, each within its bits but not its range: month
// 0 to 15, day 0 to 31, hour 0 to 31, minute 0 to 63, seconds 0 to 62.
struct Dos {
    std::uint16_t date, time;
};
Dos MakeDos(int year, int month, int day, int hour, int minute, int second)
{
    return {static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day), static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2)};
}

// The fields of a DOS time as libzip 1.7 puts them into a struct tm, each as it is.
std::tm FieldsOf(Dos dos)
{
    std::tm tm{};
    tm.tm_year = ((dos.date >> 9) & 127) + 1980 - 1900;
    tm.tm_mon = ((dos.date >> 5) & 15) - 1;
    tm.tm_mday = dos.date & 31;
    tm.tm_hour = (dos.time >> 11) & 31;
    tm.tm_min = (dos.time >> 5) & 63;
    tm.tm_sec = (dos.time << 1) & 62;
    return tm;
}

// What libzip makes of a DOS time: its fields, the summer time left to mktime.
std::time_t LibzipTime(Dos dos)
{
    std::tm tm = FieldsOf(dos);
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Every offset from UTC that the local zone has had from 1900 to 2108, each with an instant at
// which mktime, asked for that instant's local time, answers that instant: glibc's mktime keeps
// the offset of its last answer and starts from it next time.
std::map<long, std::time_t> OffsetsOfTheZone()
{
    std::map<long, std::time_t> found;
    constexpr std::time_t kDay = 86400;
    for (std::time_t t = -2208945600; t < 4354819200; t += kDay) {  // 1900-01-01 12:00 to 2108 UTC
        std::tm tm{};
        if (localtime_r(&t, &tm) == nullptr || found.count(tm.tm_gmtoff) != 0) continue;
        tm.tm_isdst = -1;
        if (std::mktime(&tm) == t) found.emplace(tm.tm_gmtoff, t);
    }
    return found;
}

// Makes mktime's next call start from the offset in effect at `instant`, by asking it for that
// instant's local time.
void StartMktimeFrom(std::time_t instant)
{
    std::tm tm{};
    localtime_r(&instant, &tm);
    tm.tm_isdst = -1;
    ASSERT_EQ(std::mktime(&tm), instant);
}

// The local time of `instant`, as seconds from 1970 read as UTC.
std::int64_t WallTime(std::time_t instant)
{
    std::tm tm{};
    localtime_r(&instant, &tm);
    return timegm(&tm);
}

// The local time that the DOS fields name, carried over as mktime carries them, as seconds from
// 1970 read as UTC.
std::int64_t WallTime(Dos dos)
{
    std::tm tm = FieldsOf(dos);
    return timegm(&tm);
}

std::string Utc(std::int64_t seconds)
{
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// The clock's answer for each DOS time is the instant that mktime gives, whatever offset mktime
// starts from: every offset the zone has had. Where the local clock shows that time twice, mktime's
// answer depends on where it starts; where it never shows it, mktime answers another time by a
// rule of its C library: the clock says it is uncertain, also where a second, hour, day or month
// past its range carries the time there. Seconds 60 and 62 are read as 59, the rest added
// afterwards, as glibc's mktime does; month 0 is December of the year before, 13 to 15 the next
// year's first months; day 0 is the month before's last; 29 to 31 February carry into March.
TEST(ZipExtractDosClock, AnswersWhatMktimeAnswersAfterEveryEarlierOffset)
{
    enum class Comes { Once, Twice, Never };
    struct Case {
        const char* zone;
        Dos dos;
        Comes comes;
        const char* utc;  // the instant, where the time comes once
        const char* why;
    };
    const Case kCases[] = {
        {"America/New_York", MakeDos(2020, 11, 1, 1, 59, 62), Comes::Twice, nullptr, "01:59:59 comes twice; the 3 s added keep its doubt"},
        {"America/New_York", MakeDos(2020, 11, 1, 1, 59, 60), Comes::Twice, nullptr, "01:59:59 comes twice, plus 1 s"},
        {"America/New_York", MakeDos(2020, 3, 8, 1, 59, 62), Comes::Once, "2020-03-08 07:00:02", "01:59:59 comes once; 3 s later is 03:00:02"},
        {"America/New_York", MakeDos(2020, 3, 8, 2, 30, 0), Comes::Never, nullptr, "02:30 never comes"},
        {"America/New_York", MakeDos(2020, 10, 31, 25, 30, 0), Comes::Twice, nullptr, "hour 25 carries into 01:30 of the night it comes twice"},
        {"America/New_York", MakeDos(2020, 7, 15, 12, 0, 62), Comes::Once, "2020-07-15 16:01:02", "seconds 62 in summer"},
        {"America/New_York", MakeDos(2020, 0, 15, 12, 0, 0), Comes::Once, "2019-12-15 17:00:00", "month 0: December of the year before"},
        {"America/New_York", MakeDos(2020, 0, 0, 12, 0, 0), Comes::Once, "2019-11-30 17:00:00", "month 0, day 0: the last of November"},
        {"America/New_York", MakeDos(2020, 13, 15, 12, 0, 0), Comes::Once, "2021-01-15 17:00:00", "month 13: January of the next year"},
        {"America/New_York", MakeDos(2020, 14, 29, 12, 0, 0), Comes::Once, "2021-03-01 17:00:00", "month 14, day 29: no 29 February in 2021"},
        {"America/New_York", MakeDos(2020, 15, 15, 12, 0, 0), Comes::Once, "2021-03-15 16:00:00", "month 15: March of the next year, in summer"},
        {"America/New_York", MakeDos(2020, 3, 0, 12, 0, 0), Comes::Once, "2020-02-29 17:00:00", "day 0: the last of February, a leap year"},
        {"America/New_York", MakeDos(2021, 3, 0, 12, 0, 0), Comes::Once, "2021-02-28 17:00:00", "day 0: the last of February"},
        {"America/New_York", MakeDos(2020, 2, 30, 12, 0, 0), Comes::Once, "2020-03-01 17:00:00", "30 February of a leap year"},
        {"America/New_York", MakeDos(2021, 2, 29, 12, 0, 0), Comes::Once, "2021-03-01 17:00:00", "29 February of a common year"},
        {"America/New_York", MakeDos(2021, 2, 31, 12, 0, 0), Comes::Once, "2021-03-03 17:00:00", "31 February"},
        {"America/New_York", MakeDos(2107, 12, 31, 23, 59, 58), Comes::Once, "2108-01-01 04:59:58", "the last DOS time"},
        {"America/New_York", MakeDos(2107, 15, 31, 31, 63, 62), Comes::Once, "2108-04-01 12:04:02", "every field at its highest"},
        {"Europe/Berlin", MakeDos(2020, 10, 25, 2, 59, 62), Comes::Twice, nullptr, "02:59:59 comes twice in Berlin"},
        {"Europe/Berlin", MakeDos(2020, 3, 29, 1, 59, 62), Comes::Once, "2020-03-29 01:00:02", "01:59:59 comes once; 3 s later is 03:00:02"},
        {"Europe/Berlin", MakeDos(2020, 0, 15, 12, 0, 60), Comes::Once, "2019-12-15 11:01:00", "month 0, seconds 60"},
        {"Europe/Berlin", MakeDos(2020, 3, 0, 12, 0, 0), Comes::Once, "2020-02-29 11:00:00", "day 0"},
        {"Europe/Berlin", MakeDos(2107, 12, 31, 23, 59, 58), Comes::Once, "2107-12-31 22:59:58", "the last DOS time"},
        // Summer time of half an hour, and a zone whose summer offset is its standard one.
        {"Australia/Lord_Howe", MakeDos(2020, 4, 5, 1, 59, 62), Comes::Twice, nullptr, "01:59:59 comes twice on Lord Howe"},
        {"Australia/Lord_Howe", MakeDos(2020, 10, 4, 1, 59, 62), Comes::Once, "2020-10-03 15:30:02", "01:59:59 comes once; 3 s later is 02:30:02"},
        {"Australia/Lord_Howe", MakeDos(2020, 0, 15, 12, 0, 0), Comes::Once, "2019-12-15 01:00:00", "month 0, in summer"},
        {"Europe/Dublin", MakeDos(2020, 10, 25, 1, 59, 62), Comes::Twice, nullptr, "01:59:59 comes twice in Dublin"},
        {"Europe/Dublin", MakeDos(2020, 3, 29, 0, 59, 62), Comes::Once, "2020-03-29 01:00:02", "00:59:59 comes once; 3 s later is 02:00:02"},
        {"Europe/Dublin", MakeDos(2021, 2, 31, 12, 0, 0), Comes::Once, "2021-03-03 12:00:00", "31 February"},
        // Chile moves its clock at midnight: hour 24 of one day is the next day's hour 0.
        {"America/Santiago", MakeDos(2020, 9, 5, 24, 30, 0), Comes::Never, nullptr, "hour 24 carries into 00:30 of 6 September, which never comes"},
        {"America/Santiago", MakeDos(2020, 4, 4, 23, 30, 0), Comes::Twice, nullptr, "23:30 comes twice on 4 April 2020"},
        {"America/Santiago", MakeDos(2020, 14, 0, 12, 0, 0), Comes::Once, "2021-01-31 15:00:00", "month 14, day 0: the last of January, in summer"},
    };
    std::string zone;
    std::map<long, std::time_t> offsets;
    for (const auto& c : kCases) {
        ASSERT_TRUE(std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / c.zone)) << c.zone << ": the package tzdata holds the zones";
        const TimeZone inZone(c.zone);
        if (zone != c.zone) {
            zone = c.zone;
            offsets = OffsetsOfTheZone();
            ASSERT_GE(offsets.size(), 2u) << c.zone;
        }
        const DosClock::Stamp stamp = DosClock().Of(c.dos.time, c.dos.date);
        std::set<std::int64_t> answers;
        for (const auto& [offset, instant] : offsets) {
            StartMktimeFrom(instant);
            answers.insert(LibzipTime(c.dos));
        }
        const std::string what = std::string(c.zone) + ": " + c.why;
        switch (c.comes) {
        case Comes::Once:
            ASSERT_TRUE(stamp.certain) << what;
            EXPECT_EQ(Utc(stamp.seconds), c.utc) << what;
            EXPECT_EQ(answers, std::set<std::int64_t>{stamp.seconds}) << what;
            break;
        case Comes::Twice:
            EXPECT_FALSE(stamp.certain) << what << " (read as " << Utc(stamp.seconds) << " UTC)";
            EXPECT_GT(answers.size(), 1u) << what << ": mktime's answer depends on where it starts";
            break;
        case Comes::Never:
            EXPECT_FALSE(stamp.certain) << what << " (read as " << Utc(stamp.seconds) << " UTC)";
            for (const std::int64_t answer : answers) EXPECT_NE(WallTime(static_cast<std::time_t>(answer)), WallTime(c.dos)) << what;
            break;
        }
    }
}

}  // namespace
