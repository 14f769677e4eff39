// The add-on's settings service: reads the settings file once (writing it first from the
// defaults in the add-on's resources when it is missing), chooses the current language, and
// hands out copies of the current language entry, the relay addresses, the version text and the
// service credential. The only change it makes is the current language, which it writes back.
#pragma once

#include <memory>
#include <mutex>

#include "GSRoot/GSRoot.hpp"
#include "InputOutput/InputOutput.hpp"
#include "config/StoredConfiguration.hpp"

namespace pemtrix::services {

class ConfigurationService {
public:
    // Where the settings live, below the host's special folder 9. The credential file is only
    // ever read: the add-on never writes, logs or shows the credential.
    static constexpr const char* SettingsFilePath = "Korvelin/Archicad/settingsv11.json";
    static constexpr const char* CredentialFilePath = "Korvelin/Archicad/service-credential.txt";
    static constexpr const char* FallbackLanguage = "nl-BE";

    // The add-on's one service, made on the first call. A failure to make it (a settings
    // folder that cannot be made: GS::GSException "Failed to ensure directory <name>") leaves
    // none, so the next call tries again.
    static std::shared_ptr<ConfigurationService> get_Instance();

    // Reads the settings as get_Instance does. The add-on uses get_Instance; tools and tests
    // that need a service of their own make one directly.
    ConfigurationService();
    ConfigurationService(const ConfigurationService&) = delete;
    ConfigurationService& operator=(const ConfigurationService&) = delete;

    // The current language code; always has a value.
    GS::Optional<GS::UniString> get_StoredLanguage() const;

    // Makes `code` the current language, unchecked, and writes it into the settings file. A
    // code without an entry is accepted: get_LanguageConfiguration then has no value. Throws
    // GS::GSException when the settings folder cannot be made; the language has changed then,
    // the file has not. A failed write is not reported and leaves the old file whole.
    void SetLanguage(const GS::UniString& code);

    // A copy of the current language's entry (its "code" matched ignoring letter case, the first
    // match in file order), or no value.
    GS::Optional<pemtrix::pluginConfig::LanguageConfiguration> get_LanguageConfiguration() const;

    // "textureUrl" of the entry of the language stored in the settings, which differs from the
    // current language only when the stored one names no entry: then there is no value.
    GS::Optional<GS::UniString> get_PluginUiUrl() const;
    GS::Optional<GS::UniString> getRelayUrl() const;
    GS::Optional<GS::UniString> getWebsocketUrl() const;

    // "A26.mac." followed by the add-on's version string.
    GS::UniString get_PluginVersion() const;

    // Each stored entry's code, and its country and language joined by " - ", in file order; a
    // missing text counts as empty.
    GS::Array<GS::Pair<GS::UniString, GS::UniString>> getAvailableLangues() const;

    // The Base64 text of the HTTP Basic credential of the update and project-data services, as
    // read at creation from the credential file; no value when there is no such file or its
    // content is not one Base64 text. Callers put it only into the Authorization header.
    GS::Optional<GS::UniString> get_ServiceCredential() const;

    // The settings file's location, with the defaults written into a new file when there is
    // none; null when the host has no special folder 9. Throws GS::GSException when a folder on
    // the way cannot be made. An existing file is never changed here. A missing file whose old
    // copy a save cut short left beside it is first taken back from that copy, and whatever such
    // saves left beside the file is removed (FolderExtensions::RecoverInterruptedReplace).
    std::unique_ptr<IO::Location> getConfigurationFileLocation() const;

private:
    const pemtrix::pluginConfig::LanguageConfiguration* FindEntry(const GS::UniString& code) const;

    // Guards the settings and the current language: the relay thread reads them while the main
    // thread may change the language.
    mutable std::mutex dataLock;
    GS::Optional<pemtrix::pluginConfig::StoredConfiguration> storedConfiguration;
    GS::Optional<GS::UniString> currentLanguage;
    GS::UniString pluginVersion;
    GS::Optional<GS::UniString> serviceCredential;

    static std::shared_ptr<ConfigurationService> instance;
    static std::mutex lock;
};

}  // namespace pemtrix::services
