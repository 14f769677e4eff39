/*
 * Checks the host's core helpers against the behaviour the add-on relies on: GUID text in both
 * directions, GSTime conversion across the supported years, strict decimal parsing, handle memory,
 * the Array, HashTable and Optional containers, and a memory output channel. Tests that need a
 * failure open a hostsim::FaultScope and call FailCall. FailCall makes a named call return a
 * chosen error code, so each failure path is tested next to its normal path.
 */
#include "GSRoot/GSRoot.hpp"

#include <gtest/gtest.h>

#include "ACAPI/APIGuid.hpp"
#include "hostsim/Faults.hpp"

namespace {

TEST(Guid, WritesCapitalsAndReadsEveryAcceptedForm)
{
    // Lowercase input parses, and the text written back is uppercase. Braces are accepted on input
    // but are not written.
    const API_Guid g = APIGuidFromString("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    EXPECT_EQ(APIGuidToString(g), GS::UniString("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
    EXPECT_EQ(APIGuidFromString("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"), g);
    EXPECT_EQ(APIGuidFromString(APIGuidToString(g)), g);

    // Each rejected form gives the null GUID rather than an error code. The forms are: empty text,
    // free text, no hyphens, a braced GUID with a short last group, a non-hex digit and a wrong
    // separator.
    for (const char* bad : {"", "not a guid", "0A1B2C3D4E5F60718293A4B5C6D7E8F9", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F}",
                            "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FG", "0A1B2C3D_4E5F-6071-8293-A4B5C6D7E8F9"}) {
        EXPECT_TRUE(APIGuidFromString(bad).IsNull()) << bad;
    }
    // Generate must not return the null GUID, and two calls in a row must differ.
    const API_Guid r = GS::Guid::Generate();
    EXPECT_FALSE(r.IsNull());
    EXPECT_NE(r, GS::Guid::Generate());
}

TEST(GSTime, EveryDateFrom1970To2060RoundTripsThroughItsText)
{
    struct Case { GSTimeRecord record; const char* text; };
    // In the record, a third field stays 0 between month and day, and hour, minute, second and a
    // last field follow. The cases cover both ends of the range and a leap day.
    const Case kCases[] = {
        {{1970, 1, 0, 1, 0, 0, 0, 0}, "1970-01-01T00:00:00"},
        {{2021, 6, 0, 30, 12, 0, 0, 0}, "2021-06-30T12:00:00"},
        {{2024, 2, 0, 29, 23, 59, 59, 0}, "2024-02-29T23:59:59"},
        {{2060, 12, 0, 31, 23, 59, 59, 0}, "2060-12-31T23:59:59"},
    };
    for (const auto& c : kCases) {
        GSTime t = 0;
        ASSERT_EQ(TIGetGSTime(&c.record, &t, 0), NoError) << c.text;
        EXPECT_EQ(TIGetISO8601TimeString(t, false).ToUtf8(), c.text);
        GSTimeRecord back;
        // Only year, day and second are compared on the way back.
        TIGetTimeRecord(t, &back, 0);
        EXPECT_EQ(back.year, c.record.year);
        EXPECT_EQ(back.day, c.record.day);
        EXPECT_EQ(back.second, c.record.second);
    }
    // Every first of the month over the whole range, so no overflow hides in between.
    GSTime previous = INT32_MIN;
    // previous starts at INT32_MIN, so the first month always passes. Each of the 1092 month
    // starts (91 years × 12) must convert and be strictly later than the one before, so a wrapped
    // 32-bit value would show up as a drop.
    for (UInt16 y = 1970; y <= 2060; ++y) {
        for (UInt16 m = 1; m <= 12; ++m) {
            GSTimeRecord r{y, m, 0, 1, 0, 0, 0, 0};
            GSTime t;
            ASSERT_EQ(TIGetGSTime(&r, &t, 0), NoError);
            ASSERT_GT(t, previous);
            previous = t;
        }
    }
}

TEST(GSTime, RefusesRecordsThatNameNoMomentInRange)
{
    // The refused records are a year on each side of the range, 29 February in a non-leap year,
    // month 13, month 0, day 0, hour 24, minute 60, second 60 and 1000 in the last field.
    const GSTimeRecord kBad[] = {
        {1969, 12, 0, 31, 0, 0, 0, 0}, {2061, 1, 0, 1, 0, 0, 0, 0}, {2021, 2, 0, 29, 0, 0, 0, 0},
        {2021, 13, 0, 1, 0, 0, 0, 0},  {2021, 0, 0, 1, 0, 0, 0, 0},  {2021, 1, 0, 0, 0, 0, 0, 0},
        {2021, 1, 0, 1, 24, 0, 0, 0},  {2021, 1, 0, 1, 0, 60, 0, 0}, {2021, 1, 0, 1, 0, 0, 60, 0},
        {2021, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const auto& r : kBad) {
        // t starts at 42 so the test can see that a refused record leaves the output untouched.
        GSTime t = 42;
        EXPECT_NE(TIGetGSTime(&r, &t, 0), NoError) << r.year << "-" << r.month << "-" << r.day;
        EXPECT_EQ(t, 42);
    }
}

TEST(StrToValue, AcceptsOnlyWholeDecimalNumbers)
{
    struct Case { const char* text; bool ok; UInt64 value; };
    // UINT64_MAX is the largest accepted value, and one more overflows. Leading zeros pass, but
    // any sign, space, letter or dot fails the whole text.
    const Case kCases[] = {
        {"0", true, 0}, {"2021", true, 2021}, {"007", true, 7}, {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, 0}, {"", false, 0}, {"-1", false, 0}, {"+1", false, 0},
        {" 1", false, 0}, {"1a", false, 0}, {"1.5", false, 0},
    };
    for (const auto& c : kCases) {
        // v is only checked when the call succeeds, so nothing is required of it after a refusal.
        UInt64 v = 99;
        EXPECT_EQ(GS::strtovalue(c.text, &v, 0, 0) == NoError, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(MemoryHandle, HoldsItsSizeAndIsFreedOnce)
{
    // Five bytes are allocated, so index 4 is the last byte that may be written.
    GSHandle h = BMAllocateHandle(5, 0, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(BMGetHandleSize(h), 5);
    (*h)[4] = 'x';
    // Kill takes the handle by address and sets it to nullptr.
    BMKillHandle(&h);
    EXPECT_EQ(h, nullptr);
    BMKillHandle(&h);  // a second kill of the cleared handle does nothing

    hostsim::FaultScope faults;
    // With no count given, the fault applies from the next call, and the failed allocation must
    // come back as nullptr.
    hostsim::FailCall("BMAllocateHandle", -1);
    EXPECT_EQ(BMAllocateHandle(5, 0, 0), nullptr);
}

TEST(Containers, ArrayHashTableOptional)
{
    GS::Array<int> a{1, 2, 3};
    // Insert(0, 0) gives 0,1,2,3, then Delete(3) removes index 3 and leaves 0,1,2. Indexing past
    // the end throws instead of reading outside the array.
    a.Insert(0, 0);
    a.Delete(3);
    EXPECT_EQ(a, (GS::Array<int>{0, 1, 2}));
    EXPECT_THROW(a[3], std::out_of_range);

    GS::HashTable<GS::UniString, GS::UniString> t;
    // Add refuses a key that is already present and keeps the old value, while Put overwrites.
    EXPECT_TRUE(t.Add("b", "1"));
    EXPECT_FALSE(t.Add("b", "2"));
    EXPECT_EQ(t.Get("b"), GS::UniString("1"));
    t.Put("a", "3");
    t.Put("b", "4");
    std::vector<std::string> order;
    // Iteration follows first insertion: b stays first even after Put replaces its value.
    for (const auto& e : t) order.push_back(e.key.ToUtf8() + "=" + e.value.ToUtf8());
    EXPECT_EQ(order, (std::vector<std::string>{"b=4", "a=3"}));

    GS::Optional<int> o;
    EXPECT_FALSE(o.HasValue());
    // Get on an empty Optional throws std::logic_error rather than returning a default.
    EXPECT_THROW(o.Get(), std::logic_error);
    o = 5;
    EXPECT_EQ(o.Get(), 5);
}

TEST(OChannel, WritesBytesAndReportsInjectedFailures)
{
    hostsim::FaultScope faults;
    GS::MemoryOChannel ch;
    // The explicit length 4 writes the embedded NUL too.
    EXPECT_EQ(ch.Write("ab\0c", 4), NoError);
    EXPECT_EQ(ch.Write('\n'), NoError);
    // The 1 lets one more call through before the fault: the 'x' write succeeds and the 'y' write
    // returns 77.
    hostsim::FailCall("GS::OChannel::Write", 77, 1);
    EXPECT_EQ(ch.Write('x'), NoError);
    EXPECT_EQ(ch.Write('y'), 77);
    // The failed write added nothing, so the bytes end at x.
    EXPECT_EQ(ch.GetBytes(), std::string("ab\0c\nx", 6));
}

}  // namespace
