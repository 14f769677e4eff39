// The add-on's own resource file holds what the code reads from it: a translator's edit that
// breaks a language entry or drops a menu must fail here, not at a user's first start.
#include "config/Srv_ConfigurationService.hpp"

#include <gtest/gtest.h>

#include "support/EntryKeys.hpp"
#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "RS/RS.hpp"
#include "common/TempDir.hpp"
#include "hostsim/Folders.hpp"
#include "hostsim/Resources.hpp"
#include "json/Converter.hpp"

namespace {

namespace fs = std::filesystem;
using pemtrix::json::Converter;
using pemtrix::pluginConfig::LanguageConfiguration;
using pemtrix::pluginConfig::StoredConfiguration;
using pemtrix::services::ConfigurationService;

// The keys every language entry must carry, gathered into a set so the check below ignores the
// order in the file; a name repeated in the shared list collapses into one member here.
const std::set<std::string> kEntryKeys(std::begin(testsupport::kEntryKeysInFileOrder), std::end(testsupport::kEntryKeysInFileOrder));

// Addresses in the shipped file are placeholders on the reserved example domain.
bool OnExampleDomain(const GS::UniString& address)
{
    // Only the host part is compared, so another host named in a path or query does not count; the
    // leading dot in the suffix lets "relay.example.com" pass while a host that merely ends in
    // "example.com" without the dot is refused.
    const GS::UniString host = IO::URI::URI(address).GetHost();
    return host == "example.com" || host.EndsWith(".example.com");
}

// Each test loads the add-on's own resource file through the scope; it is declared before module
// because members are initialised in declaration order, and module is taken from the loaded scope.
class AddOnResourcesTest : public ::testing::Test {
protected:
    hostsim::OwnResourcesScope resources{TB_ADDON_RESOURCE_FILE};
    GSResModule module = resources.Module();
};

TEST_F(AddOnResourcesTest, NameVersionAndDefaultSettings)
{
    // Both strings of resource 32000 must be present; string 2 is what the version check at first
    // start appends after the "A26.mac." prefix.
    EXPECT_FALSE(RSGetIndString(32000, 1, module).IsEmpty());
    EXPECT_FALSE(RSGetIndString(32000, 2, module).IsEmpty());

    // The ASSERTs stop the test before Get() is called on a value that is absent.
    const StoredConfiguration defaults = Converter<StoredConfiguration>::FromString(RSGetIndString(32507, 1, module), CC_UTF8);
    ASSERT_TRUE(defaults.language.HasValue());
    ASSERT_TRUE(defaults.relayUrl.HasValue());
    ASSERT_TRUE(defaults.websocketUrl.HasValue());
    EXPECT_TRUE(OnExampleDomain(defaults.relayUrl.Get())) << defaults.relayUrl.Get().ToUtf8();
    EXPECT_TRUE(defaults.websocketUrl.Get().EndsWith(".example.com")) << defaults.websocketUrl.Get().ToUtf8();
    EXPECT_TRUE(defaults.relayUrl.Get().EndsWith("/")) << "the relay id is appended to it";
}

TEST_F(AddOnResourcesTest, SevenCompleteLanguageEntries)
{
    const char* const codes[] = {"nl-BE", "fr-BE", "nl-NL", "fr-FR", "de-DE", "en-GB", "en-US"};
    // The seven ids map to codes by offset: id 32515 is checked against codes[2], "nl-NL", and id
    // 32519 against codes[6], "en-US".
    for (GSResID id = 32513; id <= 32519; ++id) {
        const std::string text = RSGetIndString(id, 1, module).ToUtf8();
        rapidjson::Document document;
        document.Parse(text.c_str());
        ASSERT_FALSE(document.HasParseError()) << "entry " << id << " is not JSON";
        ASSERT_TRUE(document.IsObject()) << id;

        std::set<std::string> keys;
        for (const auto& member : document.GetObject()) {
            // insert reports a repeated name, which the set comparison below would hide because a
            // repeat still yields the same set.
            EXPECT_TRUE(keys.insert(member.name.GetString()).second) << id << " repeats " << member.name.GetString();
            EXPECT_TRUE(member.value.IsString() && member.value.GetStringLength() > 0) << id << " " << member.name.GetString();
        }
        // Set equality catches a missing key and an unknown one alike.
        EXPECT_EQ(keys, kEntryKeys) << id;

        const LanguageConfiguration entry = Converter<LanguageConfiguration>::FromString(text.c_str());
        EXPECT_EQ(entry.code.Get(), codes[id - 32513]);
        // All six addresses of the entry must be https on the example domain; GetKey names the
        // failing member in the message.
        for (const auto* address : {&entry.textureUrl, &entry.servicesUrl, &entry.downloadUrl, &entry.updatesUrl,
                                    &entry.projectDataUrl, &entry.DLG_CONSENT_gdprUrl}) {
            EXPECT_TRUE(address->Get().BeginsWith("https://") && OnExampleDomain(address->Get()))
                << id << " " << address->GetKey().ToUtf8() << " " << address->Get().ToUtf8();
        }
        // "&download=" is appended to the generator's address, so it must already have a query.
        EXPECT_TRUE(entry.textureUrl.Get().Contains("?")) << id;
        EXPECT_FALSE(entry.servicesUrl.Get().Contains("?")) << id << ": \"?download=\" is appended to it";
    }
}

TEST_F(AddOnResourcesTest, MenusPromptsAndWindows)
{
    // Menus and prompts are paired by index; both arrays hold six ids, which the loop bound must
    // match.
    const GSResID menus[] = {32501, 32502, 32503, 32504, 32505, 32512};
    const GSResID prompts[] = {32527, 32528, 32529, 32530, 32531, 32533};
    for (int i = 0; i < 6; ++i) {
        // Each menu must have exactly one item and each prompt exactly one string at index 1.
        auto menu = hostsim::GetMenuStrings(module, menus[i]);
        ASSERT_TRUE(menu) << menus[i];
        EXPECT_EQ(menu->items.size(), 1u) << menus[i];
        auto prompt = hostsim::GetPromptStrings(module, prompts[i]);
        ASSERT_TRUE(prompt) << prompts[i];
        EXPECT_EQ(prompt->count(1), 1u) << prompts[i];
    }

    using hostsim::WindowItem;
    using hostsim::WindowLayout;
    // The dialog must be modal with the browser as its first item and a button as its second; the
    // ASSERT_GE guards the indexing.
    auto dialog = hostsim::GetWindowLayout(module, 32523);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->kind, WindowLayout::Kind::ModalDialog);
    ASSERT_GE(dialog->items.size(), 2u);
    EXPECT_EQ(dialog->items[0].kind, WindowItem::Kind::Browser);
    EXPECT_EQ(dialog->items[1].kind, WindowItem::Kind::Button);

    auto palette = hostsim::GetWindowLayout(module, 32524);
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->kind, WindowLayout::Kind::Palette);
    ASSERT_GE(palette->items.size(), 1u);
    EXPECT_EQ(palette->items[0].kind, WindowItem::Kind::Browser);
}

// Runs the service once against the shipped resources to show that its defaults and language
// entries work together at a first start.
TEST_F(AddOnResourcesTest, FirstStartWithTheShippedResources)
{
    tbtools::TempDir dir;
    // Points special folder 9 at the temporary directory so the settings are written there; it is
    // reset at the end so later tests do not write into a folder that is gone.
    hostsim::SetSpecialFolder(9, dir.path());
    {
        // The inner scope ends the service and the file stream before the folder setting is reset.
        ConfigurationService service;
        const StoredConfiguration defaults = Converter<StoredConfiguration>::FromString(RSGetIndString(32507, 1, module), CC_UTF8);
        EXPECT_EQ(service.get_StoredLanguage().Get(), defaults.language.Get()) << "the default language has an entry";
        // The version is the prefix followed by string 2 of resource 32000, so "4.5" there gives
        // "A26.mac.4.5".
        EXPECT_EQ(service.get_PluginVersion(), "A26.mac." + RSGetIndString(32000, 2, module));
        EXPECT_EQ(service.getAvailableLangues().GetSize(), 7u);
        // Index 1 is the second entry, fr-BE, shown as country, " - ", language; the escaped bytes
        // are UTF-8 for the "ç".
        EXPECT_EQ(service.getAvailableLangues()[1].second.ToUtf8(), "Belgique - Fran\xC3\xA7" "ais");

        // Stored compactly: the pretty layout of the resource file does not reach the settings.
        std::ifstream in(dir.path() / "Korvelin" / "Archicad" / "settingsv11.json", std::ios::binary);
        // An empty string results if the file could not be opened, which then fails the prefix
        // check.
        const std::string file(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(file.find('\n'), std::string::npos);
        // rfind from position 0 matches only at the very start, so this is a prefix test: language
        // must be the first member written.
        EXPECT_EQ(file.rfind("{\"language\":\"", 0), 0u) << file.substr(0, 40);
    }
    hostsim::SetSpecialFolder(9, {});
}

}  // namespace
