// One language entry of the settings: the service and page addresses of that language, and the
// menu texts and window titles in it. Members are declared in one order and read and written in
// another (the order of the keys in the settings file); "DLG_UPDATE_mail" is never read or
// written, so it never has a value.
#pragma once

#include "json/Members.hpp"

namespace pemtrix::pluginConfig {

// Each member is a SimpleProperty<GS::UniString> built with its JSON key. The settings service
// reads code, country, language and textureUrl only after HasValue, so a missing key there means
// no match, empty text or no address.
class LanguageConfiguration : public pemtrix::json::BaseObject {
public:
    // FindEntry compares this key ignoring letter case: of two entries whose codes differ only in
    // case, such as "nl-BE" and "NL-be", the later one is never found.
    pemtrix::json::SimpleProperty<GS::UniString> code{"code"};
    // getAvailableLangues joins this with language into the list text, country first.
    pemtrix::json::SimpleProperty<GS::UniString> country{"country"};
    pemtrix::json::SimpleProperty<GS::UniString> language{"language"};
    // The page address get_PluginUiUrl returns, taken from the entry of the language stored in the
    // settings rather than the current one.
    pemtrix::json::SimpleProperty<GS::UniString> textureUrl{"textureUrl"};
    pemtrix::json::SimpleProperty<GS::UniString> servicesUrl{"servicesUrl"};
    pemtrix::json::SimpleProperty<GS::UniString> downloadUrl{"downloadUrl"};
    pemtrix::json::SimpleProperty<GS::UniString> updatesUrl{"updatesUrl"};
    pemtrix::json::SimpleProperty<GS::UniString> projectDataUrl{"projectDataUrl"};
    pemtrix::json::SimpleProperty<GS::UniString> MENU_download_textures{"MENU_download_textures"};
    pemtrix::json::SimpleProperty<GS::UniString> MENU_import{"MENU_import"};
    pemtrix::json::SimpleProperty<GS::UniString> MENU_services{"MENU_services"};
    // Read and written between MENU_about and MENU_consent, not at its place among the
    // declarations here.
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
    // The three NORESULT texts go to the file in the reverse of this order: Close, Msg, Title.
    pemtrix::json::SimpleProperty<GS::UniString> DLG_UPDATE_NORESULT_Title{"DLG_UPDATE_NORESULT_Title"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_UPDATE_NORESULT_Msg{"DLG_UPDATE_NORESULT_Msg"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_UPDATE_NORESULT_Close{"DLG_UPDATE_NORESULT_Close"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_COMPLETE_Title{"DLG_COMPLETE_Title"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_ABOUT_title{"DLG_ABOUT_title"};
    pemtrix::json::SimpleProperty<GS::UniString> DLG_ABOUT_BUTTON_close{"DLG_ABOUT_BUTTON_close"};

    // Passes all members as one pack to LoadMembers in a single call. What a key missing from o
    // leaves in a member is decided by LoadMembers.
    void LoadFromJsonValue(const pemtrix::json::JsonValue* o) override
    {
        InFileOrder(*this, [o](auto&... member) { pemtrix::json::LoadMembers(o, member...); });
    }

    // Goes through the same list, with members as const references. o, a and includeNull are
    // copied into the lambda and passed on unchanged, so StoreMembers alone decides from
    // includeNull whether members without a value are written.
    void StoreWithinJsonObject(pemtrix::json::JsonValue* o, pemtrix::json::JsonAllocator* a, bool includeNull) const override
    {
        InFileOrder(*this, [=](const auto&... member) { pemtrix::json::StoreMembers(o, a, includeNull, member...); });
    }

private:
    // Hands every member that is read and written to use, in the order of the keys in the
    // settings file; reading and writing share this one list, so they cannot disagree.
    template <class Entry, class Use>
    static void InFileOrder(Entry& e, Use&& use)
    {
        // Entry is deduced as LanguageConfiguration when loading and as const
        // LanguageConfiguration when storing, so one list gives writable members to LoadMembers
        // and read-only ones to StoreMembers. It names 36 of the 37 members. A member added to the
        // class must also be added here, at its place among the file's keys, or it is neither read
        // nor written.
        use(e.code, e.country, e.language, e.textureUrl, e.servicesUrl, e.downloadUrl, e.updatesUrl, e.projectDataUrl,
            e.MENU_download_textures, e.MENU_import, e.MENU_services, e.MENU_configuratie, e.MENU_about, e.MENU_update,
            e.MENU_consent, e.DLG_IMPORT_title, e.DLG_IMPORT_BUTTON_import, e.DLG_IMPORT_BUTTON_cancel,
            e.DLG_IMPORT_WARNING_InvalidImportUrl, e.DLG_IMPORT_PROMPT, e.DLG_CONSENT_title,
            e.DLG_CONSENT_BUTTON_accept, e.DLG_CONSENT_BUTTON_reject, e.DLG_CONSENT_prompt, e.DLG_CONSENT_linkText,
            e.DLG_CONSENT_gdprUrl, e.DLG_UPDATE_title, e.DLG_UPDATE_prompt, e.DLG_UPDATE_mailto, e.DLG_UPDATE_BUTTON,
            e.DLG_UPDATE_NORESULT_Close, e.DLG_UPDATE_NORESULT_Msg, e.DLG_UPDATE_NORESULT_Title,
            e.DLG_COMPLETE_Title, e.DLG_ABOUT_title, e.DLG_ABOUT_BUTTON_close);
    }
};

}  // namespace pemtrix::pluginConfig
