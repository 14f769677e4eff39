// The address check on bytes that no page can make here: the stand-in host converts every text to
// well-formed UTF-8, while a host's own conversion need not. What a page sends is tested through
// the page script ("consent_view" in BrowserCallbacks_test).
#include "ui/PageAddress.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using pemtrix::controllers::IsAddressForThePage;

TEST(PageAddress, OnlyWellFormedUtf8IsAnAddress)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool address;
    };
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
    for (const Case& c : kCases) EXPECT_EQ(IsAddressForThePage(c.bytes), c.address) << c.name;
}

}  // namespace
