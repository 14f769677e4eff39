// SimpleProperty<T>: one optional value of a record and the JSON key it is read from and
// written to. Reading never fails: a missing member, or one of another JSON kind, leaves the
// value as it was; null clears a text value and leaves any other value.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "ACAPI/APIGuid.hpp"
#include "GSRoot/Optional.hpp"
#include "GSRoot/UniString.hpp"
#include "json/BaseObject.hpp"
#include "json/JsonText.hpp"

namespace pemtrix::json {

namespace detail {

// Reads a plain value of the JSON kind that T maps to; false when the kind differs.
inline bool ReadPlain(const JsonValue& v, GS::UniString* out)
{
    if (!v.IsString()) return false;
    *out = ToUniString(v);
    return true;
}
inline bool ReadPlain(const JsonValue& v, int* out)
{
    if (!v.IsInt()) return false;
    *out = v.GetInt();
    return true;
}
inline bool ReadPlain(const JsonValue& v, long* out)
{
    if (!v.IsInt64()) return false;
    *out = static_cast<long>(v.GetInt64());
    return true;
}
inline bool ReadPlain(const JsonValue& v, short* out)
{
    if (!v.IsInt()) return false;
    *out = static_cast<short>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v.GetInt()) & 0xFFFFu));
    return true;
}
inline bool ReadPlain(const JsonValue& v, double* out)
{
    if (!v.IsNumber()) return false;
    *out = v.GetDouble();
    return true;
}
inline bool ReadPlain(const JsonValue& v, bool* out)
{
    if (!v.IsBool()) return false;
    *out = v.GetBool();
    return true;
}

inline JsonValue WritePlain(const GS::UniString& v, JsonAllocator* a) { return ToJsonString(v, a); }
inline JsonValue WritePlain(int v, JsonAllocator*) { return JsonValue(v); }
inline JsonValue WritePlain(long v, JsonAllocator*) { return JsonValue(static_cast<std::int64_t>(v)); }
inline JsonValue WritePlain(short v, JsonAllocator*) { return JsonValue(static_cast<int>(v)); }
inline JsonValue WritePlain(bool v, JsonAllocator*) { return JsonValue(v); }
// A number that is not finite has no JSON form; the writer would stop there and leave a
// truncated text, so it is written as null instead.
inline JsonValue WritePlain(double v, JsonAllocator*) { return std::isfinite(v) ? JsonValue(v) : JsonValue(); }
inline JsonValue WritePlain(const API_Guid& v, JsonAllocator* a) { return ToJsonString(APIGuidToString(v), a); }

bool ReadTime(const JsonValue* object, const GS::UniString& key, int* out);
JsonValue WriteTime(int value, JsonAllocator* allocator);

template <typename T>
inline constexpr bool IsRecord = std::is_base_of_v<BaseObject, T>;

}  // namespace detail

template <typename T>
class SimpleProperty {
public:
    explicit SimpleProperty(const GS::UniString& key) : key(key) {}

    bool HasValue() const { return value.HasValue(); }
    T Get() const { return value.Get(); }
    void Set(const T& v) { value = v; }
    const GS::UniString& GetKey() const { return key; }

    void LoadFromJsonObject(const JsonValue* object)
    {
        if constexpr (std::is_same_v<T, API_Guid>) {
            const JsonValue* member = detail::FindMemberExact(object, key);
            if (member != nullptr && member->IsString()) value = APIGuidFromString(detail::ToUniString(*member));
        } else {
            const JsonValue* member = detail::FindMemberIgnoringCase(object, key);
            if (member == nullptr) return;
            if (member->IsNull()) {
                if constexpr (std::is_same_v<T, GS::UniString>) value.Clear();
                return;
            }
            if constexpr (detail::IsRecord<T>) {
                if (member->IsObject()) {
                    T record;
                    record.LoadFromJsonValue(member);
                    value = record;
                }
            } else {
                T v{};
                if (detail::ReadPlain(*member, &v)) value = v;
            }
        }
    }

    void StoreWithinJsonObject(JsonValue* object, JsonAllocator* allocator, bool includeNull) const
    {
        if (!includeNull && !value.HasValue()) return;
        JsonValue member;
        if (value.HasValue()) {
            if constexpr (detail::IsRecord<T>) {
                member.SetObject();
                value.Get().StoreWithinJsonObject(&member, allocator, includeNull);
            } else {
                member = detail::WritePlain(value.Get(), allocator);
            }
        }
        object->AddMember(detail::ToJsonString(key, allocator), member, *allocator);
    }

    // Time members: an int holding the host's time value, an ISO-8601 text in JSON.
    void LoadTimeFromJsonObject(const JsonValue* object)
    {
        static_assert(std::is_same_v<T, int>, "time members hold the host's time value in an int");
        int v = 0;
        if (detail::ReadTime(object, key, &v)) value = v;
    }

    void StoreTimeWithinJsonObject(JsonValue* object, JsonAllocator* allocator, bool includeNull) const
    {
        static_assert(std::is_same_v<T, int>, "time members hold the host's time value in an int");
        if (!includeNull && !value.HasValue()) return;
        JsonValue member;
        if (value.HasValue()) member = detail::WriteTime(value.Get(), allocator);
        object->AddMember(detail::ToJsonString(key, allocator), member, *allocator);
    }

private:
    GS::Optional<T> value;
    GS::UniString key;
};

// Marks a time member for LoadMembers/StoreMembers.
struct TimeMember {
    SimpleProperty<int>* property;
};
struct ConstTimeMember {
    const SimpleProperty<int>* property;
};
inline TimeMember AsTime(SimpleProperty<int>& p) { return {&p}; }
inline ConstTimeMember AsTime(const SimpleProperty<int>& p) { return {&p}; }

}  // namespace pemtrix::json
