#include "json/Converter.hpp"

#include <cstdint>

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "json/JsonText.hpp"

namespace pemtrix::json {

namespace detail {

bool ParseDocument(const char* bytes, std::size_t length, JsonDocument* document)
{
    rapidjson::MemoryStream memory(bytes, length);
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(memory);
    document->ParseStream<rapidjson::kParseIterativeFlag, rapidjson::UTF8<>>(in);
    // The parser takes a 0 byte after the root for the end of the text; the text goes on past it.
    return !document->HasParseError() && in.Tell() == length;
}

GS::UniString WriteCompact(const JsonValue& root)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    root.Accept(writer);
    return GS::UniString(buffer.GetString(), buffer.GetSize(), CC_UTF8);
}

namespace {

// Hands every event of one value on to `inner`, and ends the parse as failed once the value nests
// deeper than the limit. RapidJSON's iterative parser needs no stack of calls for depth, but it
// still keeps memory for each open level, and a tree does for each node.
template <typename Handler>
class NestingLimit {
public:
    explicit NestingLimit(Handler& inner) : inner(inner) {}

    bool Null() { return inner.Null(); }
    bool Bool(bool b) { return inner.Bool(b); }
    bool Int(int i) { return inner.Int(i); }
    bool Uint(unsigned u) { return inner.Uint(u); }
    bool Int64(std::int64_t i) { return inner.Int64(i); }
    bool Uint64(std::uint64_t u) { return inner.Uint64(u); }
    bool Double(double d) { return inner.Double(d); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) { return inner.RawNumber(text, length, copy); }
    bool String(const char* text, rapidjson::SizeType length, bool copy) { return inner.String(text, length, copy); }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) { return inner.Key(text, length, copy); }
    bool StartObject() { return Open() && inner.StartObject(); }
    bool EndObject(rapidjson::SizeType members) { --depth; return inner.EndObject(members); }
    bool StartArray() { return Open() && inner.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) { --depth; return inner.EndArray(elements); }

private:
    bool Open() { return ++depth <= kElementNestingLimit; }

    Handler& inner;
    unsigned depth = 0;
};

}  // namespace

bool ForEachElement(const char* bytes, std::size_t length, const std::function<bool(const JsonValue&)>& element)
{
    constexpr unsigned kOneValue = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag;
    rapidjson::MemoryStream memory(bytes, length);
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(memory);
    // One element's tree at a time; a small element never leaves this buffer.
    char buffer[4096];
    JsonAllocator pool(buffer, sizeof buffer);
    JsonDocument tree(&pool);
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>> reader;
    rapidjson::BaseReaderHandler<rapidjson::UTF8<>> syntaxOnly;
    NestingLimit<rapidjson::BaseReaderHandler<rapidjson::UTF8<>>> skipped(syntaxOnly);
    bool parsed = false;
    // Builds one element's tree through the limit; Populate keeps the root only when it parsed.
    auto build = [&](JsonDocument& target) {
        NestingLimit<JsonDocument> limited(target);
        parsed = !reader.Parse<kOneValue>(in, limited).IsError();
        return parsed;
    };
    bool wanted = true;

    rapidjson::SkipWhitespace(in);
    if (in.Peek() != '[') return false;
    in.Take();
    rapidjson::SkipWhitespace(in);
    if (in.Peek() == ']') {
        in.Take();
    } else {
        for (;;) {
            if (wanted) {
                tree.Populate(build);
                if (!parsed) return false;
                wanted = element(tree);
                tree.SetNull();
                pool.Clear();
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
    return in.Tell() == length;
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
