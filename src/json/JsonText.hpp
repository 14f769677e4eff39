// Conversions at the edge of the JSON model: host text <-> UTF-8 JSON strings, and the
// key matching rules (letter case ignored for plain values, exact for GUIDs, times and
// array presence).
#pragma once

#include "GSRoot/UniString.hpp"
#include "json/JsonTypes.hpp"

namespace pemtrix::json::detail {

GS::UniString ToUniString(const JsonValue& stringValue);
JsonValue ToJsonString(const GS::UniString& text, JsonAllocator* allocator);

bool NameEqualsIgnoringCase(const JsonValue& name, const GS::UniString& key);
bool NameEqualsIgnoringCase(const GS::UniString& name, const GS::UniString& key);

// The first member of the object whose name matches the key, or null.
const JsonValue* FindMemberIgnoringCase(const JsonValue* object, const GS::UniString& key);
const JsonValue* FindMemberExact(const JsonValue* object, const GS::UniString& key);

}  // namespace pemtrix::json::detail
