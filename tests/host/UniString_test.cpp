/*
 * Checks UniString's conversions and text helpers: lengths counted in UTF-16 units, the UTF-8
 * round trip, what ToCStr does with an embedded U+0000, replacement of malformed UTF-8,
 * case-insensitive comparison, and split, trim, search and replace. Each test builds its own
 * strings. The one piece of shared state is the NUL-stopping switch set by
 * hostsim::CStrStopsAtNulScope, and it reverts when that scope ends.
 */
#include "GSRoot/UniString.hpp"

#include <gtest/gtest.h>

#include "hostsim/Text.hpp"

namespace {

using GS::UniString;

TEST(UniString, CountsUtf16UnitsAndRoundTripsUtf8)
{
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, e-acute, euro, emoji
    UniString s = UniString::FromUtf8(utf8);
    // Length counts UTF-16 units: one each for the first three characters and two for the emoji,
    // so 1+1+1+2 = 5.
    EXPECT_EQ(s.GetLength(), 5u);  // the emoji is a surrogate pair
    EXPECT_EQ(s.ToUtf8(), utf8);
    // Index 3 skips the three one-unit characters, and length 2 takes both halves of the pair, so
    // the emoji converts back whole.
    EXPECT_EQ(s.GetSubstring(3, 2).ToUtf8(), "\xF0\x9F\x98\x80");
    EXPECT_EQ(UniString(utf8.c_str()).ToUtf8(), utf8) << "the default code page is UTF-8";
}

// The C-string conversion keeps a U+0000 by default; switched, it ends there, in every code.
TEST(UniString, TheConversionKeepsANulOrStopsThereAsSwitched)
{
    // The explicit length 5 keeps the embedded U+0000; built from the literal alone, the string
    // would end there.
    const UniString text(std::u16string(u"ab\0c\xE9", 5));
    // The default conversion is UTF-8, so the last unit becomes two bytes and the result is 6
    // bytes; Latin-1 keeps it as one byte, giving 5.
    EXPECT_EQ(text.ToCStr().Str(), std::string("ab\0c\xC3\xA9", 6));
    EXPECT_EQ(text.ToCStr(CC_Latin1).Str(), std::string("ab\0c\xE9", 5));
    {
        // While this scope lives, single-byte and UTF-8 conversions cut both the text and its
        // length at the first U+0000.
        const hostsim::CStrStopsAtNulScope stops(true);
        for (const GSCharCode code : {CC_Default, CC_UTF8, CC_Latin1}) {
            EXPECT_EQ(text.ToCStr(code).Str(), "ab") << code;
            EXPECT_EQ(text.ToCStr(code).GetLength(), 2u) << code;
        }
        // UTF-16 output keeps two bytes per unit, so stopping at the NUL leaves "a" and "b" each
        // followed by a zero byte, 4 bytes in all.
        EXPECT_EQ(text.ToCStr(CC_UTF16).Str(), std::string("a\0b\0", 4));
        // A string with no U+0000 is unchanged by the switch.
        EXPECT_EQ(UniString(u"abc").ToCStr().Str(), "abc");
    }
    // Outside the scope the full six UTF-8 bytes come back.
    EXPECT_EQ(text.ToCStr().GetLength(), 6u) << "the default comes back";
}

TEST(UniString, MalformedUtf8BecomesReplacementCharacters)
{
    struct Case { std::string bytes; std::u16string units; };
    // A truncated sequence yields one U+FFFD, while the overlong and surrogate encodings yield one
    // per byte; a zero byte passes through as a U+0000 unit rather than ending the text.
    const Case kCases[] = {
        {"\xC3", u"\xFFFD"},                 // truncated sequence
        {"\xC0\xAF", u"\xFFFD\xFFFD"},       // overlong '/'
        {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},  // encoded surrogate
        {"\xFF" "a", u"\xFFFD" "a"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(UniString::FromUtf8(c.bytes).Units(), c.units) << c.bytes;
    }
}

TEST(UniString, CaseInsensitiveCompareCoversAccentedLetters)
{
    EXPECT_TRUE(UniString("TextureId").IsEqual("textureid", UniString::CaseInsensitive));
    EXPECT_FALSE(UniString("TextureId").IsEqual("textureid"));
    // Case folding reaches beyond ASCII: the accented capitals match their lowercase forms.
    EXPECT_TRUE(UniString::FromUtf8("\xC3\x89T\xC3\x89").IsEqual(UniString::FromUtf8("\xC3\xA9t\xC3\xA9"), UniString::CaseInsensitive));
    // Both sides are folded first, so 'c' against 'd' gives Less; below, a prefix sorts before the
    // longer string.
    EXPECT_EQ(UniString("abc").Compare("ABD", UniString::CaseInsensitive), GS::CompareResult::Less);
    EXPECT_EQ(UniString("ab").Compare("a"), GS::CompareResult::Greater);
}

TEST(UniString, SplitTrimAndSearch)
{
    GS::Array<UniString> parts;
    // KeepEmptyParts counts the empty text between the two slashes: A, B, "", c.json is 4 parts.
    EXPECT_EQ(UniString("A/B//c.json").Split("/", UniString::KeepEmptyParts, &parts), 4u);
    EXPECT_EQ(parts[2], UniString(""));
    parts.Clear();
    // SkipEmptyParts drops both the empty leading part and the empty middle one, leaving A, B,
    // c.json.
    EXPECT_EQ(UniString("/A/B//c.json").Split("/", UniString::SkipEmptyParts, &parts), 3u);
    EXPECT_EQ(parts[2], UniString("c.json"));

    UniString t(" \t x y \r\n");
    // Trim strips spaces, tabs and CR LF from both ends but keeps the inner space.
    t.Trim();
    EXPECT_EQ(t, UniString("x y"));

    UniString s("a_b_c");
    EXPECT_EQ(s.FindFirst(u'_'), 1u);
    EXPECT_EQ(s.FindLast(u'_'), 3u);
    // A miss is reported as MaxUIndex rather than as the length.
    EXPECT_EQ(s.FindFirst(UniString("x")), MaxUIndex);
    EXPECT_TRUE(s.BeginsWith("a_"));
    EXPECT_TRUE(s.EndsWith("_c"));
    // ReplaceAll returns the number of replacements; each one-unit separator grows to two units.
    EXPECT_EQ(s.ReplaceAll("_", "--"), 2u);
    EXPECT_EQ(s, UniString("a--b--c"));
}

}  // namespace
