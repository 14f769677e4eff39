#include "json/Converter.hpp"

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
                tree.ParseStream<kOneValue, rapidjson::UTF8<>>(in);
                if (tree.HasParseError()) return false;
                wanted = element(tree);
                tree.SetNull();
                pool.Clear();
            } else if (reader.Parse<kOneValue>(in, syntaxOnly).IsError()) {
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
