/*
 * Builds the settings service. The constructor finds the settings file, taking back a save that
 * was cut short or writing defaults from the add-on's string resources when the file is missing,
 * and parses it. It then picks the current language, with nl-BE as the fallback, and reads the
 * credential file once. After that, the getters copy values out under dataLock, and SetLanguage,
 * the only writer, rewrites the whole file. get_Instance creates the one shared service behind a
 * double-checked lock.
 */
#include "config/Srv_ConfigurationService.hpp"

#include "ACAPI/ResModule.hpp"
#include "RS/RS.hpp"
#include "config/ResourcePlaces.hpp"
#include "extensions/FolderExtensions.hpp"
#include "json/Converter.hpp"

namespace pemtrix::services {

using pemtrix::extensions::FolderExtensions;
using pemtrix::pluginConfig::LanguageConfiguration;
using pemtrix::pluginConfig::StoredConfiguration;

std::shared_ptr<ConfigurationService> ConfigurationService::instance;
std::mutex ConfigurationService::lock;

namespace {

// Item 1 of 32507 holds the default settings as JSON; item 1 of each list from 32513 through 32519
// holds one language entry, seven in all.
constexpr GSResID DefaultSettingsStrings = 32507;
constexpr GSResID FirstLanguageStrings = 32513;
constexpr GSResID LastLanguageStrings = 32519;

GS::UniString OwnResourceString(GSResID id, Int32 item) { return RSGetIndString(id, item, ACAPI_GetOwnResModule()); }

GS::UniString TextOrEmpty(const pemtrix::json::SimpleProperty<GS::UniString>& p) { return p.HasValue() ? p.Get() : GS::UniString(); }

// Standard alphabet only: '-', '_', whitespace and line breaks all fail.
bool IsBase64Unit(GS::UniChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
}

// One Base64 text and nothing else. The credential goes into an HTTP header, so anything that
// could end the header line or add another one must never pass.
bool IsBase64(const GS::UniString& text)
{
    const USize length = text.GetLength();
    // Whole four-character groups only: "QWJj" passes, "QWJ" fails. The length is then at least 4,
    // so the padding loop stays in range.
    if (length == 0 || length % 4 != 0) return false;
    USize padding = 0;
    while (padding < 2 && text[length - 1 - padding] == u'=') ++padding;
    // Only two trailing '=' are skipped; a third is checked as a character and fails, so "Q===" is
    // rejected.
    for (UIndex i = 0; i < length - padding; ++i) {
        if (!IsBase64Unit(text[i])) return false;
    }
    return true;
}

GS::Optional<GS::UniString> ReadServiceCredential()
{
    std::unique_ptr<IO::Location> location(
        FolderExtensions::GenerateLocation(IO::FileSystem::UserSettingsFolder, ConfigurationService::CredentialFilePath));
    if (location == nullptr || !FolderExtensions::FileExists(location.get())) return GS::NoValue;
    GS::UniString text = FolderExtensions::ReadFromFileReadToEnd(location.get(), CC_UTF8);
    // Drops surrounding whitespace such as a final line break, so only whitespace inside the text
    // fails the check.
    text.Trim();
    if (!IsBase64(text)) return GS::NoValue;
    return text;
}

}  // namespace

std::shared_ptr<ConfigurationService> ConfigurationService::get_Instance()
{
    // Loads and stores are atomic because the relay thread may ask for the service while the
    // main thread is still making it.
    if (std::shared_ptr<ConfigurationService> existing = std::atomic_load(&instance)) return existing;
    std::lock_guard<std::mutex> guard(lock);
    // The second check under the lock keeps two callers that both found no service from making
    // two.
    if (!std::atomic_load(&instance)) std::atomic_store(&instance, std::make_shared<ConfigurationService>());
    return std::atomic_load(&instance);
}

ConfigurationService::ConfigurationService()
{
    std::unique_ptr<IO::Location> location = getConfigurationFileLocation();
    if (location != nullptr) storedConfiguration = FolderExtensions::ReadJsonFromFile<StoredConfiguration>(location.get(), CC_UTF8);

    if (storedConfiguration.HasValue() && storedConfiguration->language.HasValue()) currentLanguage = storedConfiguration->language.Get();
    else currentLanguage = GS::UniString(FallbackLanguage);

    pluginVersion = GS::UniString("A26.") + "mac." + OwnResourceString(pemtrix::pluginConfig::AddOnStrings, pemtrix::pluginConfig::VersionItem);

    // Checked after the choice, so a stored code without an entry falls back to nl-BE while the
    // stored value stays as it was. If nl-BE has no entry either, get_LanguageConfiguration has no
    // value.
    if (FindEntry(currentLanguage.Get()) == nullptr) currentLanguage = GS::UniString(FallbackLanguage);

    // Read once: later changes to the credential file are not seen by this service.
    serviceCredential = ReadServiceCredential();
}

std::unique_ptr<IO::Location> ConfigurationService::getConfigurationFileLocation() const
{
    std::unique_ptr<IO::Location> location(FolderExtensions::GenerateLocation(IO::FileSystem::UserSettingsFolder, SettingsFilePath));
    if (location == nullptr) return location;
    // A save that ended between its moves leaves the old settings beside their place; they are
    // the user's, and the defaults must not take their place.
    FolderExtensions::RecoverInterruptedReplace(location.get());
    if (FolderExtensions::FileExists(location.get())) return location;

    // Any languages in the default settings text are replaced by the resource entries at the Set
    // below.
    StoredConfiguration defaults = pemtrix::json::Converter<StoredConfiguration>::FromString(OwnResourceString(DefaultSettingsStrings, 1), CC_UTF8);
    GS::Array<LanguageConfiguration> entries;
    for (GSResID id = FirstLanguageStrings; id <= LastLanguageStrings; ++id)
        entries.Push(pemtrix::json::Converter<LanguageConfiguration>::FromString(OwnResourceString(id, 1), CC_UTF8));
    defaults.languages.Set(entries);
    // Written beside the file and renamed: a write that fails half-way must not leave a broken
    // file, which would be read as settings without values at every later start.
    FolderExtensions::StoreJsonInFile(location.get(), defaults);
    return location;
}

// Returns a pointer into storedConfiguration. The getters call it under dataLock and copy the
// entry before they release the lock. Entries without a code never match.
const LanguageConfiguration* ConfigurationService::FindEntry(const GS::UniString& code) const
{
    if (!storedConfiguration.HasValue()) return nullptr;
    for (const LanguageConfiguration& entry : storedConfiguration->languages.Get()) {
        if (entry.code.HasValue() && entry.code.Get().IsEqual(code, GS::UniString::CaseInsensitive)) return &entry;
    }
    return nullptr;
}

GS::Optional<GS::UniString> ConfigurationService::get_StoredLanguage() const
{
    std::lock_guard<std::mutex> guard(dataLock);
    return currentLanguage;
}

void ConfigurationService::SetLanguage(const GS::UniString& code)
{
    std::lock_guard<std::mutex> guard(dataLock);
    // Changed before the location call, which may throw. With no settings loaded, the new code
    // lives only in memory.
    currentLanguage = code;
    std::unique_ptr<IO::Location> location = getConfigurationFileLocation();
    if (!storedConfiguration.HasValue()) return;
    storedConfiguration->language.Set(code);
    // Writes the whole in-memory settings, even over a file the location call may just have
    // rebuilt from the defaults. Getters that take dataLock wait until the write ends.
    if (location != nullptr) FolderExtensions::StoreJsonInFile(location.get(), storedConfiguration.Get());
}

GS::Optional<LanguageConfiguration> ConfigurationService::get_LanguageConfiguration() const
{
    std::lock_guard<std::mutex> guard(dataLock);
    const LanguageConfiguration* entry = FindEntry(currentLanguage.Get());
    if (entry == nullptr) return GS::NoValue;
    return *entry;
}

GS::Optional<GS::UniString> ConfigurationService::get_PluginUiUrl() const
{
    std::lock_guard<std::mutex> guard(dataLock);
    if (!storedConfiguration.HasValue() || !storedConfiguration->language.HasValue()) return GS::NoValue;
    const LanguageConfiguration* entry = FindEntry(storedConfiguration->language.Get());
    if (entry == nullptr || !entry->textureUrl.HasValue()) return GS::NoValue;
    return entry->textureUrl.Get();
}

GS::Optional<GS::UniString> ConfigurationService::getRelayUrl() const
{
    std::lock_guard<std::mutex> guard(dataLock);
    if (!storedConfiguration.HasValue() || !storedConfiguration->relayUrl.HasValue()) return GS::NoValue;
    return storedConfiguration->relayUrl.Get();
}

GS::Optional<GS::UniString> ConfigurationService::getWebsocketUrl() const
{
    std::lock_guard<std::mutex> guard(dataLock);
    if (!storedConfiguration.HasValue() || !storedConfiguration->websocketUrl.HasValue()) return GS::NoValue;
    return storedConfiguration->websocketUrl.Get();
}

// Set only in the constructor, as serviceCredential is, so neither getter takes the lock.
GS::UniString ConfigurationService::get_PluginVersion() const
{
    return pluginVersion;
}

GS::Array<GS::Pair<GS::UniString, GS::UniString>> ConfigurationService::getAvailableLangues() const
{
    std::lock_guard<std::mutex> guard(dataLock);
    GS::Array<GS::Pair<GS::UniString, GS::UniString>> result;
    if (!storedConfiguration.HasValue()) return result;
    for (const LanguageConfiguration& entry : storedConfiguration->languages.Get())
        result.Push({TextOrEmpty(entry.code), TextOrEmpty(entry.country) + " - " + TextOrEmpty(entry.language)});
    return result;
}

GS::Optional<GS::UniString> ConfigurationService::get_ServiceCredential() const
{
    return serviceCredential;
}

}  // namespace pemtrix::services
