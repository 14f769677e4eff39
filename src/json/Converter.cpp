#include "json/Converter.hpp"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "json/JsonText.hpp"

namespace pemtrix::json {

namespace detail {

bool ParseDocument(const char* bytes, std::size_t length, JsonDocument* document)
{
    document->Parse<rapidjson::kParseIterativeFlag>(bytes, length);
    return !document->HasParseError();
}

GS::UniString WriteCompact(const JsonValue& root)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    root.Accept(writer);
    return GS::UniString(buffer.GetString(), buffer.GetSize(), CC_UTF8);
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
