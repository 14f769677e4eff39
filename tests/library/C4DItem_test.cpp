/*
 * Checks how one C4DItem becomes a single GDL assignment line: the index suffix, the value format
 * for each kind, the comma that only a non-last entry carries, the refusal of texts its quotes
 * cannot hold, and the status returned when the channel fails part way. Each test writes into a
 * MemoryOChannel and compares the bytes, and the fault test uses hostsim to fail one chosen Write
 * call at a time.
 */
#include "library/C4DItem.hpp"

#include <gtest/gtest.h>

#include "GSRoot/GSException.hpp"
#include "GSRoot/OChannel.hpp"
#include "hostsim/Faults.hpp"

namespace {

using pemtrix::library::models::C4DItem;
using pemtrix::library::models::ColorMatrix;

// Writes the item into a fresh memory channel and returns the bytes, so callers compare whole
// lines including the CR LF, while a non-zero status still fails the test.
template <typename T>
std::string Entry(const C4DItem<T>& item, bool last)
{
    GS::MemoryOChannel out;
    EXPECT_EQ(item.WriteToStream(&out, last), NoError);
    return out.GetBytes();
}

// Builds a text item that is written in backquotes rather than double quotes, as the linked cases
// below show.
C4DItem<GS::UniString> Linked(const char* name, int index, const char* value)
{
    C4DItem<GS::UniString> item(name, index, value);
    item.SetIsLink(true);
    return item;
}

TEST(C4DItem, EntryByKind)
{
    struct Case { std::string entry; const char* expected; };
    // An index of 20 becomes the suffix _20 on the name; doubles get six decimals, so 0.001
    // becomes 0.001000; a ColorMatrix value is written as its array name; with last set the
    // trailing comma is dropped.
    const Case kCases[] = {
        {Entry(C4DItem<int>("C4D_RLANISO_MAXANGLE", 20, 90), false), "C4D_RLANISO_MAXANGLE_20 = 90,\r\n"},
        {Entry(C4DItem<int>("C4D_X", -1), false), "C4D_X = -1,\r\n"},
        {Entry(C4DItem<double>("C4D_CHSIZE_HORSIZE", 2.989999), false), "C4D_CHSIZE_HORSIZE = 2.989999,\r\n"},
        {Entry(C4DItem<double>("C4D_RLSAMPLING_CUTOFF", 23, 0.001), false), "C4D_RLSAMPLING_CUTOFF_23 = 0.001000,\r\n"},
        {Entry(C4DItem<GS::UniString>("C4D_REFLAYER_REFBLENDMODE", 6, "Normal"), false),
         "C4D_REFLAYER_REFBLENDMODE_6 = \"Normal\",\r\n"},
        {Entry(Linked("C4D_SHIMAGE_FILE", 1, "G_diffuse"), false), "C4D_SHIMAGE_FILE_1 = `G_diffuse`,\r\n"},
        {Entry(C4DItem<ColorMatrix>("C4D_RLCOLOR_COLOR", 18, ColorMatrix("tmp_C4D_RLCOLOR_COLOR_18", 1, 1, 1)), false),
         "C4D_RLCOLOR_COLOR_18 = tmp_C4D_RLCOLOR_COLOR_18,\r\n"},
        {Entry(C4DItem<int>("C4D_CHDIS_MAPROUNDED", 0), true), "C4D_CHDIS_MAPROUNDED = 0\r\n"},
        {Entry(C4DItem<GS::UniString>("C4D_EMPTY", ""), true), "C4D_EMPTY = \"\"\r\n"},
    };
    for (const auto& c : kCases) EXPECT_EQ(c.entry, c.expected);
}

TEST(C4DItem, WithoutValueWritesNothing)
{
    C4DItem<double> item("C4D_CHSIZE_VERSIZE", 2.97);
    // Clearing the value directly leaves an item that writes no bytes at all, not even its name.
    item.value.Clear();
    EXPECT_FALSE(item.HasValue());
    EXPECT_EQ(Entry(item, true), "");

    item.SetValue(1.5);
    EXPECT_EQ(item.GetValue(), 1.5);
    EXPECT_EQ(Entry(item, true), "C4D_CHSIZE_VERSIZE = 1.500000\r\n");
}

TEST(C4DItem, RefusesATextItsQuotesCannotHold)
{
    struct Case { C4DItem<GS::UniString> item; bool refused; };
    const Case kCases[] = {
        {C4DItem<GS::UniString>("C4D_T", "say \"hi\""), true},
        {C4DItem<GS::UniString>("C4D_T", "two\nlines"), true},
        {C4DItem<GS::UniString>("C4D_T", "cr\r"), true},
        {C4DItem<GS::UniString>("C4D_T", GS::UniString(std::u16string(u"nul\0end", 7))), true},
        {C4DItem<GS::UniString>("C4D_T", "back`quote"), false},
        {Linked("C4D_SHIMAGE_FILE", 1, "x`, 1\r\nmaterial"), true},
        {Linked("C4D_SHIMAGE_FILE", 1, "double\"quote"), false},
    };
    for (const auto& c : kCases) {
        GS::MemoryOChannel out;
        if (c.refused) {
            EXPECT_THROW(c.item.WriteToStream(&out, false), GS::GeneralException) << c.item.GetValue().ToUtf8();
            EXPECT_EQ(out.GetBytes(), "") << "nothing of a refused entry is written";
        } else {
            EXPECT_EQ(c.item.WriteToStream(&out, false), NoError) << c.item.GetValue().ToUtf8();
        }
    }
}

TEST(C4DItem, StopsAtTheFirstFailedWriteAndReturnsItsStatus)
{
    const C4DItem<GS::UniString> item("C4D_REFLAYER_TYPE", 6, "Phong");
    const std::string whole = "C4D_REFLAYER_TYPE_6 = \"Phong\",\r\n";
    constexpr GSErrCode kDiskFull = -2001;
    // n counts the writes allowed before the failing one; the loop ends at the first n that no
    // write reaches, where the whole entry must appear, and EXPECT_GT checks that the entry needs
    // at least one write.
    for (int n = 0;; ++n) {
        hostsim::FaultScope faults;
        hostsim::FailCall("GS::OChannel::Write", kDiskFull, n);
        GS::MemoryOChannel out;
        const GSErrCode status = item.WriteToStream(&out, false);
        if (status == NoError) {
            EXPECT_EQ(out.GetBytes(), whole);
            EXPECT_GT(n, 0);
            break;
        }
        EXPECT_EQ(status, kDiskFull) << "fault at write " << n;
        EXPECT_EQ(hostsim::CallCount("GS::OChannel::Write"), n + 1) << "no write after the failed one";
        // Whatever came out before the fault must be an exact prefix of the complete entry.
        EXPECT_EQ(whole.compare(0, out.GetBytes().size(), out.GetBytes()), 0) << out.GetBytes();
        EXPECT_LT(out.GetBytes().size(), whole.size());
    }
}

}  // namespace
