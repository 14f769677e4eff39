#include "json/Members.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GSRoot/GSTime.hpp"
#include "json/Converter.hpp"
#include "models/MetaFile.hpp"

namespace {

using namespace pemtrix::json;
using korvelin::models::File;


// One member of every kind the model reads and writes.
class Sample : public BaseObject {
public:
    SimpleProperty<GS::UniString> Url{"Url"};
    SimpleProperty<int> Count{"Count"};
    SimpleProperty<long> Big{"Big"};
    SimpleProperty<short> x{"x"};
    SimpleProperty<double> Area{"Area"};
    SimpleProperty<bool> Flag{"Flag"};
    SimpleProperty<API_Guid> TextureId{"TextureId"};
    SimpleProperty<int> When{"When"};
    SimpleProperty<korvelin::models::Joint> Joint{"Joint"};
    ArrayProperty<File> Files{"Files"};
    ArrayProperty<GS::UniString> Names{"Names"};

    void LoadFromJsonValue(const JsonValue* o) override
    {
        LoadMembers(o, Url, Count, Big, x, Area, Flag, TextureId, AsTime(When), Joint, Files, Names);
    }
    void StoreWithinJsonObject(JsonValue* o, JsonAllocator* a, bool includeNull) const override
    {
        StoreMembers(o, a, includeNull, Url, Count, Big, x, Area, Flag, TextureId, AsTime(When), Joint, Files, Names);
    }
};

Sample Load(const char* text) { return Converter<Sample>::FromString(text); }
std::string Store(const Sample& s, bool ignoreNull = true) { return Converter<Sample>::ToString(s, ignoreNull).ToUtf8(); }

TEST(SimpleProperty, PlainKeysIgnoreCaseAndTheFirstMatchDecides)
{
    Sample s = Load(R"({"uRL":"a","url":"b","URL":null})");
    ASSERT_TRUE(s.Url.HasValue());
    EXPECT_EQ(s.Url.Get(), GS::UniString("a"));
    // The first matching member decides even when its kind is wrong.
    EXPECT_FALSE(Load(R"({"url":5,"Url":"b"})").Url.HasValue());
}

TEST(SimpleProperty, GuidAndTimeNeedTheExactKey)
{
    const char* id = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
    Sample exact = Load(R"({"TextureId":"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9","When":"2021-06-30T12:00:00Z"})");
    ASSERT_TRUE(exact.TextureId.HasValue());
    EXPECT_EQ(APIGuidToString(exact.TextureId.Get()).ToUtf8(), id);
    EXPECT_TRUE(exact.When.HasValue());

    Sample other = Load(R"({"textureid":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","when":"2021-06-30T12:00:00Z"})");
    EXPECT_FALSE(other.TextureId.HasValue());
    EXPECT_FALSE(other.When.HasValue());

    // A string that is no GUID text still sets the value: the host's reading of it.
    Sample bad = Load(R"({"TextureId":"nonsense"})");
    ASSERT_TRUE(bad.TextureId.HasValue());
    EXPECT_TRUE(bad.TextureId.Get().IsNull());
}

template <typename T>
GS::Optional<double> Value(const SimpleProperty<T>& p)
{
    if (!p.HasValue()) return GS::NoValue;
    return static_cast<double>(p.Get());
}

TEST(SimpleProperty, NumbersTakeOnlyWhatFitsTheirType)
{
    using Getter = GS::Optional<double> (*)(const Sample&);
    const Getter x = [](const Sample& s) { return Value(s.x); };
    const Getter count = [](const Sample& s) { return Value(s.Count); };
    const Getter big = [](const Sample& s) { return Value(s.Big); };
    const Getter area = [](const Sample& s) { return Value(s.Area); };
    const Getter flag = [](const Sample& s) { return Value(s.Flag); };
    const Getter url = [](const Sample& s) { return s.Url.HasValue() ? GS::Optional<double>(0.0) : GS::NoValue; };
    struct Case { const char* json; Getter get; GS::Optional<double> expected; };
    const Case kCases[] = {
        {R"({"x":70000})", x, 4464.0},
        {R"({"x":-1})", x, -1.0},
        {R"({"x":1.5})", x, GS::NoValue},
        {R"({"Count":3000000000})", count, GS::NoValue},
        {R"({"Count":-2147483648})", count, -2147483648.0},
        {R"({"Count":2.0})", count, GS::NoValue},
        {R"({"Big":3000000000})", big, 3000000000.0},
        {R"({"Big":18446744073709551615})", big, GS::NoValue},
        {R"({"Area":5})", area, 5.0},
        {R"({"Area":"5"})", area, GS::NoValue},
        {R"({"Flag":{}})", flag, GS::NoValue},
        {R"({"Flag":false})", flag, 0.0},
        {R"({"Url":7})", url, GS::NoValue},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.get(Load(c.json)), c.expected) << c.json;
    }
}

TEST(SimpleProperty, NullClearsTextOnly)
{
    Sample s = Load(R"({"Url":"u","Count":1,"Flag":true,"TextureId":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
                       "When":"2021-06-30T12:00:00Z","Files":[{}],"Joint":{"Name":"j"}})");
    s.LoadFromJsonValue(nullptr);  // a missing object changes nothing
    JsonDocument nulls;
    nulls.Parse(R"({"Url":null,"Count":null,"Flag":null,"TextureId":null,"When":null,"Files":null,"Joint":null})");
    s.LoadFromJsonValue(&nulls);
    EXPECT_FALSE(s.Url.HasValue());
    EXPECT_TRUE(s.Count.HasValue());
    EXPECT_TRUE(s.Flag.HasValue());
    EXPECT_TRUE(s.TextureId.HasValue());
    EXPECT_TRUE(s.When.HasValue());
    EXPECT_EQ(s.Files.Get().GetSize(), 1u);
    EXPECT_TRUE(s.Joint.HasValue());

    Sample empty = Load(R"({"Url":""})");
    ASSERT_TRUE(empty.Url.HasValue());
    EXPECT_EQ(Store(empty), R"({"Url":""})");
}

TEST(SimpleProperty, TimeTextsAreReadFromFixedPositions)
{
    struct Case { const char* text; bool set; const char* writtenBack; };
    const Case kCases[] = {
        {"2021-06-30T12:00:00Z", true, "2021-06-30T12:00:00Z"},
        {"2021-06-30T12:00:00", true, "2021-06-30T12:00:00Z"},
        {"2021-06-30T12:00:00.250Z", true, "2021-06-30T12:00:00Z"},
        {"2021-06-30 12:00:00+", true, "2021-06-30T12:00:00Z"},  // separators are not examined
        {"2021-06-30", false, nullptr},
        {"2021-06-30T12:00:0", false, nullptr},
        {"2021-06-30T12:00:00.Z", false, nullptr},   // an empty fraction does not parse
        {"2021-06-30T12:00:00.2x0Z", false, nullptr},
        {"2021-02-30T12:00:00Z", false, nullptr},    // the host refuses the date
        {"1969-12-31T23:59:59Z", false, nullptr},
        {"20a1-06-30T12:00:00Z", false, nullptr},
        {"-021-06-30T12:00:00Z", false, nullptr},
    };
    for (const auto& c : kCases) {
        const std::string json = std::string(R"({"When":")") + c.text + "\"}";
        Sample s = Load(json.c_str());
        EXPECT_EQ(s.When.HasValue(), c.set) << c.text;
        if (c.set) {
            EXPECT_EQ(Store(s), std::string(R"({"When":")") + c.writtenBack + "\"}") << c.text;
            EXPECT_EQ(Load(Store(s).c_str()).When.Get(), s.When.Get()) << "written time reads back the same";
        }
    }
    // The host keeps whole seconds, but it refuses a millisecond above 999; that shows which
    // digits were read as the millisecond: all after position 20 but the last character, low
    // 16 bits.
    struct Millisecond { const char* text; bool set; };
    const Millisecond kMilliseconds[] = {
        {"2021-06-30T12:00:00.999Z", true},
        {"2021-06-30T12:00:00.1000Z", false},  // 1000
        {"2021-06-30T12:00:00.1000", true},    // 100: the last character is not read
        {"2021-06-30T12:00:00.65736Z", true},  // 65736 keeps its low 16 bits: 200
        {"2021-06-30T12:00:00.65535Z", false},
    };
    for (const auto& c : kMilliseconds) {
        const std::string json = std::string(R"({"When":")") + c.text + "\"}";
        EXPECT_EQ(Load(json.c_str()).When.HasValue(), c.set) << c.text;
    }
    GSTimeRecord r{2021, 6, 0, 30, 12, 0, 0, 250};
    GSTime withMs = 0;
    ASSERT_EQ(TIGetGSTime(&r, &withMs, 0), NoError);
    EXPECT_EQ(Load(R"({"When":"2021-06-30T12:00:00.250Z"})").When.Get(), withMs);
}

TEST(ArrayProperty, PresenceNeedsTheExactKeyThenEveryCaseVariantContributes)
{
    Sample s = Load(R"({"Files":[{"Type":"a"},{"Type":"b"}],"files":[{"Type":"c"}],"FILES":5})");
    ASSERT_EQ(s.Files.Get().GetSize(), 3u);
    EXPECT_EQ(s.Files.Get()[2].Type.Get(), GS::UniString("c"));

    Sample onlySmall = Load(R"({"files":[{"Type":"c"}]})");
    EXPECT_TRUE(onlySmall.Files.Get().IsEmpty());

    // Present but of another kind: the items stay as they were.
    Sample before = Load(R"({"Files":[{"Type":"keep"}]})");
    JsonDocument d;
    d.Parse(R"({"Files":{"Type":"x"}})");
    before.Files.LoadFromJsonObject(&d);
    EXPECT_EQ(before.Files.Get().GetSize(), 1u);
}

TEST(ArrayProperty, NullElementsAreSkippedOtherKindsGiveEmptyRecords)
{
    Sample s = Load(R"({"Files":[{"Type":"a"},null,7,{"Type":"b"}],"Names":["p",null,3,"q"]})");
    ASSERT_EQ(s.Files.Get().GetSize(), 3u);
    EXPECT_FALSE(s.Files.Get()[1].Type.HasValue());
    EXPECT_EQ(s.Names.Get(), (GS::Array<GS::UniString>{"p", "q"}));

    std::unique_ptr<File> found(s.Files.Find([](const File* f) { return f->Type.HasValue() && f->Type.Get() == "b"; }));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Type.Get(), GS::UniString("b"));
    EXPECT_EQ(s.Files.Find([](const File*) { return false; }), nullptr);

    // The factory form hands every non-null element to the factory.
    JsonDocument d;
    d.Parse(R"({"Names":["a",null,1]})");
    ArrayProperty<GS::UniString> names("Names");
    names.LoadFromJsonObject(&d, [](const JsonValue* v) { return GS::UniString(v->IsString() ? "s" : "other"); });
    EXPECT_EQ(names.Get(), (GS::Array<GS::UniString>{"s", "other"}));
}

TEST(Store, IncludeNullWritesEveryMemberIgnoreNullLeavesEmptyOnesOut)
{
    Sample s;
    EXPECT_EQ(Store(s, true), "{}");
    EXPECT_EQ(Store(s, false),
              R"({"Url":null,"Count":null,"Big":null,"x":null,"Area":null,"Flag":null,"TextureId":null,"When":null,)"
              R"("Joint":null,"Files":[],"Names":[]})");

    korvelin::models::Joint j;
    j.Name.Set("stretcher");
    s.Joint.Set(j);
    s.Area.Set(5);
    s.Big.Set(-9000000000);
    s.x.Set(-3);
    s.Names.Set({"a", GS::UniString::FromUtf8("\xC3\xA9")});
    EXPECT_EQ(Store(s, true), "{\"Big\":-9000000000,\"x\":-3,\"Area\":5.0,\"Joint\":{\"Name\":\"stretcher\"},\"Names\":[\"a\",\"\xC3\xA9\"]}");
    EXPECT_EQ(Store(s, false).find(R"("Joint":{"Id":null,"Name":"stretcher","BedSize":null,"PerpendSize":null})") != std::string::npos, true);
}

TEST(Store, NonFiniteNumbersBecomeNullInsteadOfCuttingTheText)
{
    Sample s;
    s.Area.Set(std::numeric_limits<double>::infinity());
    s.Url.Set("after");
    EXPECT_EQ(Store(s), R"({"Url":"after","Area":null})");
}

TEST(Converter, AnythingButAnObjectGivesAnEmptyRecord)
{
    for (const char* text : {"", "{}", "[]", "null", "{\"Url\":\"a\"", "{\"Url\":\"a\"} x", "{\"Url\":\"a\",}", "/*c*/{}", "\"s\"", "1"}) {
        EXPECT_EQ(Store(Load(text)), "{}") << text;
    }
    EXPECT_EQ(Converter<Sample>::FromString(GS::UniString::FromUtf8("{\"Url\":\"\xC3\xA9\"}"), CC_UTF8).Url.Get().ToUtf8(), "\xC3\xA9");
    EXPECT_EQ(Store(Converter<Sample>::FromString(nullptr)), "{}");
}

TEST(Converter, ArrayFromStringAndGuidArrays)
{
    EXPECT_TRUE(Converter<Sample>::ArrayFromString("[]").IsEmpty());
    EXPECT_TRUE(Converter<Sample>::ArrayFromString("{}").IsEmpty());
    EXPECT_TRUE(Converter<Sample>::ArrayFromString("[{}").IsEmpty());
    auto items = Converter<Sample>::ArrayFromString(R"([{"Url":"a"},null,3,{"Url":"b"}])");
    ASSERT_EQ(items.GetSize(), 4u);
    EXPECT_FALSE(items[1].Url.HasValue());
    EXPECT_EQ(items[3].Url.Get(), GS::UniString("b"));
    // Text given with its length is read whole: a NUL and what follows break it. A C text ends there.
    const std::string withNul = std::string(R"([{"Url":"a"}])") + '\0' + "x";
    EXPECT_TRUE(Converter<Sample>::ArrayFromString(withNul.data(), withNul.size()).IsEmpty());
    EXPECT_EQ(Converter<Sample>::ArrayFromString(withNul.c_str()).GetSize(), 1u);
    const std::string objectWithNul = std::string(R"({"Url":"a"})") + '\0';
    EXPECT_FALSE(Converter<Sample>::FromBytes(objectWithNul.data(), objectWithNul.size()).Url.HasValue());
    EXPECT_TRUE(Converter<Sample>::FromBytes(objectWithNul.data(), objectWithNul.size() - 1).Url.HasValue());

    EXPECT_EQ(Converter<API_Guid>::ToString({}, true).ToUtf8(), "[]");
    const API_Guid a = APIGuidFromString("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    EXPECT_EQ(Converter<API_Guid>::ToString({a, APINULLGuid}, false).ToUtf8(),
              R"(["0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","00000000-0000-0000-0000-000000000000"])");
}

// The bounded read of an answer from elsewhere: what is kept, and what still makes the whole text
// count as no array. Records without "Url" are refused.
TEST(Converter, BoundedArrayReadKeepsOnlyWhatWasAsked)
{
    const std::string big(10000, 'x');  // larger than the reader's own buffer for one element
    // An array of `count` numbers: one value more.
    const auto numbers = [](std::size_t count) {
        std::string text = "[0";
        for (std::size_t i = 1; i < count; ++i) text += ",0";
        return text + "]";
    };
    // `levels` arrays, one within the other.
    const auto arrays = [](unsigned levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    constexpr unsigned kLimit = pemtrix::json::detail::kElementNestingLimit;
    constexpr std::size_t kValues = pemtrix::json::detail::kElementValueLimit;
    const std::string nul(1, '\0');
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        std::vector<std::string> urls;
    };
    const Case cases[] = {
        {"empty", "[]", 5, {}},
        {"empty with blanks", " [ ] ", 5, {}},
        {"an object", R"({"Url":"a"})", 5, {}},
        {"a number", "7", 5, {}},
        {"no text", "", 5, {}},
        {"no place", R"([{"Url":"a"}])", 0, {}},
        {"non-objects dropped", R"([{"Url":"a"},null,3,"s",true,[{"Url":"n"}],{"Url":"b"}])", 5, {"a", "b"}},
        {"refused records dropped", R"([{},{"Count":1},{"Url":null},{"Url":"a"}])", 5, {"a"}},
        {"the limit", R"([{"Url":"a"},{"Url":"b"},{"Url":"c"}])", 2, {"a", "b"}},
        {"dropped ones take no place", R"([0,{},{"Count":1},{"Url":"a"},0,{"Url":"b"}])", 2, {"a", "b"}},
        {"members read in full", R"([{"Url":"a","Joint":{"Name":"j","Url":"z"},"Names":[{"Url":"y"}]}])", 5, {"a"}},
        {"a large element, then another", R"([{"Url":")" + big + R"("},{"Url":"b"}])", 5, {big, "b"}},
        {"blanks everywhere", "\n[ {\"Url\" : \"a\"} ,\t{\"Url\":\"b\"}\r\n]\n", 5, {"a", "b"}},
        {"byte-order mark", "\xEF\xBB\xBF" R"([{"Url":"a"}])", 5, {"a"}},
        // Only a whole mark is skipped: a part of one is a stray byte before the text.
        {"the last byte of a mark", "\xBF" R"([{"Url":"a"}])", 5, {}},
        {"a mark without its middle", "\xEF\xBF" R"([{"Url":"a"}])", 5, {}},
        {"a mark without its end", "\xEF\xBB" R"([{"Url":"a"}])", 5, {}},
        {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF" R"([{"Url":"a"}])", 5, {}},
        {"unfinished", R"([{"Url":"a"})", 5, {}},
        {"unfinished element", R"([{"Url":"a"},{"Url":)", 5, {}},
        {"trailing comma", R"([{"Url":"a"},])", 5, {}},
        {"missing comma", R"([{"Url":"a"} {"Url":"b"}])", 5, {}},
        {"a second root", R"([{"Url":"a"}] [])", 5, {}},
        {"text after the root", R"([{"Url":"a"}] x)", 5, {}},
        {"broken past the limit", R"([{"Url":"a"},{"Url":"b",}])", 1, {}},
        {"unfinished past the limit", R"([{"Url":"a"},[)", 1, {}},
        {"a NUL after the root", R"([{"Url":"a"}])" + nul, 5, {}},
        {"a NUL and text after the root", R"([{"Url":"a"}])" + nul + "x", 5, {}},
        {"a NUL between elements", R"([{"Url":"a"},)" + nul + R"({"Url":"b"}])", 5, {}},
        // Nesting within an element: the element itself is one level.
        {"a kept record nesting to the cap", R"([{"Url":"a","x":)" + arrays(kLimit - 1) + "}]", 5, {"a"}},
        {"a kept record nesting deeper", R"([{"Url":"a","x":)" + arrays(kLimit) + "}]", 5, {}},
        {"a dropped element nesting to the cap", "[" + arrays(kLimit) + R"(,{"Url":"a"}])", 5, {"a"}},
        {"a dropped element nesting deeper", "[" + arrays(kLimit + 1) + R"(,{"Url":"a"}])", 5, {}},
        {"an element past the limit nesting to the cap", R"([{"Url":"a"},)" + arrays(kLimit) + "]", 1, {"a"}},
        {"an element past the limit nesting deeper", R"([{"Url":"a"},)" + arrays(kLimit + 1) + "]", 1, {}},
        // Values within an element: the element, "a", the array and its numbers.
        {"a kept record holding values to the cap", R"([{"Url":"a","x":)" + numbers(kValues - 3) + "}]", 5, {"a"}},
        {"a kept record holding more values", R"([{"Url":"a","x":)" + numbers(kValues - 2) + "}]", 5, {}},
        {"a refused record holding more values", R"([{"x":)" + numbers(kValues) + R"(},{"Url":"a"}])", 5, {}},
        {"a dropped element holding more values", "[" + numbers(kValues + 1) + R"(,{"Url":"a"}])", 5, {"a"}},
        {"an element past the limit holding more values", R"([{"Url":"a"},{"x":)" + numbers(kValues + 1) + "}]", 1, {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = Converter<Sample>::ArrayFromString(c.text.data(), c.text.size(), c.limit,
                                                              [](const Sample& s) { return s.Url.HasValue(); });
        std::vector<std::string> urls;
        for (const auto& item : items) urls.push_back(item.Url.HasValue() ? item.Url.Get().ToUtf8() : "(none)");
        EXPECT_EQ(urls, c.urls);
    }
    EXPECT_TRUE(Converter<Sample>::ArrayFromString(nullptr, 5, nullptr).IsEmpty());
    // Without a test every object is kept, an empty one as a record with nothing set.
    const auto all = Converter<Sample>::ArrayFromString(R"([{},1,{"Count":2},{}])", 5, nullptr);
    ASSERT_EQ(all.GetSize(), 3u);
    EXPECT_EQ(Store(all[0]) + Store(all[1]) + Store(all[2]), R"({}{"Count":2}{})");
}

// The bounded read of one record from elsewhere: the same limits as an element of the bounded
// array read, and the text read whole.
TEST(Converter, BoundedRecordReadTakesOneObjectWithinTheLimits)
{
    constexpr unsigned kLimit = pemtrix::json::detail::kElementNestingLimit;
    constexpr std::size_t kValues = pemtrix::json::detail::kElementValueLimit;
    // A record with "Url" and a member holding `levels` arrays, one within the other.
    const auto nested = [](unsigned levels) { return R"({"Url":"a","x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}"; };
    // A record with "Url" and members up to `values` values, the record itself counting as one.
    const auto wide = [](std::size_t values) {
        std::string text = R"({"Url":"a")";
        for (std::size_t i = 2; i < values; ++i) text += R"(,"m":0)";
        return text + "}";
    };
    struct Case {
        const char* name;
        std::string text;
        std::string stored;
    };
    const Case cases[] = {
        {"an object", R"({"Url":"a","Joint":{"Name":"j"},"Names":["n"]})", R"({"Url":"a","Joint":{"Name":"j"},"Names":["n"]})"},
        {"blanks around", " \n{\"Url\":\"a\"}\t ", R"({"Url":"a"})"},
        {"no text", "", "{}"},
        {"an array", R"([{"Url":"a"}])", "{}"},
        {"unfinished", R"({"Url":"a")", "{}"},
        {"text after the root", R"({"Url":"a"} x)", "{}"},
        {"a NUL after the root", std::string(R"({"Url":"a"})") + '\0', "{}"},
        {"byte-order mark", "\xEF\xBB\xBF" R"({"Url":"a"})", R"({"Url":"a"})"},
        {"the last byte of a mark", "\xBF" R"({"Url":"a"})", "{}"},
        {"a mark without its middle", "\xEF\xBF" R"({"Url":"a"})", "{}"},
        {"nesting to the cap", nested(kLimit), R"({"Url":"a"})"},
        {"nesting deeper", nested(kLimit + 1), "{}"},
        {"values to the cap", wide(kValues), R"({"Url":"a"})"},
        {"more values", wide(kValues + 1), "{}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Store(Converter<Sample>::FromBytesBounded(c.text.data(), c.text.size())), c.stored) << c.name;
    }
    EXPECT_EQ(Store(Converter<Sample>::FromBytesBounded(nullptr, 0)), "{}");
}

}  // namespace
