// The result message of a texture import, as the import result page reads it.
#pragma once

#include "json/Members.hpp"

namespace pemtrix::models {

class Message : public pemtrix::json::BaseObject {
public:
    pemtrix::json::SimpleProperty<GS::UniString> message{"message"};
    pemtrix::json::SimpleProperty<bool> isError{"isError"};
    pemtrix::json::SimpleProperty<GS::UniString> msgType{"msgType"};

    void LoadFromJsonValue(const pemtrix::json::JsonValue* o) override { pemtrix::json::LoadMembers(o, message, isError, msgType); }
    void StoreWithinJsonObject(pemtrix::json::JsonValue* o, pemtrix::json::JsonAllocator* a, bool includeNull) const override
    {
        pemtrix::json::StoreMembers(o, a, includeNull, message, isError, msgType);
    }
};

}  // namespace pemtrix::models
