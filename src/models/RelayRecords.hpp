// The add-on's answers on the relay: the registration after the relay's id, and the result of
// each later message.
#pragma once

#include "json/Members.hpp"

namespace korvelin::websockets {

class Registration : public pemtrix::json::BaseObject {
public:
    pemtrix::json::SimpleProperty<API_Guid> AppId{"AppId"};
    pemtrix::json::SimpleProperty<bool> Success{"Success"};

    // "Success" comes first on the wire, whatever the declaration order.
    void LoadFromJsonValue(const pemtrix::json::JsonValue* o) override { pemtrix::json::LoadMembers(o, Success, AppId); }
    void StoreWithinJsonObject(pemtrix::json::JsonValue* o, pemtrix::json::JsonAllocator* a, bool includeNull) const override
    {
        pemtrix::json::StoreMembers(o, a, includeNull, Success, AppId);
    }
};

class TextureResult : public pemtrix::json::BaseObject {
public:
    pemtrix::json::SimpleProperty<bool> Success{"Success"};
    pemtrix::json::SimpleProperty<GS::UniString> Message{"Message"};

    void LoadFromJsonValue(const pemtrix::json::JsonValue* o) override { pemtrix::json::LoadMembers(o, Success, Message); }
    void StoreWithinJsonObject(pemtrix::json::JsonValue* o, pemtrix::json::JsonAllocator* a, bool includeNull) const override
    {
        pemtrix::json::StoreMembers(o, a, includeNull, Success, Message);
    }
};

}  // namespace korvelin::websockets
