// The keys of a language entry of the settings, in the order the settings file holds them.
#pragma once

namespace testsupport {

inline const char* const kEntryKeysInFileOrder[] = {
    "code", "country", "language", "textureUrl", "servicesUrl", "downloadUrl", "updatesUrl", "projectDataUrl",
    "MENU_download_textures", "MENU_import", "MENU_services", "MENU_configuratie", "MENU_about", "MENU_update",
    "MENU_consent", "DLG_IMPORT_title", "DLG_IMPORT_BUTTON_import", "DLG_IMPORT_BUTTON_cancel",
    "DLG_IMPORT_WARNING_InvalidImportUrl", "DLG_IMPORT_PROMPT", "DLG_CONSENT_title", "DLG_CONSENT_BUTTON_accept",
    "DLG_CONSENT_BUTTON_reject", "DLG_CONSENT_prompt", "DLG_CONSENT_linkText", "DLG_CONSENT_gdprUrl",
    "DLG_UPDATE_title", "DLG_UPDATE_prompt", "DLG_UPDATE_mailto", "DLG_UPDATE_BUTTON", "DLG_UPDATE_NORESULT_Close",
    "DLG_UPDATE_NORESULT_Msg", "DLG_UPDATE_NORESULT_Title", "DLG_COMPLETE_Title", "DLG_ABOUT_title",
    "DLG_ABOUT_BUTTON_close",
};

}  // namespace testsupport
