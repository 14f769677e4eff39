/*
 * Checks how Fill splits a hatch text into pieces, parses the hatch lines between a three-piece
 * header and a one-piece trailer, and writes its statements against golden files. It also checks
 * that names or lines it cannot write are refused before any byte goes out. The fault test fails
 * each Write call in turn to show that output stops at the first failure.
 */
#include "library/Fill.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "GSRoot/GSException.hpp"
#include "GSRoot/OChannel.hpp"
#include "hostsim/Faults.hpp"
#include "support/Golden.hpp"

namespace {

using pemtrix::library::models::Fill;
using testsupport::MatchesGolden;

const GS::UniString kName("Stretcher - WF - 1.20-1.00");
const char* const kExampleHatch =
    "HATCH\nunits mm\nlines 3\n"
    "h1, 0, 0.25, 1, 1, 0, 0.5, 0.75\n"
    "h2, 0, 0.25, 1, 1, 0, 0.5, 1\n"
    "h3, 0.1, -2, 4, 3, 0, 0.5, 0.5\n"
    "END";

std::string Written(const Fill& fill)
{
    GS::MemoryOChannel out;
    EXPECT_EQ(fill.WriteToStream(&out), NoError);
    return out.GetBytes();
}

TEST(Fill, HatchLinesAreThePiecesBetweenHeaderAndTrailer)
{
    const std::string line = "h1, 0, 0.25, 1, 1, 0, 0.5, 0.75";
    struct Case { std::string text; USize lines; };
    // Empty pieces are skipped; the first three pieces are the header and the last is the trailer,
    // so a text of four pieces has no hatch line.
    const Case kCases[] = {
        {"a\nb\nc\n" + line + "\nend", 1},
        {"a\nb\nc\n" + line + "\nend\n", 1},                  // a final LF adds no piece
        {"a\r\nb\r\nc\r\n" + line + "\r\nend\r\n", 1},         // CR LF line ends
        {"a\nb\nc\n" + line, 0},                               // four pieces: the hatch line is the trailer
        {"a\nb\nc\n" + line + "\n" + line + "\n" + line + "\nend", 3},
        {"a\nb\nc\nend", 0},
        {"", 0},
        {"a\n\n\nb\nc\n" + line + "\n\nend", 1},               // empty pieces are not counted
    };
    for (const auto& c : kCases) {
        const Fill fill(GS::UniString::FromUtf8(c.text), kName);
        EXPECT_EQ(fill.lines.GetSize(), c.lines) << c.text;
        EXPECT_EQ(fill.name, kName);
    }
}

TEST(Fill, AMalformedHatchLineThrowsFromTheConstructor)
{
    // A hatch line needs a name and seven numbers: the first case has a word where the last number
    // goes, and the second has only six numbers.
    EXPECT_THROW(Fill("a\nb\nc\nh1, 0, 0.25, 1, 1, 0, 0.5, solid\nend", kName), std::invalid_argument);
    EXPECT_THROW(Fill("a\nb\nc\nh1, 0, 0.25, 1, 1, 0, 0.5\nend", kName), std::invalid_argument);
    EXPECT_THROW(Fill("a\nb\nc\n \nend", kName), std::invalid_argument);  // a blank hatch line
    EXPECT_NO_THROW(Fill("a\nb\nc\nend, no numbers\n", kName)) << "header and trailer are never read";
}

TEST(Fill, StatementsMatchGolden)
{
    EXPECT_TRUE(MatchesGolden(Written(Fill(kExampleHatch, kName)), "fill_example.gdl"));
    EXPECT_TRUE(MatchesGolden(Written(Fill("HATCH\nunits mm\nlines 0\nEND", kName)), "fill_no_lines.gdl"));
}

TEST(Fill, NonAsciiNameIsWrittenAsAllItsBytes)
{
    const std::string name = "L\xC3\xA4ufer \xE2\x82\xAC \xF0\x9F\x98\x80";
    const std::string text = Written(Fill("", GS::UniString::FromUtf8(name)));
    // The prefix DEFINE FILL and the opening quote take 13 characters, so 14 plus the name's byte
    // count reaches the closing quote.
    EXPECT_EQ(text.substr(0, 14 + name.size()), "DEFINE FILL \"" + name + "\"");
}

TEST(Fill, NameThatCannotStandInDoubleQuotesIsRefusedBeforeWriting)
{
    for (const char* name : {"2\" x 4\"", "a\nb", "a\rb"}) {
        GS::MemoryOChannel out;
        // The Fill is built without complaint, and the name is checked in WriteToStream before any
        // byte goes out.
        EXPECT_THROW(Fill("", name).WriteToStream(&out), GS::GeneralException) << name;
        EXPECT_EQ(out.GetBytes(), "") << name;
    }
    // A backquote may stand in the double-quoted name.
    EXPECT_EQ(Written(Fill("", "a`b")).substr(0, 18), "DEFINE FILL \"a`b\" ");
}

TEST(Fill, ALineThatCannotBeWrittenThrowsBeforeWriting)
{
    Fill fill(kExampleHatch, kName);
    // Only the third line is spoiled, yet nothing is written, so every line is checked before the
    // first one is output.
    fill.lines[2].RepeatX.Set(1e200);
    fill.lines[2].RepeatY.Set(1e200);
    GS::MemoryOChannel out;
    EXPECT_THROW(fill.WriteToStream(&out), std::invalid_argument);
    EXPECT_EQ(out.GetBytes(), "");
}

TEST(Fill, StopsAtTheFirstFailedWriteAndReturnsItsStatus)
{
    const Fill fill(kExampleHatch, kName);
    const std::string whole = Written(fill);
    constexpr GSErrCode kDiskFull = -2001;
    // Each round fails the write after n successful ones; the prefix check shows the output is cut
    // short rather than corrupted, and the first round that no fault reaches must give the whole
    // text.
    for (int n = 0;; ++n) {
        hostsim::FaultScope faults;
        hostsim::FailCall("GS::OChannel::Write", kDiskFull, n);
        GS::MemoryOChannel out;
        const GSErrCode status = fill.WriteToStream(&out);
        if (status == NoError) {
            EXPECT_EQ(out.GetBytes(), whole);
            break;
        }
        ASSERT_EQ(status, kDiskFull) << "fault at write " << n;
        ASSERT_EQ(hostsim::CallCount("GS::OChannel::Write"), n + 1) << "no write after the failed one";
        ASSERT_EQ(whole.compare(0, out.GetBytes().size(), out.GetBytes()), 0) << "fault at write " << n;
    }
}

}  // namespace
