// One language entry of the settings: the service and page addresses of that language, and the
// menu texts and window titles in it. Members are declared in one order and read and written in
// another (the order of the keys in the settings file); "DLG_UPDATE_mail" is never read or
// written, so it never has a value.
#pragma once

#include "json/Members.hpp"

namespace pemtrix::pluginConfig {

class LanguageConfiguration : public pemtrix::json::BaseObject {
public:
    pemtrix::json::SimpleProperty<GS::UniString> code{"code"};
    pemtrix::json::SimpleProperty<GS::UniString> country{"country"};
    pemtrix::json::SimpleProperty<GS::UniString> language{"language"};
    pemtrix::json::SimpleProperty<GS::UniString> textureUrl{"textureUrl"};
    pemtrix::json::SimpleProperty<GS::UniString> servicesUrl{"servicesUrl"};
    pemtrix::json::SimpleProperty<GS::UniString> downloadUrl{"downloadUrl"};
    pemtrix::json::SimpleProperty<GS::UniString> updatesUrl{"updatesUrl"};
    pemtrix::json::SimpleProperty<GS::UniString> projectDataUrl{"projectDataUrl"};
    pemtrix::json::SimpleProperty<GS::UniString> MENU_download_textures{"MENU_download_textures"};
    pemtrix::json::SimpleProperty<GS::UniString> MENU_import{"MENU_import"};
    pemtrix::json::SimpleProperty<GS::UniString> MENU_services{"MENU_services"};
    pemtrix::json::SimpleProperty<GS::UniString> MENU_update{"MENU_update"};
    pemtrix::json::SimpleProperty<GS::UniString> MENU_configuratie{"MENU_configuratie"};
    pemtrix::json::SimpleProperty<GS::UniString> MENU_about{"MENU_about"};
    pemtrix::json::SimpleProperty<GS::UniString> MENU_consent{"MENU_consent"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_IMPORT_title{"DLG_IMPORT_title"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_IMPORT_BUTTON_import{"DLG_IMPORT_BUTTON_import"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_IMPORT_BUTTON_cancel{"DLG_IMPORT_BUTTON_cancel"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_IMPORT_WARNING_InvalidImportUrl{"DLG_IMPORT_WARNING_InvalidImportUrl"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_IMPORT_PROMPT{"DLG_IMPORT_PROMPT"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_CONSENT_title{"DLG_CONSENT_title"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_CONSENT_BUTTON_accept{"DLG_CONSENT_BUTTON_accept"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_CONSENT_BUTTON_reject{"DLG_CONSENT_BUTTON_reject"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_CONSENT_prompt{"DLG_CONSENT_prompt"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_CONSENT_linkText{"DLG_CONSENT_linkText"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_CONSENT_gdprUrl{"DLG_CONSENT_gdprUrl"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_UPDATE_title{"DLG_UPDATE_title"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_UPDATE_prompt{"DLG_UPDATE_prompt"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_UPDATE_mailto{"DLG_UPDATE_mailto"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_UPDATE_BUTTON{"DLG_UPDATE_BUTTON"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_UPDATE_mail{"DLG_UPDATE_mail"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_UPDATE_NORESULT_Title{"DLG_UPDATE_NORESULT_Title"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_UPDATE_NORESULT_Msg{"DLG_UPDATE_NORESULT_Msg"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_UPDATE_NORESULT_Close{"DLG_UPDATE_NORESULT_Close"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_COMPLETE_Title{"DLG_COMPLETE_Title"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_ABOUT_title{"DLG_ABOUT_title"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_ABOUT_BUTTON_close{"DLG_ABOUT_BUTTON_close"};

    void LoadFromJsonValue(const pemtrix::json::JsonValue* o) override
    {
        pemtrix::json::LoadMembers(o,
            code, country, language, textureUrl, servicesUrl, downloadUrl, updatesUrl, projectDataUrl,
            MENU_download_textures, MENU_import, MENU_services, MENU_configuratie, MENU_about, MENU_update,
            MENU_consent, DLG_IMPORT_title, DLG_IMPORT_BUTTON_import, DLG_IMPORT_BUTTON_cancel,
            DLG_IMPORT_WARNING_InvalidImportUrl, DLG_IMPORT_PROMPT, DLG_CONSENT_title,
            DLG_CONSENT_BUTTON_accept, DLG_CONSENT_BUTTON_reject, DLG_CONSENT_prompt, DLG_CONSENT_linkText,
            DLG_CONSENT_gdprUrl, DLG_UPDATE_title, DLG_UPDATE_prompt, DLG_UPDATE_mailto, DLG_UPDATE_BUTTON,
            DLG_UPDATE_NORESULT_Close, DLG_UPDATE_NORESULT_Msg, DLG_UPDATE_NORESULT_Title,
            DLG_COMPLETE_Title, DLG_ABOUT_title, DLG_ABOUT_BUTTON_close);
    }

    void StoreWithinJsonObject(pemtrix::json::JsonValue* o, pemtrix::json::JsonAllocator* a, bool includeNull) const override
    {
        pemtrix::json::StoreMembers(o, a, includeNull,
            code, country, language, textureUrl, servicesUrl, downloadUrl, updatesUrl, projectDataUrl,
            MENU_download_textures, MENU_import, MENU_services, MENU_configuratie, MENU_about, MENU_update,
            MENU_consent, DLG_IMPORT_title, DLG_IMPORT_BUTTON_import, DLG_IMPORT_BUTTON_cancel,
            DLG_IMPORT_WARNING_InvalidImportUrl, DLG_IMPORT_PROMPT, DLG_CONSENT_title,
            DLG_CONSENT_BUTTON_accept, DLG_CONSENT_BUTTON_reject, DLG_CONSENT_prompt, DLG_CONSENT_linkText,
            DLG_CONSENT_gdprUrl, DLG_UPDATE_title, DLG_UPDATE_prompt, DLG_UPDATE_mailto, DLG_UPDATE_BUTTON,
            DLG_UPDATE_NORESULT_Close, DLG_UPDATE_NORESULT_Msg, DLG_UPDATE_NORESULT_Title,
            DLG_COMPLETE_Title, DLG_ABOUT_title, DLG_ABOUT_BUTTON_close);
    }
};

}  // namespace pemtrix::pluginConfig
