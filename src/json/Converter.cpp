#include "json/Converter.hpp"

#include <cstdint>
#include <cstring>

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "json/JsonText.hpp"

namespace pemtrix::json {

namespace detail {

namespace {

// The text to parse, past a leading UTF-8 byte-order mark. RapidJSON's encoded stream drops each
// byte of a mark on its own, so that a stray 0xBF or 0xEF 0xBF before a text went unseen and the
// rest was read as if it were the whole; only the whole mark is skipped here.
struct Text : rapidjson::MemoryStream {
    Text(const char* bytes, std::size_t length) : MemoryStream(bytes, length)
    {
        if (length >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) src_ += 3;
    }
    // The parser takes a 0 byte for the end of the text; the text may go on past it.
    bool AtEnd() const { return src_ == end_; }
};

using Reader = rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>>;
constexpr unsigned kOneValue = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag;

// Hands the events of one value on to `inner`, and ends the parse as failed once the value nests
// deeper than kElementNestingLimit or hands on more than `values` values. With `members`, the
// value's own members (when it is an object) that its record does not read are left out: their
// nesting is checked like the rest, but their values neither reach `inner` nor count. RapidJSON's
// iterative parser needs no stack of calls for depth, but it still keeps memory for each open
// level, and a tree does for each node.
template <typename Handler>
class Limits {
public:
    Limits(Handler& inner, std::size_t values, MemberFilter* members) : inner(inner), values(values), members(members)
    {
        if (members != nullptr) members->Restart();
    }

    bool Null() { return Scalar([&] { return inner.Null(); }); }
    bool Bool(bool b) { return Scalar([&] { return inner.Bool(b); }); }
    bool Int(int i) { return Scalar([&] { return inner.Int(i); }); }
    bool Uint(unsigned u) { return Scalar([&] { return inner.Uint(u); }); }
    bool Int64(std::int64_t i) { return Scalar([&] { return inner.Int64(i); }); }
    bool Uint64(std::uint64_t u) { return Scalar([&] { return inner.Uint64(u); }); }
    bool Double(double d) { return Scalar([&] { return inner.Double(d); }); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy)
    {
        return Scalar([&] { return inner.RawNumber(text, length, copy); });
    }
    bool String(const char* text, rapidjson::SizeType length, bool copy)
    {
        return Scalar([&] { return inner.String(text, length, copy); });
    }
    bool Key(const char* text, rapidjson::SizeType length, bool copy)
    {
        if (skipping) return true;
        if (depth == 1 && members != nullptr) {
            if (!members->Reads(text, length)) {
                skipping = true;
                return true;
            }
            ++kept;
        }
        return inner.Key(text, length, copy);
    }
    bool StartObject() { return Open([&] { return inner.StartObject(); }); }
    bool StartArray() { return Open([&] { return inner.StartArray(); }); }
    bool EndObject(rapidjson::SizeType count)
    {
        --depth;
        if (skipping) return EndSkipped();
        // The tree takes as many members off its stack as it was handed.
        return inner.EndObject(depth == 0 && members != nullptr ? kept : count);
    }
    bool EndArray(rapidjson::SizeType count)
    {
        --depth;
        return skipping ? EndSkipped() : inner.EndArray(count);
    }

private:
    template <typename Forward>
    bool Scalar(Forward forward)
    {
        return skipping ? EndSkipped() : Count() && forward();
    }
    template <typename Forward>
    bool Open(Forward forward)
    {
        if (++depth > kElementNestingLimit) return false;
        return skipping || (Count() && forward());
    }
    bool Count()
    {
        if (values == 0) return false;
        --values;
        return true;
    }
    // A skipped member ends with its value, back at the object's own level.
    bool EndSkipped()
    {
        skipping = depth > 1;
        return true;
    }

    Handler& inner;
    std::size_t values;
    MemberFilter* members;
    unsigned depth = 0;
    bool skipping = false;
    rapidjson::SizeType kept = 0;
};

// The tree of one value at a time, read within the limits; a small value never leaves the buffer.
class OneTree {
public:
    OneTree() : pool(buffer, sizeof buffer), tree(&pool) {}
    OneTree(const OneTree&) = delete;
    OneTree& operator=(const OneTree&) = delete;

    // Reads the next value of `in`; false when it does not parse or passes a limit. Populate keeps
    // the root only when it parsed.
    bool Read(Reader& reader, Text& in, MemberFilter& members)
    {
        bool parsed = false;
        auto build = [&](JsonDocument& target) {
            Limits<JsonDocument> limited(target, kElementValueLimit, &members);
            parsed = !reader.Parse<kOneValue>(in, limited).IsError();
            return parsed;
        };
        tree.Populate(build);
        return parsed;
    }

    const JsonValue& Value() const { return tree; }

    void Release()
    {
        tree.SetNull();
        pool.Clear();
    }

private:
    char buffer[4096];
    JsonAllocator pool;
    JsonDocument tree;
};

}  // namespace

bool ParseDocument(const char* bytes, std::size_t length, JsonDocument* document)
{
    Text in(bytes, length);
    document->ParseStream<rapidjson::kParseIterativeFlag, rapidjson::UTF8<>>(in);
    return !document->HasParseError() && in.AtEnd();
}

GS::UniString WriteCompact(const JsonValue& root)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    root.Accept(writer);
    return GS::UniString(buffer.GetString(), buffer.GetSize(), CC_UTF8);
}

bool ReadValue(const char* bytes, std::size_t length, MemberFilter& members, const std::function<void(const JsonValue&)>& value)
{
    Text in(bytes, length);
    Reader reader;
    OneTree tree;
    if (!tree.Read(reader, in, members)) return false;
    rapidjson::SkipWhitespace(in);
    if (!in.AtEnd()) return false;
    value(tree.Value());
    return true;
}

bool ForEachElement(const char* bytes, std::size_t length, MemberFilter& members,
                    const std::function<bool(const JsonValue&)>& element)
{
    Text in(bytes, length);
    Reader reader;
    OneTree tree;
    // What is skipped is built nowhere: only its nesting is bounded, for the reader's own memory.
    rapidjson::BaseReaderHandler<rapidjson::UTF8<>> syntaxOnly;
    Limits<rapidjson::BaseReaderHandler<rapidjson::UTF8<>>> skipped(syntaxOnly, SIZE_MAX, nullptr);
    bool wanted = true;

    rapidjson::SkipWhitespace(in);
    if (in.Peek() != '[') return false;
    in.Take();
    rapidjson::SkipWhitespace(in);
    if (in.Peek() == ']') {
        in.Take();
    } else {
        for (;;) {
            rapidjson::SkipWhitespace(in);
            if (wanted && in.Peek() == '{') {
                if (!tree.Read(reader, in, members)) return false;
                wanted = element(tree.Value());
                tree.Release();
            } else if (reader.Parse<kOneValue>(in, skipped).IsError()) {
                return false;
            }
            rapidjson::SkipWhitespace(in);
            const char next = in.Peek();
            if (next != ',' && next != ']') return false;
            in.Take();
            if (next == ']') break;
        }
    }
    rapidjson::SkipWhitespace(in);
    return in.AtEnd();
}

}  // namespace detail

GS::UniString Converter<API_Guid>::ToString(const GS::Array<API_Guid>& ids, bool)
{
    JsonDocument document;
    document.SetArray();
    for (const API_Guid& id : ids) document.PushBack(detail::ToJsonString(APIGuidToString(id), &document.GetAllocator()), document.GetAllocator());
    return detail::WriteCompact(document);
}

}  // namespace pemtrix::json
