// Sets the local time zone of the process while it lives, as a program would that sets TZ and
// calls tzset; the zone before comes back at its end.
#pragma once

#include <time.h>

#include <optional>
#include <string>

#include "common/ScopedEnv.hpp"

namespace zipextracttest {

class TimeZone {
public:
    explicit TimeZone(const std::string& zone) : tz(std::in_place, "TZ", zone) { tzset(); }
    // The zone before is read again only once TZ names it again.
    ~TimeZone()
    {
        tz.reset();
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<tbtools::ScopedEnv> tz;
};

}  // namespace zipextracttest
