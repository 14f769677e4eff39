// Text from the network, from packages and from files reaches the converters unchecked. None of
// it may crash or hang them: each malformed text gives the empty result.
#include "json/Converter.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "models/MetaFile.hpp"
#include "models/ServiceRecords.hpp"
#include "support/MetaFileFixture.hpp"

namespace {

using korvelin::models::MetaFile;
using korvelin::models::UpdateResponseItem;
using pemtrix::json::Converter;

std::string Stored(const MetaFile& m) { return Converter<MetaFile>::ToString(m, true).ToUtf8(); }

TEST(HostileJson, DeepNestingNeitherCrashesNorRecurses)
{
    for (const char* open : {"[", "{\"a\":"}) {
        std::string text;
        for (int i = 0; i < 1000000; ++i) text += open;
        EXPECT_EQ(Stored(Converter<MetaFile>::FromString(text.c_str())), "{}");
        EXPECT_TRUE(Converter<UpdateResponseItem>::ArrayFromString(text.c_str()).IsEmpty());
        // The bounded read, within an element and past its limit.
        for (std::size_t limit : {5u, 1u})
            EXPECT_TRUE(Converter<UpdateResponseItem>::ArrayFromString(("[{\"Id\":\"x\"}," + text).c_str(), limit, nullptr).IsEmpty());
    }
    // Deep but complete nesting under a member the record reads is ignored, not followed.
    std::string deep = "{\"Joint\":{\"Name\":\"j\",\"x\":";
    for (int i = 0; i < 200000; ++i) deep += "[";
    for (int i = 0; i < 200000; ++i) deep += "]";
    deep += "}}";
    MetaFile m = Converter<MetaFile>::FromString(deep.c_str());
    ASSERT_TRUE(m.Joint.HasValue());
    EXPECT_EQ(m.Joint.Get().Name.Get(), GS::UniString("j"));
}

TEST(HostileJson, OddEncodingsAndHugeValuesGiveEmptyOrReplacedText)
{
    struct Case { std::string text; std::string stored; };
    const Case kCases[] = {
        {"\xEF\xBB\xBF{\"Url\":\"a\"}", "{\"Url\":\"a\"}"},          // the parser skips a byte-order mark
        {"\xBF{\"Url\":\"a\"}", "{}"},                                  // but not a part of one
        {"\xEF\xBF{\"Url\":\"a\"}", "{}"},
        {"\xEF\xBB{\"Url\":\"a\"}", "{}"},
        {"{\"Url\":\"\xFF\xFE\"}", "{\"Url\":\"\xEF\xBF\xBD\xEF\xBF\xBD\"}"},  // invalid UTF-8 is replaced
        {"{\"Url\":\"\\ud800\"}", "{}"},                              // a lone surrogate escape
        {"{\"Url\":\"a\\u0000b\"}", std::string("{\"Url\":\"a\\u0000b\"}")},
        {"{\"Seed\":1e400}", "{}"},
        {"{\"Seed\":123456789012345678901234567890}", "{}"},  // a double, so no integer64
        {std::string("{\"Url\":\"a\"}\0{", 11), "{\"Url\":\"a\"}"},  // C text ends at the NUL
        {"{\"Url\":\"" + std::string(5 * 1024 * 1024, 'x') + "\"", "{}"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Stored(Converter<MetaFile>::FromString(c.text.c_str())), c.stored) << c.text.substr(0, 40);
    }
    const std::string big = "{\"Url\":\"" + std::string(5 * 1024 * 1024, 'x') + "\"}";
    EXPECT_EQ(Converter<MetaFile>::FromString(big.c_str()).Url.Get().GetLength(), 5u * 1024 * 1024);
}

// Every prefix of a real metadata text, and many random corruptions of it, parse without
// trouble; a corrupted text either fails as a whole or loads some subset of the members.
TEST(HostileJson, TruncatedAndMutatedMetadataNeverBreaksTheConverter)
{
    const std::string full = testsupport::kFullMetaFile;
    for (std::size_t n = 0; n < full.size(); ++n) {
        const std::string prefix = full.substr(0, n);
        EXPECT_EQ(Stored(Converter<MetaFile>::FromString(prefix.c_str())), "{}") << n;
    }

    std::mt19937 rng(20261213);
    const char kAlphabet[] = "{}[]\":,\\nul0123456789.eE+-tfa \x80\xC3\xFF";
    for (int round = 0; round < 20000; ++round) {
        std::string text = full;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = rng() % text.size();
            const char c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
            switch (rng() % 3) {
                case 0: text[at] = c; break;
                case 1: text.insert(text.begin() + static_cast<long>(at), c); break;
                default: text.erase(at, 1 + rng() % 8); break;
            }
            if (text.empty()) text = "{";
        }
        const MetaFile m = Converter<MetaFile>::FromString(text.c_str());
        // Whatever loaded must store and load again to the same text.
        const std::string once = Stored(m);
        EXPECT_EQ(Stored(Converter<MetaFile>::FromString(once.c_str())), once) << text;
    }
}

}  // namespace
