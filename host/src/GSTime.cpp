/*
 * Converts between calendar records and GSTime, a count of seconds from the start of 2015 in UTC,
 * using day-count arithmetic on the proleptic Gregorian calendar. TIGetGSTime validates a record
 * and goes through DaysFromCivil. TIGetTimeRecord reverses the conversion through CivilFromDays,
 * and TIGetISO8601TimeString formats its result. TIGetTime reads the system clock onto the same
 * scale.
 */
#include "GSRoot/GSTime.hpp"

#include <chrono>
#include <cstdio>

#include "hostsim/Faults.hpp"

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
Int64 DaysFromCivil(Int64 y, unsigned m, unsigned d)
{
    // Years are counted from March so the leap day falls last; e.g. 2015-01-01 is day 306 of year
    // 2014 here. The date gives 16436 days, and 16436 × 86400 equals kEpochOffset.
    y -= m <= 2;
    const Int64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<Int64>(doe) - 719468;
}

void CivilFromDays(Int64 z, Int64* y, unsigned* m, unsigned* d)
{
    z += 719468;
    // Inverse of DaysFromCivil; the era division rounds toward minus infinity for day counts
    // before 0000-03-01.
    const Int64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<Int64>(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr Int64 kEpochOffset = 1420070400;  // 2015-01-01T00:00:00Z in Unix seconds

}  // namespace

GSErrCode TIGetGSTime(const GSTimeRecord* r, GSTime* time, Int32 /*flag*/)
{
    if (GSErrCode e = hostsim::Fault("TIGetGSTime")) return e;
    if (r == nullptr || time == nullptr) return Error;
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Only years 1970 to 2060 are accepted. The day is checked against the month length, so
    // February 29 passes for 2016 but not for 2015.
    if (r->year < 1970 || r->year > 2060 || r->month < 1 || r->month > 12 || r->day < 1) return Error;
    unsigned maxDay = kDays[r->month - 1] + ((r->month == 2 && IsLeap(r->year)) ? 1 : 0);
    if (r->day > maxDay || r->hour > 23 || r->minute > 59 || r->second > 59 || r->millisecond > 999) return Error;
    // Seconds are counted from 1970 and then shifted, so 2015-01-01 00:00:00 gives GSTime 0.
    Int64 unix = DaysFromCivil(r->year, r->month, r->day) * 86400 + r->hour * 3600 + r->minute * 60 + r->second;
    *time = static_cast<GSTime>(unix - kEpochOffset);
    return NoError;
}

GSErrCode TIGetTimeRecord(GSTime time, GSTimeRecord* r, Int32 /*flag*/)
{
    if (r == nullptr) return Error;
    Int64 unix = static_cast<Int64>(time) + kEpochOffset;
    // Floor division puts times before 1970 on the earlier day; e.g. unix -1 gives day -1 and secs
    // 86399, that is 23:59:59.
    Int64 days = unix >= 0 ? unix / 86400 : (unix - 86399) / 86400;
    Int64 secs = unix - days * 86400;
    Int64 y;
    unsigned m, d;
    CivilFromDays(days, &y, &m, &d);
    *r = GSTimeRecord{};
    r->year = static_cast<UInt16>(y);
    r->month = static_cast<UInt16>(m);
    r->day = static_cast<UInt16>(d);
    r->dayOfWeek = static_cast<UInt16>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday; 0 = Sunday
    r->hour = static_cast<UInt16>(secs / 3600);
    r->minute = static_cast<UInt16>((secs / 60) % 60);
    r->second = static_cast<UInt16>(secs % 60);
    return NoError;
}

GS::UniString TIGetISO8601TimeString(GSTime time, bool withZone)
{
    GSTimeRecord r;
    TIGetTimeRecord(time, &r, 0);
    char buf[96];
    // Fields print zero-padded; e.g. GSTime 0 gives 2015-01-01T00:00:00, with a +00:00 suffix when
    // withZone is set.
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u%s", unsigned{r.year}, unsigned{r.month}, unsigned{r.day},
                  unsigned{r.hour}, unsigned{r.minute}, unsigned{r.second}, withZone ? "+00:00" : "");
    return GS::UniString(buf, CC_UTF8);
}

GSTime TIGetTime()
{
    auto unix = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return static_cast<GSTime>(unix - kEpochOffset);
}
