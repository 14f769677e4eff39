/*
 * Tests Lineconfig, a record of seven optional numbers. LoadFromLine fills it from one
 * comma-separated text line, and GenerateFillItem turns it into one line of a fill definition. The
 * helpers Read and Make map the members to and from a fixed array in the order StartX, StartY,
 * RepeatX, RepeatY, OffsetX, OffsetY, DashFactor. That is also the order of the numbers after the
 * label in a line and of the keys in the JSON form.
 */
#include "library/Lineconfig.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "json/Converter.hpp"

namespace {

using korvelin::models::Lineconfig;
using Numbers = std::array<double, 7>;

// Collects the members in field order so that a whole record compares against a Numbers array in
// one EXPECT_EQ.
Numbers Read(const Lineconfig& l)
{
    return {l.StartX.Get(), l.StartY.Get(), l.RepeatX.Get(), l.RepeatY.Get(), l.OffsetX.Get(), l.OffsetY.Get(), l.DashFactor.Get()};
}

// Sets all seven members, so the returned record has no empty member; the index order matches
// Read.
Lineconfig Make(const Numbers& n)
{
    Lineconfig l;
    l.StartX.Set(n[0]);
    l.StartY.Set(n[1]);
    l.RepeatX.Set(n[2]);
    l.RepeatY.Set(n[3]);
    l.OffsetX.Set(n[4]);
    l.OffsetY.Set(n[5]);
    l.DashFactor.Set(n[6]);
    return l;
}

TEST(Lineconfig, LoadFromLineReadsSevenNumbersAfterTheLabel)
{
    struct Case { const char* line; Numbers numbers; };
    // Each case pairs a line with the numbers expected after its first field, which is taken as a
    // label and not kept. Blanks around fields and a trailing carriage return are skipped, and
    // only the first seven numbers are stored, though later fields must still parse (see the next
    // test).
    const Case kCases[] = {
        {"h1, 0, 0.25, 1, 1, 0, 0.5, 0.75", {0, 0.25, 1, 1, 0, 0.5, 0.75}},
        {"  h1 ,0 ,\t0.25,1 , 1,0,  0.5 , 0.75  \r", {0, 0.25, 1, 1, 0, 0.5, 0.75}},  // blanks and a CR
        {"h1, 0, 0.25, 1, 1, 0, 0.5, 0.75, 9, -9", {0, 0.25, 1, 1, 0, 0.5, 0.75}},     // extra numbers dropped
        {"x, 1e-1, 2.5E1, +3, -4, 0.5mm, .5, 1", {0.1, 25, 3, -4, 0.5, 0.5, 1}},       // text after a number ignored
        {", 1, 2, 3, 4, 5, 6, 7", {1, 2, 3, 4, 5, 6, 7}},                               // empty label
    };
    for (const auto& c : kCases) {
        Lineconfig l;
        l.LoadFromLine(c.line);
        EXPECT_EQ(Read(l), c.numbers) << c.line;
    }
}

TEST(Lineconfig, MalformedLinesThrowAndLeaveTheMembersEmpty)
{
    // Invalid means std::invalid_argument, for a missing, empty or non-numeric field or a
    // non-finite value such as nan or -inf; Range means std::out_of_range, for a number beyond
    // double such as 1e999.
    enum Kind { Invalid, Range };
    struct Case { const char* line; Kind kind; };
    const Case kCases[] = {
        {"h1, 0, 0.25, 1, 1, 0, 0.5", Invalid},               // six numbers
        {"", Invalid},                                        // a blank line among the hatch lines
        {"\r", Invalid},
        {"h1 0 0.25 1 1 0 0.5 0.75", Invalid},                // no commas
        {"h1, 0, 0.25, 1, 1, 0, 0.5, 0.75,", Invalid},        // trailing comma: an empty field
        {"h1, 0, 0.25, 1, 1, 0, 0.5, solid", Invalid},
        {"h1, 0, 0.25, 1, 1, 0, 0.5, 0.75, 2, end", Invalid}, // later fields must hold numbers too
        {"h1, 1e999, 0.25, 1, 1, 0, 0.5, 0.75", Range},
        {"h1, nan, 0.25, 1, 1, 0, 0.5, 0.75", Invalid},       // std::stod reads it, a fill cannot
        {"h1, 0, 0.25, -inf, 1, 0, 0.5, 0.75", Invalid},
    };
    for (const auto& c : kCases) {
        Lineconfig l;
        if (c.kind == Invalid) EXPECT_THROW(l.LoadFromLine(c.line), std::invalid_argument) << c.line;
        else EXPECT_THROW(l.LoadFromLine(c.line), std::out_of_range) << c.line;
        // Checking the first and last member shows that a failed load sets none of them, not even
        // in the six-number case where the first six fields were readable.
        EXPECT_FALSE(l.StartX.HasValue() || l.DashFactor.HasValue()) << c.line;
    }
}

TEST(Lineconfig, GenerateFillItem)
{
    struct Case { Numbers numbers; const char* item; };
    // Traced from the first case: the repeat vector (1, 1) gives angle 45 and period sqrt(2) =
    // 1.414214, and the leading field is the length of the offset, as (0.3, 0.4) giving 0.5 shows.
    // The start point is printed as is. Dash factor 0.75 splits the period into a dash of 1.060660
    // and a gap of 0.353553, hence the count 2. A factor of exactly 1 gives one entry, while
    // 0.9999999 still gives two, with the gap printing as 0.000000.
    const Case kCases[] = {
        {{0, 0.25, 1, 1, 0, 0.5, 0.75}, "0.500000, 45, 0.000000, 0.250000, 2, 1.060660, 0.353553"},
        {{0, 0.25, 1, 1, 0, 0.5, 1}, "0.500000, 45, 0.000000, 0.250000, 1, 1.414214"},
        {{0, 0, 4, 3, 0, 1, 1}, "1.000000, 36, 0.000000, 0.000000, 1, 5.000000"},       // 36.87 degrees
        {{0, 0, 0, 1, 1, 0, 1}, "1.000000, 90, 0.000000, 0.000000, 1, 1.000000"},
        {{0, 0, 1, 0, 0, 1, 1}, "1.000000, 0, 0.000000, 0.000000, 1, 1.000000"},
        {{0, 0, -1, 0, 0, 1, 1}, "1.000000, 180, 0.000000, 0.000000, 1, 1.000000"},
        {{0, 0, 1, -1, 0, 1, 1}, "1.000000, -45, 0.000000, 0.000000, 1, 1.414214"},    // below the x axis
        {{0, 0, 0.9999619230641713, -0.008726535498373935, 0, 1, 1},                   // -0.5 degrees
         "1.000000, 0, 0.000000, 0.000000, 1, 1.000000"},
        {{0, 0, 1, 0, 0, 1, 0.9999999}, "1.000000, 0, 0.000000, 0.000000, 2, 1.000000, 0.000000"},
        {{-2, 1.4142135, 1, 0, 0.3, 0.4, 0.5}, "0.500000, 0, -2.000000, 1.414214, 2, 0.500000, 0.500000"},
        {{0, 0, 0, 0, 0, 0, 1}, "0.000000, 0, 0.000000, 0.000000, 1, 0.000000"},        // degenerate line
    };
    // The angle is printed as a whole number cut toward zero: 36.87 gives 36 and -0.5 gives 0,
    // while (1, -1) gives -45 rather than 315.
    for (const auto& c : kCases) {
        EXPECT_EQ(Make(c.numbers).GenerateFillItem(), c.item) << c.item;
    }
}

TEST(Lineconfig, NumbersTooLargeForAFillDefinitionThrow)
{
    // Each case must throw std::invalid_argument rather than print a non-finite number; the NaN
    // cases show GenerateFillItem checks the members itself, since values set through Make never
    // pass LoadFromLine's checks.
    const Numbers kCases[] = {
        {0, 0, 1e200, 1e200, 0, 1, 1},           // the period overflows
        {0, 0, 1, 0, 1e300, 1e300, 1},           // the frequency overflows
        {0, 0, 1, 0, 0, 1, std::nan("")},        // set directly, not read from a line
        {0, 0, std::nan(""), 0, 0, 1, 1},
    };
    for (const auto& n : kCases) {
        // Prints RepeatX, OffsetX and DashFactor, the members that tell the failing cases apart.
        EXPECT_THROW(Make(n).GenerateFillItem(), std::invalid_argument) << n[2] << " " << n[4] << " " << n[6];
    }
}

TEST(Lineconfig, StoresAndLoadsItsMembersInOrder)
{
    const Lineconfig line = Make({0, 0.25, 1, 1, 0, 0.5, 0.75});
    // The true argument leaves unset members out; set doubles are written with a decimal part, as
    // 0.0 and 1.0, and keys follow member order.
    const GS::UniString json = pemtrix::json::Converter<Lineconfig>::ToString(line, true);
    EXPECT_EQ(json.ToUtf8(),
              "{\"StartX\":0.0,\"StartY\":0.25,\"RepeatX\":1.0,\"RepeatY\":1.0,\"OffsetX\":0.0,\"OffsetY\":0.5,"
              "\"DashFactor\":0.75}");
    EXPECT_EQ(Read(pemtrix::json::Converter<Lineconfig>::FromString(json, CC_UTF8)), Read(line));
    // With no member set, the null-skipping form is an empty object.
    EXPECT_EQ(pemtrix::json::Converter<Lineconfig>::ToString(Lineconfig(), true).ToUtf8(), "{}");
}

}  // namespace
