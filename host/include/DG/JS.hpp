// The host's script values and objects: what a page passes to the add-on's script functions,
// what they return, and the named objects of functions that a browser control offers its page.
// Script values are held through counted references (GS::Ref); they are made and read on the
// main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "GSRoot/Ref.hpp"
#include "GSRoot/UniString.hpp"

namespace DG {

// Anything a page and the add-on exchange: a plain value, a function or an object.
class JSBase {
public:
    explicit JSBase(GS::UniString name = GS::UniString()) : name(std::move(name)) {}
    virtual ~JSBase() = default;
    JSBase(const JSBase&) = delete;
    JSBase& operator=(const JSBase&) = delete;

    const GS::UniString& GetName() const { return name; }

private:
    GS::UniString name;
};

using JSRef = GS::Ref<JSBase, GS::Counter>;

// A plain script value. A default-made value is undefined.
class JSValue : public JSBase {
public:
    enum Type { UNDEFINED = 0, NULLTYPE = 1, BOOL = 2, INTEGER = 3, DOUBLE = 4, STRING = 5 };

    JSValue() = default;
    explicit JSValue(bool value) : type(BOOL), boolValue(value) {}
    explicit JSValue(Int32 value) : type(INTEGER), intValue(value) {}
    explicit JSValue(double value) : type(DOUBLE), doubleValue(value) {}
    explicit JSValue(const GS::UniString& value) : type(STRING), stringValue(value) {}
    explicit JSValue(const char* value) : JSValue(GS::UniString(value)) {}
    explicit JSValue(std::nullptr_t) : type(NULLTYPE) {}

    Type GetType() const { return type; }
    // Each getter gives its type's empty value (false, 0, empty text) for a value of another type.
    bool GetBool() const { return type == BOOL && boolValue; }
    Int32 GetInteger() const { return type == INTEGER ? intValue : 0; }
    double GetDouble() const { return type == DOUBLE ? doubleValue : 0.0; }
    GS::UniString GetString() const { return type == STRING ? stringValue : GS::UniString(); }

private:
    Type type = UNDEFINED;
    bool boolValue = false;
    Int32 intValue = 0;
    double doubleValue = 0.0;
    GS::UniString stringValue;
};

// A named function that a page can call with one argument; it returns one value.
class JSFunction : public JSBase {
public:
    using Callback = std::function<JSRef(JSRef)>;

    JSFunction(const GS::UniString& name, Callback callback) : JSBase(name), callback(std::move(callback)) {}

    // Runs the function. What the callback throws passes to the caller.
    JSRef Invoke(JSRef argument) const { return callback ? callback(std::move(argument)) : JSRef(); }

private:
    Callback callback;
};

// A named object: its items, in the order they were added.
class JSObject : public JSBase {
public:
    explicit JSObject(const GS::UniString& name) : JSBase(name) {}

    // Takes ownership of the item. An item with the name of an earlier one hides it from
    // FindItem (the later one is found), as a later property assignment would in a page.
    void AddItem(JSBase* item) { items.emplace_back(item); }

    const std::vector<JSRef>& GetItems() const { return items; }
    JSRef FindItem(const GS::UniString& name) const
    {
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            if ((*it)->GetName() == name) return *it;
        return JSRef();
    }

private:
    std::vector<JSRef> items;
};

}  // namespace DG
