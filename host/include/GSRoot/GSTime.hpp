// The host's time value: seconds since 2015-01-01 00:00:00 UTC in a signed 32-bit integer,
// which holds every moment from 1947 to 2083. Records outside 1970..2060 are refused, so that
// whatever is accepted always round-trips through its ISO-8601 text.
#pragma once

#include "GSRoot/Definitions.hpp"
#include "GSRoot/UniString.hpp"

using GSTime = Int32;

struct GSTimeRecord {
    UInt16 year = 0;
    UInt16 month = 0;
    UInt16 dayOfWeek = 0;
    UInt16 day = 0;
    UInt16 hour = 0;
    UInt16 minute = 0;
    UInt16 second = 0;
    UInt16 millisecond = 0;
};

// Converts a UTC record into a time value. Returns NoError, or a non-zero code for a record
// that names no moment (month 13, 31 February, hour 24, ...) or lies outside 1970..2060.
// The flag selects the time zone; the stand-in knows only UTC (0).
GSErrCode TIGetGSTime(const GSTimeRecord* record, GSTime* time, Int32 flag);

// The record of a time value (UTC).
GSErrCode TIGetTimeRecord(GSTime time, GSTimeRecord* record, Int32 flag);

// "YYYY-MM-DDTHH:MM:SS" of the value in UTC; with the flag true a "+00:00" zone follows.
GS::UniString TIGetISO8601TimeString(GSTime time, bool withZone);

// The current time.
GSTime TIGetTime();
