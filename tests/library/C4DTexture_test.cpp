/*
 * Checks the complete material text a C4DTexture writes: the default set and a filled package set
 * against golden files, and the fill and material written one after the other as in a master
 * script. It also covers the surface colour line, non-ASCII names, the refusal of texts that would
 * end their GDL string early, and the status when a write fails part way. PackageSet supplies the
 * filled set that several tests share, Written turns a set into its bytes and LineAfter picks
 * single lines out of them.
 */
#include "library/C4DTexture.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "GSRoot/GSException.hpp"
#include "GSRoot/OChannel.hpp"
#include "hostsim/Faults.hpp"
#include "library/Fill.hpp"
#include "support/Golden.hpp"

namespace {

using pemtrix::library::models::C4DTexture;
using testsupport::MatchesGolden;

const std::string kTextureId = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

// Writes the set to a memory channel and returns its bytes, reporting a non-zero status as a test
// failure.
std::string Written(const C4DTexture& texture)
{
    GS::MemoryOChannel out;
    EXPECT_EQ(texture.WriteToStream(&out), NoError);
    return out.GetBytes();
}

// The set as the library part writer fills it for a package with a main colour of a0b1c2,
// a non-ASCII product type and pattern, and its own images.
C4DTexture PackageSet()
{
    C4DTexture t;
    // The identifier suffix ties the material name to the image names set below, which all start
    // with the same identifier.
    t.materialName = GS::UniString::FromUtf8("Riemchen Wei\xC3\x9F_" + kTextureId);
    t.red = 0xa0;
    t.green = 0xb1;
    t.blue = 0xc2;
    t.fillName = GS::UniString::FromUtf8("L\xC3\xA4ufer - WF - 1.20-1.00");
    t.C4D_SHIMAGE_FILE_3.SetValue(GS::UniString(kTextureId + "_ao"));
    t.C4D_SHIMAGE_FILE_1.SetValue(GS::UniString(kTextureId + "_diffuse"));
    t.C4D_SHIMAGE_FILE_42.SetValue(GS::UniString(kTextureId + "_alpha"));
    t.C4D_SHIMAGE_FILE_40.SetValue(GS::UniString(kTextureId + "_normal"));
    t.C4D_SHIMAGE_FILE_38.SetValue(GS::UniString(kTextureId + "_alpha"));
    t.C4D_CHSIZE_HORSIZE.SetValue(2.4);
    t.C4D_CHSIZE_VERSIZE.SetValue(1.215);
    return t;
}

// Returns what follows the first marker up to and including the next line feed; with no line feed
// after it, find gives npos, npos + 1 wraps to 0, and the rest of the text comes back. A missing
// marker returns a readable placeholder, so the failed comparison shows which marker was absent.
std::string LineAfter(const std::string& text, const std::string& marker)
{
    const auto at = text.find(marker);
    if (at == std::string::npos) return "<no " + marker + ">";
    const auto begin = at + marker.size();
    return text.substr(begin, text.find('\n', begin) + 1 - begin);
}

TEST(C4DTexture, DefaultSetMatchesGoldenAndWritesAlike)
{
    const C4DTexture texture;
    const std::string first = Written(texture);
    EXPECT_TRUE(MatchesGolden(first, "material_default.gdl"));
    // A second write must give the same bytes, so WriteToStream leaves no trace in the set it
    // reads.
    EXPECT_EQ(Written(texture), first) << "writing leaves the set unchanged";
}

TEST(C4DTexture, PackageSetMatchesGolden)
{
    EXPECT_TRUE(MatchesGolden(Written(PackageSet()), "material_package.gdl"));
}

TEST(C4DTexture, FollowsTheFillInAPackagesMasterScript)
{
    // A hatch file as packages carry it: CR LF line ends, a header of three lines, a trailer.
    const char* const hatch =
        "Korvelin hatch\r\nversion 1\r\nStretcher WF\r\n"
        "bed, 0, 0, 0.25, 0, 0, 0.0725, 1\r\n"
        "perp1, 0, 0, 0, 0.0725, 0.25, 0.0725, 0.5\r\n"
        "perp2, 0.125, 0.0725, 0, 0.0725, 0.25, 0.0725, 0.5\r\n"
        "end\r\n";
    const C4DTexture texture = PackageSet();
    // The fill is built from the texture's own fill name, and the fill and then the material go
    // into one channel in that order, so the golden file holds both as one script.
    const pemtrix::library::models::Fill fill(hatch, texture.fillName.Get());
    GS::MemoryOChannel out;
    EXPECT_EQ(fill.WriteToStream(&out), NoError);
    EXPECT_EQ(texture.WriteToStream(&out), NoError);
    EXPECT_TRUE(MatchesGolden(out.GetBytes(), "master_script_package.gdl"));
}

TEST(C4DTexture, SurfaceColourLine)
{
    struct Case { int red, green, blue; const char* line; };
    // Each channel is divided by 255 and written with six decimals: 100 / 255 = 0.392157, 160 /
    // 255 = 0.627451 and 177 / 255 = 0.694118.
    const Case kCases[] = {
        {100, 100, 100, "0.392157,0.392157,0.392157,\r\n"},
        {255, 255, 255, "1.000000,1.000000,1.000000,\r\n"},
        {0, 0, 0, "0.000000,0.000000,0.000000,\r\n"},
        {160, 177, 194, "0.627451,0.694118,0.760784,\r\n"},
    };
    for (const auto& c : kCases) {
        C4DTexture t;
        t.red = c.red;
        t.green = c.green;
        t.blue = c.blue;
        EXPECT_EQ(LineAfter(Written(t), "\"KRV2\" 20,\r\n"), c.line);
    }
}

TEST(C4DTexture, NamesOutsideAsciiAreWrittenAsAllTheirBytes)
{
    // e-acute (2 bytes), euro (3 bytes) and an emoji (a surrogate pair, 4 bytes)
    const std::string name = "Ziegel \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    C4DTexture t;
    t.materialName = GS::UniString::FromUtf8(name);
    t.fillName = GS::UniString::FromUtf8(name + " fill");
    t.C4D_SHIMAGE_FILE_1.SetValue(GS::UniString::FromUtf8(name + "_diffuse"));
    // The name must appear as its unchanged UTF-8 bytes in each place it is written: the material
    // definition, the fill reference, the texture definition, the image entry and the file
    // dependence.
    const std::string text = Written(t);
    EXPECT_EQ(LineAfter(text, "define material\t"), "\"" + name + "\" 20,\r\n");
    EXPECT_EQ(LineAfter(text, "0, ind(fill, "), "`" + name + " fill`),    -1,\r\n");
    EXPECT_EQ(LineAfter(text, "define texture \"Texture1\" "), "`" + name + "_diffuse`,        2.981,        3.024,  514,          0\r\n");
    EXPECT_EQ(LineAfter(text, "C4D_SHIMAGE_FILE_1 = "), "`" + name + "_diffuse`,\r\n");
    EXPECT_EQ(LineAfter(text, "\r\n\r\nfile_dependence "), "`" + name + "_diffuse`\r\n");
}

TEST(C4DTexture, RefusesTextsThatWouldEndTheirGdlStringEarly)
{
    struct Case { const char* what; std::function<void(C4DTexture&)> change; };
    const Case kCases[] = {
        {"material name with a double quote", [](C4DTexture& t) { t.materialName = "a\" 20, 1, 1, 1"; }},
        {"material name with a line feed", [](C4DTexture& t) { t.materialName = "a\nb"; }},
        {"fill name with a backquote", [](C4DTexture& t) { t.fillName = GS::UniString("a`), 0, x"); }},
        {"texture image with a backquote", [](C4DTexture& t) { t.C4D_SHIMAGE_FILE_1.SetValue("x`"); }},
        {"texture image unlinked, still in backquotes", [](C4DTexture& t) {
             // Unlinking does not help, because the image still appears in backquotes in the
             // texture definition and file dependence lines.
             t.C4D_SHIMAGE_FILE_1.SetIsLink(false);
             t.C4D_SHIMAGE_FILE_1.SetValue("x`");
         }},
        {"normal image with a carriage return", [](C4DTexture& t) { t.C4D_SHIMAGE_FILE_40.SetValue("x\r"); }},
        {"plain text with a double quote", [](C4DTexture& t) { t.C4D_REFLAYER_TYPE_6.SetValue("Ph\"ong"); }},
    };
    // Each change is applied to a fresh default set; an empty channel after the throw shows that
    // every text is checked before the first byte is written.
    for (const auto& c : kCases) {
        C4DTexture t;
        c.change(t);
        GS::MemoryOChannel out;
        EXPECT_THROW(t.WriteToStream(&out), GS::GeneralException) << c.what;
        EXPECT_EQ(out.GetBytes(), "") << c.what << ": nothing is written";
    }

    C4DTexture t;
    t.materialName = "say \"hi\"";
    GS::MemoryOChannel out;
    try {
        t.WriteToStream(&out);
        ADD_FAILURE() << "not refused";
    } catch (const GS::GeneralException& e) {
        EXPECT_STREQ(e.what(), "The material name cannot be written as a GDL string: it holds a delimiter, a line break or a NUL");
    }
}

TEST(C4DTexture, QuotesOfTheOtherKindAreKept)
{
    // Each text may hold the quote of the other kind, since the material name stands in double
    // quotes and the fill name in backquotes.
    C4DTexture t;
    t.materialName = "Brick `Red`";
    t.fillName = GS::UniString("2\" x 4\"");
    const std::string text = Written(t);
    EXPECT_EQ(LineAfter(text, "define material\t"), "\"Brick `Red`\" 20,\r\n");
    EXPECT_EQ(LineAfter(text, "0, ind(fill, "), "`2\" x 4\"`),    -1,\r\n");
}

TEST(C4DTexture, StopsAtTheFirstFailedWriteAndReturnsItsStatus)
{
    const C4DTexture texture = PackageSet();
    const std::string whole = Written(texture);
    constexpr GSErrCode kDiskFull = -2001;
    // n lives outside the loop so the number of writes can be checked after the first run that no
    // fault reaches; the ASSERTs end the test at the first mismatch instead of letting the loop
    // run on.
    int n = 0;
    for (;; ++n) {
        hostsim::FaultScope faults;
        hostsim::FailCall("GS::OChannel::Write", kDiskFull, n);
        GS::MemoryOChannel out;
        const GSErrCode status = texture.WriteToStream(&out);
        if (status == NoError) {
            EXPECT_EQ(out.GetBytes(), whole);
            break;
        }
        ASSERT_EQ(status, kDiskFull) << "fault at write " << n;
        ASSERT_EQ(hostsim::CallCount("GS::OChannel::Write"), n + 1) << "no write after the failed one";
        ASSERT_LT(out.GetBytes().size(), whole.size());
        ASSERT_EQ(whole.compare(0, out.GetBytes().size(), out.GetBytes()), 0) << "fault at write " << n;
    }
    EXPECT_GT(n, 177) << "the last write to fail is the closing NUL";
}

}  // namespace
