// The records of the web pages' script calls: the size a page asks for, and the answer to its
// update query.
#pragma once

#include "json/Members.hpp"

namespace pemtrix::browserCallbacks::model {

// The size a page asks for, read from its call's "x" and "y"; each side is held as a short, so a
// value above 32767 cannot be represented here.
class ResizeRequest : private pemtrix::json::BaseObject {
public:
    pemtrix::json::SimpleProperty<short> x{"x"};
    pemtrix::json::SimpleProperty<short> y{"y"};

    void LoadFromJsonValue(const pemtrix::json::JsonValue* o) override { pemtrix::json::LoadMembers(o, x, y); }
    void StoreWithinJsonObject(pemtrix::json::JsonValue* o, pemtrix::json::JsonAllocator* a, bool includeNull) const override
    {
        pemtrix::json::StoreMembers(o, a, includeNull, x, y);
    }
};

// The answer to a page's update query: a flag stored under "hasProducts" and the list of strings
// stored under "productsToReport".
class UpdateResult : private pemtrix::json::BaseObject {
public:
    pemtrix::json::SimpleProperty<bool> hasProducts{"hasProducts"};
    pemtrix::json::ArrayProperty<GS::UniString> productsToReport{"productsToReport"};

    void LoadFromJsonValue(const pemtrix::json::JsonValue* o) override { pemtrix::json::LoadMembers(o, hasProducts, productsToReport); }
    void StoreWithinJsonObject(pemtrix::json::JsonValue* o, pemtrix::json::JsonAllocator* a, bool includeNull) const override
    {
        pemtrix::json::StoreMembers(o, a, includeNull, hasProducts, productsToReport);
    }
};

}  // namespace pemtrix::browserCallbacks::model
