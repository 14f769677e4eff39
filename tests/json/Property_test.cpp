#include "json/Members.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GSRoot/GSTime.hpp"
#include "json/Converter.hpp"
#include "models/MetaFile.hpp"
#include "models/ServiceRecords.hpp"

namespace {

using namespace pemtrix::json;
using korvelin::models::File;
using korvelin::models::ProjectResponse;
using korvelin::models::UpdateResponseItem;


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
        // Values within an element's members that its record reads: the element, "a", the array
        // and its numbers.
        {"a kept record holding values to the cap", R"([{"Url":"a","x":)" + numbers(kValues - 3) + "}]", 5, {"a"}},
        {"a kept record holding more values", R"([{"Url":"a","x":)" + numbers(kValues - 2) + "}]", 5, {}},
        {"a refused record holding more values", R"([{"x":)" + numbers(kValues) + R"(},{"Url":"a"}])", 5, {}},
        // What the record does not read is neither kept nor counted, but nests only as deep.
        {"members not read, of any width", R"([{"m":)" + numbers(2 * kValues) + R"(,"Url":"a","n":)" + numbers(2 * kValues) + "}]",
         5, {"a"}},
        {"a second member of a key, of any width", R"([{"Url":"a","URL":)" + numbers(2 * kValues) + "}]", 5, {"a"}},
        {"a member not read nesting to the cap", R"([{"Url":"a","m":)" + arrays(kLimit - 1) + "}]", 5, {"a"}},
        {"a member not read nesting deeper", R"([{"Url":"a","m":)" + arrays(kLimit) + "}]", 5, {}},
        {"a member not read, broken", R"([{"Url":"a","m":[1,]}])", 5, {}},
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
    // A record with "Url" and a member `name` holding `levels` arrays, one within the other.
    const auto nested = [](const char* name, unsigned levels) {
        return std::string(R"({"Url":"a",")") + name + "\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    };
    // A record with "Url" and a member `name` holding an array: `values` values in all, the record
    // itself counting as one.
    const auto wide = [](const char* name, std::size_t values) {
        std::string text = std::string(R"({"Url":"a",")") + name + "\":[0";
        for (std::size_t i = 4; i < values; ++i) text += ",0";
        return text + "]}";
    };
    // A record with "Url" and `count` members named `name`, each holding 0.
    const auto members = [](const char* name, std::size_t count) {
        std::string text = R"({"Url":"a")";
        for (std::size_t i = 0; i < count; ++i) text += std::string(",\"") + name + "\":0";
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
        // "x" is a member the record reads; "m" one it does not, checked for nesting alone.
        {"nesting to the cap", nested("x", kLimit), R"({"Url":"a"})"},
        {"nesting deeper", nested("x", kLimit + 1), "{}"},
        {"nesting to the cap where nothing is read", nested("m", kLimit), R"({"Url":"a"})"},
        {"nesting deeper where nothing is read", nested("m", kLimit + 1), "{}"},
        {"values to the cap", wide("x", kValues), R"({"Url":"a"})"},
        {"more values", wide("x", kValues + 1), "{}"},
        {"more values where nothing is read", wide("m", 4 * kValues), R"({"Url":"a"})"},
        {"many members not read", members("m", 4 * kValues), R"({"Url":"a"})"},
        // Only the first "x" is read: the others are not counted.
        {"many members of one key", members("x", 4 * kValues), R"({"Url":"a","x":0})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Store(Converter<Sample>::FromBytesBounded(c.text.data(), c.text.size())), c.stored) << c.name;
    }
    EXPECT_EQ(Store(Converter<Sample>::FromBytesBounded(nullptr, 0)), "{}");
}

template <typename T>
std::string Stored(const T& record)
{
    return Converter<T>::ToString(record, true).ToUtf8();
}

template <typename T>
std::string StoredItems(const GS::Array<T>& items)
{
    std::string text;
    for (const T& item : items) text += Stored(item) + ";";
    return text;
}

// The bounded reads leave out only members that no lookup of the record looks at, so that for an
// answer within the limits they give what the whole-document reads give, whatever the letter
// case, order and repetition of the names.
template <typename T>
void ExpectBoundedReadsAsWholeReads(const std::string& object)
{
    EXPECT_EQ(Stored(Converter<T>::FromBytesBounded(object.data(), object.size())), Stored(Converter<T>::FromBytes(object.data(), object.size())));
    const std::string array = "[" + object + "," + object + "]";
    EXPECT_EQ(StoredItems(Converter<T>::ArrayFromString(array.data(), array.size(), 5, nullptr)),
              StoredItems(Converter<T>::ArrayFromString(array.data(), array.size())));
}

TEST(Converter, BoundedReadsGiveWhatWholeReadsGive)
{
    // G1 and G2 stand for two GUID texts, T1 and T2 for two time texts.
    const char* const kObjects[] = {
        R"({})",
        R"({"m":1,"Url":"a","n":{"Url":"b"},"o":[{"Url":"c"}]})",
        // Plain values: the first member in any letter case decides, whatever it holds.
        R"({"url":"a","Url":"b","URL":null})",
        R"({"url":5,"Url":"b"})",
        R"({"URL":null,"Url":"b"})",
        R"({"\u0055rl":"a","Url":"b"})",
        R"({"Url\u0000":"a","Url":"b"})",
        R"({"Count":1,"count":2,"x":70000,"X":1,"Flag":true,"FLAG":false,"Area":5,"big":1,"Big":2})",
        R"({"joint":{"Name":"j","m":[1,2],"name":"k"},"Joint":{"Name":"x"}})",
        // GUIDs and times: the first member of exactly the key's name.
        R"({"textureid":"G2","TextureId":"G1","TextureId":"G2"})",
        R"({"TEXTUREID":"G1","textureId":"G1"})",
        R"({"when":"T2","When":"T1","When":"T2"})",
        R"({"When":5,"when":"T1"})",
        // Arrays: present under the exact key, taken from every letter case.
        R"({"files":[{"Type":"b"}],"Files":[{"Type":"a"}],"m":0,"FILES":5,"Files":[{"Type":"c"}],"fIlEs":[{"Type":"d","m":[1]}]})",
        R"({"files":[{"Type":"c"}],"Names":"x","names":["a"]})",
        R"({"Names":["a",null,2],"NAMES":["b"],"names":null})",
        // The service records.
        R"({"Textures":["t1","t2"],"ProjectId":"G1","Extra":{"ProjectId":"G2"}})",
        R"({"projectid":"G2","ProjectId":"G1","PROJECTID":"G2","ProjectId":"G2"})",
        R"({"projectid":[1,2],"ProjectId":"G1"})",
        R"({"id":"G2","Id":"G1","state":"Valid","State":"Removed","validuntil":"T2","ValidUntil":"T1"})",
        R"({"Id":null,"ID":"G1","State":null,"state":"Removed","ValidUntil":"T1","VALIDUNTIL":5})",
    };
    const std::pair<std::string, std::string> kPlaceholders[] = {
        {"G1", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"}, {"G2", "1A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"},
        {"T1", "2021-06-30T12:00:00Z"}, {"T2", "2031-01-01T00:00:00Z"}};
    for (const char* object : kObjects) {
        std::string text = object;
        for (const auto& [placeholder, value] : kPlaceholders) {
            for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
                text.replace(at, placeholder.size(), value);
        }
        SCOPED_TRACE(text);
        ExpectBoundedReadsAsWholeReads<Sample>(text);
        ExpectBoundedReadsAsWholeReads<ProjectResponse>(text);
        ExpectBoundedReadsAsWholeReads<UpdateResponseItem>(text);
    }
}

// A service that adds a member to its answer, of any width and at either end, leaves what the
// records read as it was; a member that a record reads is still bounded.
TEST(Converter, AWideMemberBesideTheServiceRecordsLeavesThemWhole)
{
    const std::string id = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
    std::string names = R"(["texture 0")";
    for (int i = 1; i < 2000; ++i) names += R"(,"texture )" + std::to_string(i) + "\"";
    names += "]";
    const std::string projectId = R"("ProjectId":")" + id + "\"";
    const std::string item = R"("Id":")" + id + R"(","State":"Removed","ValidUntil":"2031-01-01T00:00:00Z")";
    struct Case {
        const char* name;
        std::string project;  // the project answer
        std::string update;   // the update answer
        bool kept;
    };
    const Case kCases[] = {
        {"the extra member last", "{" + projectId + R"(,"Textures":)" + names + "}", "[{" + item + R"(,"Textures":)" + names + "}]", true},
        {"the extra member first", R"({"Textures":)" + names + "," + projectId + "}", R"([{"Textures":)" + names + "," + item + "}]", true},
        {"the extra member between", "", R"([{"Id":")" + id + R"(","Textures":)" + names + R"(,"State":"Removed","ValidUntil":"2031-01-01T00:00:00Z"}])", true},
        // The first member of a key in any letter case is read, so it is bounded.
        {"a wide member of a key", R"({"projectid":)" + names + "," + projectId + "}", R"([{"id":)" + names + "," + item + "}]", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (!c.project.empty()) {
            const auto project = Converter<ProjectResponse>::FromBytesBounded(c.project.data(), c.project.size());
            EXPECT_EQ(Stored(project), c.kept ? R"({"ProjectId":")" + id + "\"}" : "{}");
        }
        const auto items = Converter<UpdateResponseItem>::ArrayFromString(c.update.data(), c.update.size(), 5, nullptr);
        EXPECT_EQ(StoredItems(items), c.kept ? "{" + item + "};" : "");
    }
}

}  // namespace
