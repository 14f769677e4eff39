#include "config/StoredConfiguration.hpp"

#include <gtest/gtest.h>

#include "json/Converter.hpp"

namespace {

using pemtrix::json::Converter;
using pemtrix::pluginConfig::LanguageConfiguration;
using pemtrix::pluginConfig::StoredConfiguration;

// The keys of a language entry in the order the settings file holds them.
const char* const kEntryKeysInFileOrder[] = {
    "code", "country", "language", "textureUrl", "servicesUrl", "downloadUrl", "updatesUrl", "projectDataUrl",
    "MENU_download_textures", "MENU_import", "MENU_services", "MENU_configuratie", "MENU_about", "MENU_update",
    "MENU_consent", "DLG_IMPORT_title", "DLG_IMPORT_BUTTON_import", "DLG_IMPORT_BUTTON_cancel",
    "DLG_IMPORT_WARNING_InvalidImportUrl", "DLG_IMPORT_PROMPT", "DLG_CONSENT_title", "DLG_CONSENT_BUTTON_accept",
    "DLG_CONSENT_BUTTON_reject", "DLG_CONSENT_prompt", "DLG_CONSENT_linkText", "DLG_CONSENT_gdprUrl",
    "DLG_UPDATE_title", "DLG_UPDATE_prompt", "DLG_UPDATE_mailto", "DLG_UPDATE_BUTTON", "DLG_UPDATE_NORESULT_Close",
    "DLG_UPDATE_NORESULT_Msg", "DLG_UPDATE_NORESULT_Title", "DLG_COMPLETE_Title", "DLG_ABOUT_title",
    "DLG_ABOUT_BUTTON_close",
};

std::string EntryJson(const std::vector<std::string>& keys)
{
    std::string json = "{";
    for (const std::string& key : keys) json += (json.size() > 1 ? "," : "") + ("\"" + key + "\":\"v-" + key + "\"");
    return json + "}";
}

TEST(SettingsRecordsTest, EntryIsWrittenInFileOrderWithoutTheMailMember)
{
    // Read from a text that holds every key, the never-read one included, in reverse order.
    std::vector<std::string> keys(std::rbegin(kEntryKeysInFileOrder), std::rend(kEntryKeysInFileOrder));
    keys.insert(keys.begin() + 5, "DLG_UPDATE_mail");
    const LanguageConfiguration entry = Converter<LanguageConfiguration>::FromString(EntryJson(keys).c_str());

    EXPECT_FALSE(entry.DLG_UPDATE_mail.HasValue());
    const std::vector<std::string> fileOrder(std::begin(kEntryKeysInFileOrder), std::end(kEntryKeysInFileOrder));
    EXPECT_EQ(Converter<LanguageConfiguration>::ToString(entry, true).ToUtf8(), EntryJson(fileOrder));

    // A value set in memory is not written either.
    LanguageConfiguration withMail = entry;
    withMail.DLG_UPDATE_mail.Set("someone@example.com");
    EXPECT_EQ(Converter<LanguageConfiguration>::ToString(withMail, true).ToUtf8(), EntryJson(fileOrder));
    EXPECT_EQ(Converter<LanguageConfiguration>::ToString(LanguageConfiguration(), true).ToUtf8(), "{}");
}

TEST(SettingsRecordsTest, SettingsKeepTheirOrderAndPortsAndCopyWhole)
{
    const char* const text =
        "{\"languages\":[{\"code\":\"b\"},{\"code\":\"a\"}],\"websocketUrl\":\"relay.example.com\",\"maxport\":9,"
        "\"minport\":8,\"unknown\":1,\"relayUrl\":\"https://relay.example.com/\",\"language\":\"a\"}";
    const StoredConfiguration read = Converter<StoredConfiguration>::FromString(text);
    const std::string expected =
        "{\"language\":\"a\",\"minport\":8,\"maxport\":9,\"relayUrl\":\"https://relay.example.com/\","
        "\"websocketUrl\":\"relay.example.com\",\"languages\":[{\"code\":\"b\"},{\"code\":\"a\"}]}";
    EXPECT_EQ(Converter<StoredConfiguration>::ToString(read, true).ToUtf8(), expected);

    StoredConfiguration copy = read;
    copy.language.Set("b");
    copy.languages.GetByRef()[0].code.Set("changed");
    EXPECT_EQ(Converter<StoredConfiguration>::ToString(read, true).ToUtf8(), expected);

    StoredConfiguration assigned;
    assigned = read;
    EXPECT_EQ(Converter<StoredConfiguration>::ToString(assigned, true).ToUtf8(), expected);

    // An empty language list is left out rather than written as [].
    StoredConfiguration empty;
    empty.language.Set("nl-BE");
    EXPECT_EQ(Converter<StoredConfiguration>::ToString(empty, true).ToUtf8(), "{\"language\":\"nl-BE\"}");
}

}  // namespace
