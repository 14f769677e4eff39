// Sets the local time zone of the process while it lives, as a program would that sets TZ and
// calls tzset; the zone before comes back at its end.
#pragma once

#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace zipextracttest {

class TimeZone {
public:
    explicit TimeZone(const std::string& zone)
    {
        if (const char* old = std::getenv("TZ")) before = old;
        setenv("TZ", zone.c_str(), 1);
        tzset();
    }
    ~TimeZone()
    {
        if (before) setenv("TZ", before->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> before;
};

}  // namespace zipextracttest
