// Helpers for records: load or store a list of properties in the record's order, so a record
// states its member order once per direction.
#pragma once

#include "json/ArrayProperty.hpp"
#include "json/SimpleProperty.hpp"

namespace pemtrix::json {

namespace detail {

template <typename P>
void LoadOne(const JsonValue* object, P& property) { property.LoadFromJsonObject(object); }
inline void LoadOne(const JsonValue* object, TimeMember time) { time.property->LoadTimeFromJsonObject(object); }

template <typename P>
void StoreOne(JsonValue* object, JsonAllocator* a, bool includeNull, const P& property)
{
    property.StoreWithinJsonObject(object, a, includeNull);
}
inline void StoreOne(JsonValue* object, JsonAllocator* a, bool includeNull, ConstTimeMember time)
{
    time.property->StoreTimeWithinJsonObject(object, a, includeNull);
}

}  // namespace detail

template <typename... P>
void LoadMembers(const JsonValue* object, P&&... properties)
{
    (detail::LoadOne(object, properties), ...);
}

template <typename... P>
void StoreMembers(JsonValue* object, JsonAllocator* allocator, bool includeNull, const P&... properties)
{
    (detail::StoreOne(object, allocator, includeNull, properties), ...);
}

}  // namespace pemtrix::json
