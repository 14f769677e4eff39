// The settings file's record: the chosen language, the relay's addresses and the language
// entries. "minport" and "maxport" are kept only so that they survive a rewrite of the file.
#pragma once

#include "config/LanguageConfiguration.hpp"
#include "json/Members.hpp"

namespace pemtrix::pluginConfig {

class StoredConfiguration : public pemtrix::json::BaseObject {
public:
    pemtrix::json::SimpleProperty<GS::UniString> language{"language"};
    pemtrix::json::SimpleProperty<int> minport{"minport"};
    pemtrix::json::SimpleProperty<int> maxport{"maxport"};
    pemtrix::json::SimpleProperty<GS::UniString> relayUrl{"relayUrl"};
    pemtrix::json::SimpleProperty<GS::UniString> websocketUrl{"websocketUrl"};
    pemtrix::json::ArrayProperty<LanguageConfiguration> languages{"languages"};

    void LoadFromJsonValue(const pemtrix::json::JsonValue* o) override
    {
        pemtrix::json::LoadMembers(o, language, minport, maxport, relayUrl, websocketUrl, languages);
    }

    void StoreWithinJsonObject(pemtrix::json::JsonValue* o, pemtrix::json::JsonAllocator* a, bool includeNull) const override
    {
        pemtrix::json::StoreMembers(o, a, includeNull, language, minport, maxport, relayUrl, websocketUrl, languages);
    }
};

}  // namespace pemtrix::pluginConfig
