// ArrayProperty<T>: an ordered array of records (or of texts) and its JSON key. The array is
// taken only when a member of exactly the key's name holds an array; then every member whose
// name matches the key in any letter case contributes its elements, in document order.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>

#include "GSRoot/Array.hpp"
#include "GSRoot/UniString.hpp"
#include "json/BaseObject.hpp"
#include "json/JsonText.hpp"

namespace pemtrix::json {

template <typename T>
class ArrayProperty {
public:
    using Factory = std::function<T(const JsonValue*)>;

    explicit ArrayProperty(const GS::UniString& key) : key(key) {}
    ArrayProperty(const ArrayProperty&) = default;
    ArrayProperty& operator=(const ArrayProperty&) = default;
    ~ArrayProperty() = default;

    const GS::Array<T>& Get() const { return items; }
    GS::Array<T>& GetByRef() { return items; }
    void Set(const GS::Array<T>& newItems) { items = newItems; }
    const GS::UniString& GetKey() const { return key; }

    // The first item for which the predicate holds, as a new copy the caller deletes; or null.
    T* Find(const std::function<bool(const T*)>& predicate) const
    {
        for (const T& item : items) {
            const T copy = item;
            if (predicate(&copy)) return new T(item);
        }
        return nullptr;
    }

    virtual void LoadFromJsonObject(const JsonValue* object)
    {
        Load(object, [](const JsonValue* element, GS::Array<T>* out) {
            if (element->IsNull()) return;
            if constexpr (std::is_same_v<T, GS::UniString>) {
                if (element->IsString()) out->Push(detail::ToUniString(*element));
            } else {
                T record;
                if (element->IsObject()) record.LoadFromJsonValue(element);
                out->Push(record);
            }
        });
    }

    virtual void LoadFromJsonObject(const JsonValue* object, Factory factory)
    {
        Load(object, [&factory](const JsonValue* element, GS::Array<T>* out) {
            if (!element->IsNull()) out->Push(factory(element));
        });
    }

    virtual void StoreWithinJsonObject(JsonValue* object, JsonAllocator* allocator, bool includeNull) const
    {
        if (!includeNull && items.IsEmpty()) return;
        JsonValue array(rapidjson::kArrayType);
        for (const T& item : items) {
            if constexpr (std::is_same_v<T, GS::UniString>) {
                array.PushBack(detail::ToJsonString(item, allocator), *allocator);
            } else {
                JsonValue element(rapidjson::kObjectType);
                item.StoreWithinJsonObject(&element, allocator, includeNull);
                array.PushBack(element, *allocator);
            }
        }
        object->AddMember(detail::ToJsonString(key, allocator), array, *allocator);
    }

private:
    template <typename AddElement>
    void Load(const JsonValue* object, AddElement addElement)
    {
        const JsonValue* first = detail::FindMemberExact(object, key);
        if (first == nullptr || !first->IsArray()) return;
        items.Clear();
        for (auto it = object->MemberBegin(); it != object->MemberEnd(); ++it) {
            if (!it->value.IsArray() || !detail::NameEqualsIgnoringCase(it->name, key)) continue;
            for (const auto& element : it->value.GetArray()) addElement(&element, &items);
        }
    }

    GS::Array<T> items;
    GS::UniString key;
};

}  // namespace pemtrix::json
