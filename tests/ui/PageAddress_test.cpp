// The address check on its own: on bytes that no page can make here (the stand-in host converts
// every text to well-formed UTF-8, while a host's own conversion need not), and on the edges of
// its character ranges. What a page sends is tested through the page script ("consent_view" in
// BrowserCallbacks_test).
#include "ui/PageAddress.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using pemtrix::controllers::IsAddressForThePage;

// Each row is one whole address, so the check must find a malformed sequence wherever it sits: in
// the host, the path or a mail address, at the end of the text or just before a slash.
TEST(PageAddress, OnlyWellFormedUtf8IsAnAddress)
{
    // One row of the table: a label for the failure message, the raw bytes, and whether they make
    // an address.
    struct Case {
        const char* name;
        // The bytes are split into adjacent literals wherever a hex escape is followed by a hex
        // digit. Without the split, "\xBC" "cher" would lex as the single escape \xBCc, and
        // "\xE3\x80" "a" as \x80a.
        std::string bytes;
        bool address;
    };
    // Besides the two well-formed rows, each row breaks UTF-8 in one way. C0 AF and E0 80 AF spell
    // '/' in more bytes than it needs. ED A0 80 encodes U+D800, a surrogate. F4 90 80 80 encodes
    // U+110000, one past the last code point.
    const Case kCases[] = {
        {"a two-byte letter", "https://b\xC3\xBC" "cher.example/x", true},
        {"a four-byte character", "https://\xF0\x9F\x98\x80.example/x", true},
        {"a stray continuation byte", "https://\x80/x", false},
        {"a byte that starts nothing", "https://\xFF/x", false},
        {"an overlong slash", "https://\xC0\xAF/x", false},
        {"an overlong slash in three bytes", "https://\xE0\x80\xAF/x", false},
        {"a surrogate", "https://\xED\xA0\x80/x", false},
        {"past U+10FFFF", "https://\xF4\x90\x80\x80/x", false},
        {"unfinished before the path", "https://b\xC3/x", false},
        {"unfinished at the end", "https://b\xE3\x80", false},
        {"a continuation byte missing", "https://\xE3\x80" "a/x", false},
        {"in the path", "https://example.com/\xFF", false},
        {"in a mail address", "mailto:a\xC3@example.com", false},
    };
    // EXPECT rather than ASSERT lets every row run, and the streamed name says which row failed.
    for (const Case& c : kCases) EXPECT_EQ(IsAddressForThePage(c.bytes), c.address) << c.name;
}

// Each range of the property refuses a host from its first code point to its last, and the
// characters beside a range, where nothing else refuses them, still pass.
TEST(PageAddress, ADefaultIgnorableCodePointIsNoPartOfAHost)
{
    // One row: a code point given as a universal character name in a narrow literal, and whether a
    // host may hold it.
    struct Case {
        const char* name;
        const char* character;
        // Only the two host placements are held to this value; in the path every character is
        // expected to pass.
        bool inAHost;
    };
    // Each range is pinned at its first and last code point and at the code points just outside
    // it. For example, the Mongolian selectors U+180B to U+180F are refused, while U+180A and
    // U+1810 pass.
    const Case kCases[] = {
        {"U+00AD soft hyphen", "\u00AD", false},
        {"U+00AE beside it", "\u00AE", true},
        {"U+034E beside the grapheme joiner", "\u034E", true},
        {"U+034F combining grapheme joiner", "\u034F", false},
        {"U+0350 beside it", "\u0350", true},
        {"U+061B beside the letter mark", "\u061B", true},
        {"U+061C Arabic letter mark", "\u061C", false},
        {"U+061D beside it", "\u061D", true},
        {"U+115E beside the Hangul fillers", "\u115E", true},
        {"U+115F Hangul choseong filler", "\u115F", false},
        {"U+1160 Hangul jungseong filler", "\u1160", false},
        {"U+1161 beside them", "\u1161", true},
        {"U+17B3 beside the Khmer inherent vowels", "\u17B3", true},
        {"U+17B4 Khmer vowel inherent aq", "\u17B4", false},
        {"U+17B5 Khmer vowel inherent aa", "\u17B5", false},
        {"U+17B6 beside them", "\u17B6", true},
        {"U+180A beside the Mongolian selectors", "\u180A", true},
        {"U+180B Mongolian free variation selector one", "\u180B", false},
        {"U+180D Mongolian free variation selector three", "\u180D", false},
        {"U+180F Mongolian free variation selector four", "\u180F", false},
        {"U+1810 beside them", "\u1810", true},
        {"U+200B zero width space", "\u200B", false},
        {"U+200C zero width non-joiner", "\u200C", false},
        {"U+200D zero width joiner", "\u200D", false},
        {"U+200F right-to-left mark", "\u200F", false},
        {"U+2010 beside them", "\u2010", true},
        {"U+202A left-to-right embedding", "\u202A", false},
        {"U+202E right-to-left override", "\u202E", false},
        {"U+2060 word joiner", "\u2060", false},
        {"U+2065 reserved among the invisible operators", "\u2065", false},
        {"U+206F nominal digit shapes", "\u206F", false},
        {"U+2070 beside them", "\u2070", true},
        {"U+3163 beside the Hangul filler", "\u3163", true},
        {"U+3164 Hangul filler", "\u3164", false},
        {"U+3165 beside it", "\u3165", true},
        {"U+FDFD beside the variation selectors", "\uFDFD", true},
        {"U+FE00 variation selector 1", "\uFE00", false},
        {"U+FE0F variation selector 16", "\uFE0F", false},
        {"U+FE10 beside them", "\uFE10", true},
        {"U+FEFC beside the byte order mark", "\uFEFC", true},
        {"U+FEFF zero width no-break space", "\uFEFF", false},
        {"U+FF9F beside the halfwidth Hangul filler", "\uFF9F", true},
        {"U+FFA0 halfwidth Hangul filler", "\uFFA0", false},
        {"U+FFA1 beside it", "\uFFA1", true},
        {"U+FFEE beside the reserved specials", "\uFFEE", true},
        {"U+FFF0 reserved", "\uFFF0", false},
        {"U+FFF8 reserved", "\uFFF8", false},
        {"U+1BC9F beside the shorthand format controls", "\U0001BC9F", true},
        {"U+1BCA0 shorthand format letter overlap", "\U0001BCA0", false},
        {"U+1BCA3 shorthand format up step", "\U0001BCA3", false},
        {"U+1D172 beside the musical format controls", "\U0001D172", true},
        {"U+1D173 musical symbol begin beam", "\U0001D173", false},
        {"U+1D17A musical symbol end phrase", "\U0001D17A", false},
        {"U+1D17B beside them", "\U0001D17B", true},
        {"U+DFFFF beside the tag plane's range", "\U000DFFFF", true},
        {"U+E0000 reserved", "\U000E0000", false},
        {"U+E0001 language tag", "\U000E0001", false},
        {"U+E0002 reserved", "\U000E0002", false},
        {"U+E007F cancel tag", "\U000E007F", false},
        {"U+E0080 reserved", "\U000E0080", false},
        {"U+E0100 variation selector 17", "\U000E0100", false},
        {"U+E01EF variation selector 256", "\U000E01EF", false},
        {"U+E01F0 reserved", "\U000E01F0", false},
        {"U+E0FFF reserved", "\U000E0FFF", false},
        {"U+E1000 beside them", "\U000E1000", true},
    };
    // Every character is tried in three places, so a refusal is shown to come from the host alone
    // and not from the character as such.
    for (const Case& c : kCases) {
        EXPECT_EQ(IsAddressForThePage(std::string("https://") + c.character + "/x"), c.inAHost) << c.name << ", as the host";
        // Between letters inside a longer host, so the check must scan the whole host and not only
        // its edges.
        EXPECT_EQ(IsAddressForThePage(std::string("https://a") + c.character + "b.example/x"), c.inAHost) << c.name << ", in a host";
        // The same character after the host's slash always passes. Without this line, a check that
        // refused these code points anywhere in the text would pass the two lines above.
        EXPECT_TRUE(IsAddressForThePage(std::string("https://example.com/") + c.character)) << c.name << ", in the path";
    }
}

}  // namespace
