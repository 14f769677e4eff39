// The base of every JSON record: a record loads itself from a JSON object and stores itself
// into one by asking each of its properties in turn, in its own fixed order.
#pragma once

#include "json/JsonTypes.hpp"

namespace pemtrix::json {

class BaseObject {
public:
    virtual void LoadFromJsonValue(const JsonValue* object) = 0;
    virtual void StoreWithinJsonObject(JsonValue* object, JsonAllocator* allocator, bool includeNull) const = 0;

protected:
    BaseObject() = default;
    // Records are values: the base has nothing of its own to copy.
    BaseObject(const BaseObject&) {}
    BaseObject& operator=(const BaseObject&) { return *this; }
    // Records are never deleted through the base, so the destructor need not be virtual.
    ~BaseObject() = default;
};

}  // namespace pemtrix::json
