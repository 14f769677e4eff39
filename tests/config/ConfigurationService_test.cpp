/*
 * Checks how the configuration service writes its defaults from the add-on resources on a first
 * start, reads the stored language and its entry back, and rewrites the settings in its own member
 * order on SetLanguage. Further tests require the settings file to stay whole when writes, moves
 * or folder creation fail, or when the process stops at any host call, and the credential to be
 * read only from its own file. Each test runs with special folder 9 pointed at a fresh temporary
 * directory and the small resources below loaded; the fixture undoes both afterwards. Host
 * failures are injected by call name and skip count through the fault scope.
 */
#include "config/Srv_ConfigurationService.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "common/TempDir.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/Folders.hpp"
#include "hostsim/Resources.hpp"

namespace {

namespace fs = std::filesystem;
using pemtrix::services::ConfigurationService;

// Small resources that show the default-writing rules: the defaults carry a "languages" list
// that the seven entries replace, one entry does not parse, and one has the member that is never
// written.
const char* const kResources = R"([strings 32000]
1 = Test add-on
2 = 9.8.7
[strings 32507]
1 = {"language":"fr-BE","minport":1,"maxport":2,"relayUrl":"https://relay.example.com/r/","websocketUrl":"relay.example.com","languages":[{"code":"zz"}]}
[strings 32513]
1 = {"DLG_UPDATE_mail":"m@example.com","textureUrl":"https://gen.example.com/nl?s=1","code":"nl-BE","country":"België","language":"Nederlands"}
[strings 32514]
1 = {"code":"fr-BE","country":"Belgique","language":"Français","textureUrl":"https://gen.example.com/fr?s=1"}
[strings 32515]
1 = not json
[strings 32516]
1 = {"code":"de-DE"}
[strings 32517]
1 = {"code":"en-GB"}
[strings 32518]
1 = {"code":"en-US"}
[strings 32519]
1 = {"code":"nl-NL"}
)";

// The exact bytes a first start must write: the defaults of resource 32507 with "languages"
// replaced by the seven entries in id order, members reordered to code, country, language,
// textureUrl; the unparsable 32515 becomes {} in third place and the DLG_UPDATE_mail of 32513 is
// dropped.
const char* const kDefaultsFile =
    "{\"language\":\"fr-BE\",\"minport\":1,\"maxport\":2,\"relayUrl\":\"https://relay.example.com/r/\","
    "\"websocketUrl\":\"relay.example.com\",\"languages\":["
    "{\"code\":\"nl-BE\",\"country\":\"Belgi\xC3\xAB\",\"language\":\"Nederlands\",\"textureUrl\":\"https://gen.example.com/nl?s=1\"},"
    "{\"code\":\"fr-BE\",\"country\":\"Belgique\",\"language\":\"Fran\xC3\xA7" "ais\",\"textureUrl\":\"https://gen.example.com/fr?s=1\"},"
    "{},{\"code\":\"de-DE\"},{\"code\":\"en-GB\"},{\"code\":\"en-US\"},{\"code\":\"nl-NL\"}]}";

const char* const kCredential = "dGXgyV58m8QlTs6oaR6nNMXbGDC=";  // made up: "test-user:not-secret"

std::string ReadAll(const fs::path& p)
{
    // A missing file gives an empty string, since a stream that failed to open yields an empty
    // range.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& p, const std::string& bytes)
{
    // Parent folders are made first so the helper also works after the settings folder was
    // removed.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string Utf8(const GS::Optional<GS::UniString>& text) { return text.HasValue() ? text.Get().ToUtf8() : "<none>"; }
std::string Utf8(const pemtrix::json::SimpleProperty<GS::UniString>& p) { return p.HasValue() ? p.Get().ToUtf8() : "<none>"; }

// File names only, in directory order, which is unspecified; the comparisons below use it only
// with zero or one entry.
std::vector<fs::path> Entries(const fs::path& folder)
{
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    return names;
}

// The constructor body runs after the members are built, so dir.path() is valid there; the folder
// is set before SetUp loads the resources, and the destructor clears both for the next test.
class ConfigurationServiceTest : public ::testing::Test {
protected:
    ConfigurationServiceTest() { hostsim::SetSpecialFolder(9, dir.path()); }
    ~ConfigurationServiceTest() override
    {
        hostsim::SetSpecialFolder(9, {});
        hostsim::ClearResources();
    }
    void SetUp() override { LoadResources(kResources); }

    void LoadResources(const char* text)
    {
        // Clearing first means each test starts from one module only, never one left over from a
        // previous load.
        hostsim::ClearResources();
        std::string error;
        const GSResModule module = hostsim::LoadResourceText(text, "test resources", &error);
        ASSERT_NE(module, InvalidResModule) << error;
        hostsim::SetOwnResModule(module);
    }

    // Both files sit in the two nested folders the service creates under the special folder.
    fs::path SettingsFile() const { return dir.path() / "Korvelin" / "Archicad" / "settingsv11.json"; }
    fs::path CredentialFile() const { return dir.path() / "Korvelin" / "Archicad" / "service-credential.txt"; }

    tbtools::TempDir dir;
    hostsim::FaultScope faults;
};

TEST_F(ConfigurationServiceTest, FirstStartWritesTheDefaultsAndReadsThemBack)
{
    // No settings file exists yet, so the constructor writes the defaults and then reads them
    // back.
    ConfigurationService service;

    EXPECT_EQ(ReadAll(SettingsFile()), kDefaultsFile);
    EXPECT_EQ(Utf8(service.get_StoredLanguage()), "fr-BE");
    auto entry = service.get_LanguageConfiguration();
    ASSERT_TRUE(entry.HasValue());
    EXPECT_EQ(entry->code.Get(), "fr-BE");
    EXPECT_EQ(Utf8(service.get_PluginUiUrl()), "https://gen.example.com/fr?s=1");
    EXPECT_EQ(Utf8(service.getRelayUrl()), "https://relay.example.com/r/");
    EXPECT_EQ(Utf8(service.getWebsocketUrl()), "relay.example.com");
    EXPECT_EQ(service.get_PluginVersion(), "A26.mac.9.8.7");

    const auto languages = service.getAvailableLangues();
    ASSERT_EQ(languages.GetSize(), 7u);
    EXPECT_EQ(languages[0].first, "nl-BE");
    EXPECT_EQ(languages[0].second.ToUtf8(), "Belgi\xC3\xAB - Nederlands");
    // The unparsable entry has no code, and its label is country and language joined by " - " with
    // both sides empty.
    EXPECT_EQ(languages[2].first, "");
    EXPECT_EQ(languages[2].second, " - ");
    EXPECT_EQ(languages[6].first, "nl-NL");

    // The copy handed out is the caller's own.
    entry->code.Set("changed");
    // Setting the code on the returned copy left the service's own entry as it was.
    EXPECT_EQ(service.get_LanguageConfiguration()->code.Get(), "fr-BE");
}

TEST_F(ConfigurationServiceTest, CurrentLanguageAndItsEntryComeFromTheFile)
{
    // Holds "fr-BE" and a lower-case "fr-be" with a different address, so a case-insensitive
    // search that returns the first match picks "fr-1".
    const std::string entries =
        R"("languages":[{"code":"nl-BE","textureUrl":"nl-1"},{"code":"fr-BE","textureUrl":"fr-1"},)"
        R"({"code":"fr-be","textureUrl":"fr-2"},{"code":"de-DE"}])";
    struct Case {
        const char* what;
        std::string file;
        const char* current;
        const char* entryUrl;  // textureUrl of get_LanguageConfiguration's entry
        const char* uiUrl;
    };
    // A null entryUrl means no entry at all is expected. For an unknown or missing language,
    // get_StoredLanguage reads "nl-BE" and the entry falls back to nl-BE's, yet get_PluginUiUrl
    // stays absent.
    const Case cases[] = {
        {"known language", R"({"language":"fr-BE",)" + entries + "}", "fr-BE", "fr-1", "fr-1"},
        {"letter case ignored, first match wins", R"({"language":"FR-be",)" + entries + "}", "FR-be", "fr-1", "fr-1"},
        {"unknown language falls back", R"({"language":"xx-XX",)" + entries + "}", "nl-BE", "nl-1", "<none>"},
        {"no language falls back", "{" + entries + "}", "nl-BE", "nl-1", "<none>"},
        {"entry without address", R"({"language":"de-DE",)" + entries + "}", "de-DE", "<none>", "<none>"},
        {"no fallback entry either", R"({"language":"xx","languages":[{"code":"fr-BE"}]})", "nl-BE", nullptr, "<none>"},
        {"empty file", "", "nl-BE", nullptr, "<none>"},
        {"unparsable file", "{\"language\":\"fr-BE\",", "nl-BE", nullptr, "<none>"},
        {"array root", "[{\"language\":\"fr-BE\"}]", "nl-BE", nullptr, "<none>"},
    };
    for (const Case& c : cases) {
        // Each service starts from that case's file; the final check proves that constructing a
        // service did not rewrite it.
        WriteAll(SettingsFile(), c.file);
        ConfigurationService service;
        EXPECT_EQ(Utf8(service.get_StoredLanguage()), c.current) << c.what;
        auto entry = service.get_LanguageConfiguration();
        if (c.entryUrl == nullptr) EXPECT_FALSE(entry.HasValue()) << c.what;
        else EXPECT_EQ(entry.HasValue() ? Utf8(entry->textureUrl) : "no entry", c.entryUrl) << c.what;
        EXPECT_EQ(Utf8(service.get_PluginUiUrl()), c.uiUrl) << c.what;
        EXPECT_EQ(ReadAll(SettingsFile()), c.file) << c.what << ": an existing file is never rewritten at start";
    }
}

// The rewrite drops the unknown "extra" and DLG_UPDATE_mail, and orders members as language,
// minport, maxport, languages, with code before textureUrl inside each entry.
TEST_F(ConfigurationServiceTest, SetLanguageRewritesTheFileInItsOwnOrder)
{
    // Keys out of order, an unknown member and the never-written member, as a hand edit might leave them.
    WriteAll(SettingsFile(),
             R"({"maxport":9,"languages":[{"textureUrl":"fr-1","DLG_UPDATE_mail":"x","code":"fr-BE"},{"code":"nl-BE"}],)"
             R"("extra":true,"language":"nl-BE","minport":8})");
    ConfigurationService service;
    // Before the change the language is nl-BE, whose entry has no textureUrl, so there is no page
    // address yet.
    EXPECT_EQ(Utf8(service.get_PluginUiUrl()), "<none>");

    service.SetLanguage("fr-BE");
    const char* const rewritten =
        R"({"language":"fr-BE","minport":8,"maxport":9,"languages":[{"code":"fr-BE","textureUrl":"fr-1"},{"code":"nl-BE"}]})";
    EXPECT_EQ(ReadAll(SettingsFile()), rewritten);
    EXPECT_EQ(Utf8(service.get_StoredLanguage()), "fr-BE");
    EXPECT_EQ(service.get_LanguageConfiguration()->code.Get(), "fr-BE");
    EXPECT_EQ(Utf8(service.get_PluginUiUrl()), "fr-1");

    // A file that went away meanwhile is written from the defaults and then replaced by the
    // service's own settings.
    fs::remove(SettingsFile());
    // The ports 8 and 9 survive into the new file rather than the resource defaults of 1 and 2, so
    // the service's in-memory settings win over the defaults that were written first.
    service.SetLanguage("nl-BE");
    EXPECT_EQ(ReadAll(SettingsFile()),
              R"({"language":"nl-BE","minport":8,"maxport":9,"languages":[{"code":"fr-BE","textureUrl":"fr-1"},{"code":"nl-BE"}]})");
}

// Saving writes beside the file and renames over it. Whether the host's rename replaces a taken
// name is not promised; either way the settings end saved and whole, nothing is left beside
// them, and a failure at any rename leaves the old file.
TEST_F(ConfigurationServiceTest, SettingsStaySavedAndWholeWhateverTheRenameDoesWithATakenName)
{
    const std::string before = R"({"language":"nl-BE","languages":[{"code":"fr-BE"},{"code":"nl-BE"}]})";
    const std::string after = R"({"language":"fr-BE","languages":[{"code":"fr-BE"},{"code":"nl-BE"}]})";
    // Both host behaviours are tried: a move that replaces an existing target and one that refuses
    // it.
    for (bool replaces : {true, false}) {
        hostsim::MoveReplacesTargetScope move(replaces);
        WriteAll(SettingsFile(), before);
        ConfigurationService service;
        service.SetLanguage("fr-BE");
        EXPECT_EQ(ReadAll(SettingsFile()), after) << replaces;
        EXPECT_EQ(Entries(SettingsFile().parent_path()), std::vector<fs::path>{"settingsv11.json"}) << replaces;

        // With n earlier Move calls let through, the Move failure lands on a different step of the
        // save each time.
        for (int n = 0; n < 3; ++n) {
            WriteAll(SettingsFile(), before);
            hostsim::ClearFaults();
            hostsim::FailCall("IO::FileSystem::Move", IO::FileSystem::GeneralIOError, n);
            service.SetLanguage("fr-BE");
            hostsim::ClearFaults();
            const std::string now = ReadAll(SettingsFile());
            // A failed save may leave either state, but never a partial file, no file, or a
            // leftover beside it.
            EXPECT_TRUE(now == before || now == after) << replaces << " " << n << ": " << now;
            EXPECT_EQ(Entries(SettingsFile().parent_path()), std::vector<fs::path>{"settingsv11.json"}) << replaces << " " << n;
        }
    }
}

// Ends the process at the host call numbered `stopAt` (from 0), as if the application had been
// stopped right there.
int hostCalls = 0;
// At -1 no call ever matches, so the observer stays inert until a child sets the number.
int stopAt = -1;
void StopAtTheChosenCall(const char*)
{
    // _exit skips destructors and exit handlers, so nothing gets tidied up, as when the
    // application is killed.
    if (hostCalls++ == stopAt) ::_exit(0);
}

// Runs `work` in a child process that ends at host call `n` of it. True when it ended there,
// false when the work finished first.
bool RunInAChildStoppedAt(int n, const std::function<void()>& work)
{
    // The child gets its own copies of hostCalls and stopAt, so each run counts from zero without
    // touching the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            hostCalls = 0;
            stopAt = n;
            hostsim::SetCallObserver(StopAtTheChosenCall);
            work();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(1);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "child status " << status;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A save or a first start that ends at any host call, the moves included, leaves settings that the
// next start reads whole: the old ones or the new ones, never the defaults in place of the user's,
// and nothing beside them. Whether the host's move replaces a taken name makes no difference.
TEST_F(ConfigurationServiceTest, ASaveCutShortAtAnyHostCallIsRecoveredAtTheNextStart)
{
    // The saved change is from nl-BE to de-DE; both texts list the same three entries, so only the
    // language tells them apart.
    const std::string before = R"({"language":"nl-BE","languages":[{"code":"fr-BE"},{"code":"nl-BE"},{"code":"de-DE"}]})";
    const std::string after = R"({"language":"de-DE","languages":[{"code":"fr-BE"},{"code":"nl-BE"},{"code":"de-DE"}]})";
    struct Case {
        const char* what;
        bool firstStart;  // the work is the first start, which writes the defaults; else a save
    };
    const Case kCases[] = {{"save", false}, {"first start", true}};
    for (const bool replaces : {true, false}) {
        hostsim::MoveReplacesTargetScope move(replaces);
        for (const Case& c : kCases) {
            int settingsMissing = 0;
            bool saved = false;
            // n grows until the work finishes before reaching call n, so every host call of the
            // work is tried once as the stopping point.
            for (int n = 0;; ++n) {
                SCOPED_TRACE(std::string(c.what) + (replaces ? ", move replaces" : ", move refuses") + ", stopped at call " +
                             std::to_string(n));
                // Each round starts without the settings folder; for a save, the service is built
                // in the parent before the fork, so only SetLanguage runs in the child and is
                // counted.
                fs::remove_all(dir.path() / "Korvelin");
                std::unique_ptr<ConfigurationService> service;
                if (!c.firstStart) {
                    WriteAll(SettingsFile(), before);
                    service = std::make_unique<ConfigurationService>();
                }
                const bool stopped = RunInAChildStoppedAt(n, [&] {
                    if (c.firstStart) ConfigurationService first;
                    else service->SetLanguage("de-DE");
                });
                if (!fs::exists(SettingsFile())) ++settingsMissing;

                // This service, made in the parent, is the next start that must recover whatever
                // the stopped child left behind.
                ConfigurationService next;
                const std::string text = ReadAll(SettingsFile());
                if (c.firstStart) {
                    EXPECT_EQ(text, kDefaultsFile);
                } else {
                    EXPECT_TRUE(text == before || text == after) << text;
                    // Stopping later than a point that already left the new settings must not
                    // bring the old ones back, so once saved is true it stays true.
                    EXPECT_FALSE(saved && text == before) << "a save that was done came undone";
                    saved = text == after;
                    EXPECT_EQ(Utf8(next.get_StoredLanguage()), saved ? "de-DE" : "nl-BE");
                }
                EXPECT_EQ(Entries(SettingsFile().parent_path()), std::vector<fs::path>{"settingsv11.json"});
                if (!stopped) break;
                // A bound so a work that never finishes ends the test instead of looping forever.
                ASSERT_LT(n, 1000) << "the work never finished";
            }
            EXPECT_TRUE(c.firstStart || saved) << c.what;
            // The stops must have hit the moment that needs recovering: no file in place at all.
            if (!replaces && !c.firstStart) {
                // At least one stop must have found no settings file, otherwise the recovery at
                // the next start was never exercised.
                EXPECT_GT(settingsMissing, 0);
            }
        }
    }
}

// An unknown language is written and held in memory, but the next start falls back to nl-BE
// because no entry matches it.
TEST_F(ConfigurationServiceTest, UnknownLanguageIsKeptUntilTheNextStart)
{
    ConfigurationService service;
    service.SetLanguage("xx-XX");
    EXPECT_EQ(Utf8(service.get_StoredLanguage()), "xx-XX");
    EXPECT_FALSE(service.get_LanguageConfiguration().HasValue());
    EXPECT_EQ(Utf8(service.get_PluginUiUrl()), "<none>");
    // The saved file starts with the new language followed by the default minport, so the defaults
    // were kept around it.
    EXPECT_NE(ReadAll(SettingsFile()).find("{\"language\":\"xx-XX\",\"minport\":1,"), std::string::npos);

    ConfigurationService next;
    EXPECT_EQ(Utf8(next.get_StoredLanguage()), "nl-BE");
    EXPECT_EQ(next.get_LanguageConfiguration()->code.Get(), "nl-BE");
}

// An empty file is taken as settings with nothing in them, not replaced by the defaults, so
// SetLanguage adds only the language.
TEST_F(ConfigurationServiceTest, EmptyFileGainsOnlyTheLanguage)
{
    WriteAll(SettingsFile(), "");
    ConfigurationService service;
    EXPECT_FALSE(service.getRelayUrl().HasValue());
    EXPECT_FALSE(service.getWebsocketUrl().HasValue());
    EXPECT_EQ(service.getAvailableLangues().GetSize(), 0u);
    service.SetLanguage("de-DE");
    EXPECT_EQ(ReadAll(SettingsFile()), "{\"language\":\"de-DE\"}");
}

// Without the special folder nothing is read or written: SetLanguage changes only the value in
// memory, and the temporary directory stays empty.
TEST_F(ConfigurationServiceTest, WithoutSpecialFolderNothingIsStored)
{
    hostsim::SetSpecialFolder(9, {});
    ConfigurationService service;
    EXPECT_EQ(Utf8(service.get_StoredLanguage()), "nl-BE");
    EXPECT_FALSE(service.get_LanguageConfiguration().HasValue());
    EXPECT_FALSE(service.get_PluginUiUrl().HasValue());
    EXPECT_FALSE(service.getRelayUrl().HasValue());
    EXPECT_FALSE(service.get_ServiceCredential().HasValue());
    EXPECT_EQ(service.getAvailableLangues().GetSize(), 0u);
    EXPECT_EQ(service.get_PluginVersion(), "A26.mac.9.8.7");

    service.SetLanguage("fr-BE");
    EXPECT_EQ(Utf8(service.get_StoredLanguage()), "fr-BE");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// With no resources, the seven entries come out empty and the version is the prefix alone.
TEST_F(ConfigurationServiceTest, MissingResourcesGiveEntriesWithoutValues)
{
    hostsim::ClearResources();
    ConfigurationService service;
    EXPECT_EQ(ReadAll(SettingsFile()), "{\"languages\":[{},{},{},{},{},{},{}]}");
    EXPECT_EQ(Utf8(service.get_StoredLanguage()), "nl-BE");
    EXPECT_FALSE(service.get_LanguageConfiguration().HasValue());
    EXPECT_EQ(service.get_PluginVersion(), "A26.mac.");
}

TEST_F(ConfigurationServiceTest, FolderThatCannotBeMadeStopsCreationAndSetLanguage)
{
    struct Case {
        int skip;
        const char* message;
    };
    // Skip 0 refuses the outer folder and skip 1 the inner one; the message names the folder that
    // could not be made.
    const Case cases[] = {{0, "Failed to ensure directory Korvelin"}, {1, "Failed to ensure directory Archicad"}};
    for (const Case& c : cases) {
        fs::remove_all(dir.path() / "Korvelin");
        hostsim::FailCall("IO::FileSystem::CreateFolder", IO::FileSystem::AccessDenied, c.skip);
        try {
            ConfigurationService service;
            ADD_FAILURE() << "made a service without its folder";
        } catch (const GS::GSException& e) {
            EXPECT_EQ(e.GetMessage(), c.message);
        }
        hostsim::ClearFaults();
    }

    // A service made while the folder still existed; removing the folder and refusing creation
    // makes the next save fail.
    ConfigurationService service;
    fs::remove_all(dir.path() / "Korvelin");
    hostsim::FailCall("IO::FileSystem::CreateFolder", IO::FileSystem::AccessDenied);
    EXPECT_THROW(service.SetLanguage("nl-BE"), GS::GSException);
    // The requested language reads back even though the throw came before anything was written.
    EXPECT_EQ(Utf8(service.get_StoredLanguage()), "nl-BE");
    EXPECT_FALSE(fs::exists(dir.path() / "Korvelin"));
    // The stored settings were not touched: the page still opens in the language on file.
    EXPECT_EQ(Utf8(service.get_PluginUiUrl()), "https://gen.example.com/fr?s=1");
}

// A write that fails must leave either the whole old file or none, never a part of one.
TEST_F(ConfigurationServiceTest, FailedWritesLeaveNoBrokenFile)
{
    // Every WriteBin fails, so the first start leaves its folder empty yet still runs with the
    // fallback language and no relay address.
    hostsim::FailCall("IO::File::WriteBin", IO::FileSystem::GeneralIOError);
    {
        ConfigurationService service;
        EXPECT_EQ(Entries(SettingsFile().parent_path()), std::vector<fs::path>{});
        EXPECT_EQ(Utf8(service.get_StoredLanguage()), "nl-BE");
        EXPECT_FALSE(service.getRelayUrl().HasValue());
    }
    hostsim::ClearFaults();

    ConfigurationService service;
    EXPECT_EQ(ReadAll(SettingsFile()), kDefaultsFile);
    // A save whose write fails leaves the defaults file as it was and nothing beside it.
    hostsim::FailCall("IO::File::WriteBin", IO::FileSystem::GeneralIOError);
    service.SetLanguage("nl-BE");
    EXPECT_EQ(ReadAll(SettingsFile()), kDefaultsFile);
    EXPECT_EQ(Utf8(service.get_StoredLanguage()), "nl-BE");
    EXPECT_EQ(Entries(SettingsFile().parent_path()), std::vector<fs::path>{"settingsv11.json"});
}

TEST_F(ConfigurationServiceTest, CredentialIsReadFromItsOwnFileOnly)
{
    struct Case {
        const char* what;
        const char* content;  // null: no file
        const char* expected;
    };
    // The content is read with surrounding blanks and a line break trimmed, and is accepted only
    // as a single Base64 text of valid length with padding only at the end; anything else reads as
    // absent.
    const Case cases[] = {
        {"no file", nullptr, "<none>"},
        {"the credential", kCredential, kCredential},
        {"with a line break and blanks", "  dGXgyV58m8QlTs6oaR6nNMXbGDC=\r\n", kCredential},
        {"unpadded", "dGVzdA==", "dGVzdA=="},
        {"empty", "", "<none>"},
        {"not Base64", "user:password", "<none>"},
        {"wrong length", "dGVzdC11c2VyOm5vdC1zZWNyZXQ", "<none>"},
        {"padding inside", "dG=zdC11", "<none>"},
        {"a second header smuggled in", "dGVzdA==\r\nX-Other: 1", "<none>"},
        {"two texts", "dGVzdA== dGVzdA==", "<none>"},
    };
    for (const Case& c : cases) {
        fs::remove(CredentialFile());
        if (c.content != nullptr) WriteAll(CredentialFile(), c.content);
        ConfigurationService service;
        EXPECT_EQ(Utf8(service.get_ServiceCredential()), c.expected) << c.what;
    }
}

TEST_F(ConfigurationServiceTest, NothingWrittenShowsTheCredential)
{
    // The credential is read, then one save writes over the existing settings file and one writes
    // after the file was removed, so both the rewrite and the write from defaults are covered.
    WriteAll(CredentialFile(), kCredential);
    ConfigurationService service;
    ASSERT_EQ(Utf8(service.get_ServiceCredential()), kCredential);
    service.SetLanguage("nl-BE");
    fs::remove(SettingsFile());
    service.SetLanguage("fr-BE");

    // Every file under the temporary directory is searched, apart from the credential file itself,
    // which must still be unchanged at the end.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        if (!entry.is_regular_file() || entry.path() == CredentialFile()) continue;
        EXPECT_EQ(ReadAll(entry.path()).find(kCredential), std::string::npos) << entry.path();
        EXPECT_EQ(ReadAll(entry.path()).find("test-user"), std::string::npos) << entry.path();
    }
    EXPECT_EQ(ReadAll(CredentialFile()), kCredential);
}

}  // namespace
