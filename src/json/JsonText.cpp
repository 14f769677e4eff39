/*
 * Converts between host text and UTF-8 JSON strings, and finds an object's member by name, either
 * ignoring letter case or byte for byte. Both lookups scan the members in document order and
 * return the first match, so a later member with the same name is never reached.
 */
#include "json/JsonText.hpp"

namespace pemtrix::json::detail {

GS::UniString ToUniString(const JsonValue& stringValue)
{
    return GS::UniString(stringValue.GetString(), stringValue.GetStringLength(), CC_UTF8);
}

JsonValue ToJsonString(const GS::UniString& text, JsonAllocator* allocator)
{
    const std::string utf8 = text.ToUtf8();
    // The length is passed, so a 0 byte inside the text is kept. The allocator copies the bytes,
    // so the value outlives the local utf8.
    return JsonValue(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()), *allocator);
}

bool NameEqualsIgnoringCase(const JsonValue& name, const GS::UniString& key)
{
    return NameEqualsIgnoringCase(ToUniString(name), key);
}

bool NameEqualsIgnoringCase(const GS::UniString& name, const GS::UniString& key)
{
    return name.IsEqual(key, GS::UniString::CaseInsensitive);
}

const JsonValue* FindMemberIgnoringCase(const JsonValue* object, const GS::UniString& key)
{
    if (object == nullptr || !object->IsObject()) return nullptr;
    for (auto it = object->MemberBegin(); it != object->MemberEnd(); ++it) {
        if (NameEqualsIgnoringCase(it->name, key)) return &it->value;
    }
    return nullptr;
}

const JsonValue* FindMemberExact(const JsonValue* object, const GS::UniString& key)
{
    if (object == nullptr || !object->IsObject()) return nullptr;
    const std::string utf8 = key.ToUtf8();
    for (auto it = object->MemberBegin(); it != object->MemberEnd(); ++it) {
        // The length check comes first, so a key such as "Id" does not match a longer name such as
        // "Id2".
        if (it->name.GetStringLength() == utf8.size() && utf8.compare(0, utf8.size(), it->name.GetString(), utf8.size()) == 0)
            return &it->value;
    }
    return nullptr;
}

}  // namespace pemtrix::json::detail
