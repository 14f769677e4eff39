// The add-on's entry points, menus and notifications, through the module as the host loads it.
#include "addon/PluginMain.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "ACAPI/APICommands.hpp"
#include "GSRoot/Guid.hpp"
#include "support/AddOnFixture.hpp"

namespace {

using testsupport::LoadedAddOn;
using testsupport::PlantConsent;
namespace fs = std::filesystem;

// The menu resource IDs in the order the add-on registers them. The start test compares the host's
// menus with this list index by index; 32512 is the consent item whose check mark follows the
// consent.
const short kMenus[] = {32501, 32502, 32503, 32504, 32505, 32512};

using EntryPoints = LoadedAddOn;

TEST_F(EntryPoints, CheckEnvironmentNamesTheAddOnFromItsResources)
{
    // Only loaded, not started, so CheckEnvironment runs on a module that has not yet registered
    // anything.
    Load();
    API_EnvirParams envir;
    EXPECT_EQ(addOn->CallCheckEnvironment(&envir), APIAddon_Normal);
    EXPECT_EQ(envir.addOnInfo.name, "Korvelin Textures");
    // The description field carries the version text read from the add-on's resources.
    EXPECT_EQ(envir.addOnInfo.description, "1.1.0");
}

TEST_F(EntryPoints, StartRegistersMenusCommandsHandlersAndTranslatesTheMenus)
{
    // Consent is planted before Start, so that Initialize reads it and checks the consent item
    // (see below).
    PlantConsent(true);
    Start();
    const auto menus = hostsim::Menus();
    ASSERT_EQ(menus.size(), 6u);
    const short prompts[] = {32527, 32528, 32529, 32530, 32531, 32533};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(menus[i].menuResID, kMenus[i]);
        EXPECT_EQ(menus[i].promptResID, prompts[i]);
        EXPECT_TRUE(menus[i].hasHandler);
    }
    const std::vector<hostsim::CommandKey> commands = {{FourCC("PX01"), 1}, {FourCC("PX02"), 1}};
    EXPECT_EQ(hostsim::SupportedServices(), commands);
    EXPECT_EQ(hostsim::InstalledCommandHandlers(), commands);
    // The project event mask is compared as a whole value.
    EXPECT_EQ(hostsim::ProjectEventMask(), 0x80017u);
    EXPECT_TRUE(hostsim::HasSelectionHandler());
    // The default language of the settings is nl-BE.
    EXPECT_EQ(MenuText(32501), "Texturegenerator openen");
    EXPECT_EQ(MenuText(32512), "Projectgegevens delen");
    EXPECT_EQ(MenuText(32504), "Instellingen");
    EXPECT_TRUE(Checked(32512));
    // Initialize asks exactly once to stay loaded.
    EXPECT_EQ(hostsim::KeepInMemoryRequests(), std::vector<bool>{true});
    // An empty debug log means no registration step failed.
    EXPECT_TRUE(hostsim::DebugLog().empty());
}

TEST_F(EntryPoints, RegisterInterfaceLooksOnlyAtTheLastMenuAndBothCommands)
{
    // `skip` is the number of calls to `point` that succeed before the injected failure.
    // `services` is how many supported services end up registered.
    struct Case {
        const char* point;
        int skip;
        GSErrCode expected;
        std::size_t services;
    };
    const Case cases[] = {
        {"ACAPI_Register_Menu", 0, NoError, 2},                // the first menu: unnoticed
        {"ACAPI_Register_Menu", 4, NoError, 2},                // the fifth menu: unnoticed
        {"ACAPI_Register_Menu", 5, -7003, 0},                  // the consent menu, the last one
        {"ACAPI_Register_SupportedService/PX01", 0, -7003, 0},  // PX02 is not tried then
        {"ACAPI_Register_SupportedService/PX02", 0, -7003, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " after " + std::to_string(c.skip));
        // Each case starts from a fresh host with no faults, so that neither a fault nor a
        // registration from the previous case carries over.
        hostsim::ResetAddOnHost();
        hostsim::ClearFaults();
        Load();
        hostsim::FailCall(c.point, APIERR_GENERAL, c.skip);
        EXPECT_EQ(addOn->CallRegisterInterface(), c.expected);
        EXPECT_EQ(hostsim::SupportedServices().size(), c.services);
        // Every failing case logs the same menu message, even when it is a service that failed.
        EXPECT_EQ(hostsim::DebugLog(), c.expected == NoError ? std::vector<std::string>{} : std::vector<std::string>{"failed to register menu "});
        // Unloads the module so the next case loads it anew.
        addOn.reset();
    }
}

TEST_F(EntryPoints, InitializeStopsWhenTheProjectEventHandlerCannotBeInstalled)
{
    PlantConsent(true);
    Load();
    ASSERT_EQ(addOn->CallRegisterInterface(), NoError);
    hostsim::FailCall("ACAPI_Notify_CatchProjectEvent", APIERR_GENERAL);
    // Initialize returns -7003 rather than the injected error. The checks below show that menu and
    // selection handlers were already installed, while command handlers, translation, the consent
    // mark and the stay-loaded request never happened.
    EXPECT_EQ(addOn->CallInitialize(), -7003);
    EXPECT_EQ(hostsim::DebugLog(), std::vector<std::string>{"failed to register menu handler "});
    EXPECT_TRUE(hostsim::FindMenu(32501)->hasHandler);
    EXPECT_TRUE(hostsim::HasSelectionHandler());
    EXPECT_TRUE(hostsim::InstalledCommandHandlers().empty());
    EXPECT_EQ(MenuText(32501), "Open texture generator") << "the resource's text stays";
    EXPECT_FALSE(Checked(32512));
    EXPECT_TRUE(hostsim::KeepInMemoryRequests().empty());
}

TEST_F(EntryPoints, InitializeGoesOnWhenACommandHandlerCannotBeInstalledAndReturnsItsError)
{
    struct Case {
        const char* point;
        std::size_t handlers;
    };
    // Failing PX01 leaves no handler, so PX02 is not tried after it. Failing PX02 leaves PX01's
    // handler in place. In both cases Initialize still translates the menus and asks to stay
    // loaded.
    for (const Case& c : {Case{"ACAPI_Install_ModulCommandHandler/PX01", 0}, Case{"ACAPI_Install_ModulCommandHandler/PX02", 1}}) {
        SCOPED_TRACE(c.point);
        hostsim::ResetAddOnHost();
        hostsim::ClearFaults();
        Load();
        ASSERT_EQ(addOn->CallRegisterInterface(), NoError);
        hostsim::FailCall(c.point, APIERR_BADID);
        EXPECT_EQ(addOn->CallInitialize(), APIERR_BADID);
        EXPECT_EQ(hostsim::InstalledCommandHandlers().size(), c.handlers);
        EXPECT_EQ(MenuText(32501), "Texturegenerator openen");
        EXPECT_EQ(hostsim::KeepInMemoryRequests(), std::vector<bool>{true});
        addOn.reset();
    }
}

TEST_F(EntryPoints, InitializeWithoutASettingsFolderFailsInsteadOfThrowingIntoTheHost)
{
    // With the settings folder gone and every attempt to create it failing, Initialize has no
    // settings to read.
    fs::remove_all(dir.path() / "settings" / "Korvelin");
    Load();
    ASSERT_EQ(addOn->CallRegisterInterface(), NoError);
    hostsim::FailCall("IO::FileSystem::CreateFolder", APIERR_GENERAL, 0, -1);
    GSErrCode result = NoError;
    // The failure must come back as an error code; an exception must not cross into the host.
    EXPECT_NO_THROW(result = addOn->CallInitialize());
    EXPECT_EQ(result, APIERR_GENERAL);
    EXPECT_EQ(hostsim::DebugLog(), std::vector<std::string>{"failed to read the settings "});
    // Menu handlers are not installed when the settings could not be read.
    EXPECT_FALSE(hostsim::FindMenu(32501)->hasHandler) << "nothing is installed without settings";
}

TEST_F(EntryPoints, FreeDataAfterAFailedInitializeIsHarmlessWhenAHostCallsIt)
{
    for (bool callIt : {false, true}) {
        SCOPED_TRACE(callIt);
        hostsim::ClearFaults();
        hostsim::ResetAddOnHost();
        hostsim::LoadOptions options;
        // Decides whether the simulated host calls FreeData after the failed Initialize. Unload
        // must return NoError either way.
        options.freeDataAfterFailedInitialize = callIt;
        std::string error;
        // Opened directly rather than through Load, so that the load options can be passed.
        addOn = hostsim::AddOnModule::Open(TB_ADDON_MODULE, TB_ADDON_RESOURCE_FILE, &error, options);
        ASSERT_TRUE(addOn) << error;
        ASSERT_EQ(addOn->CallRegisterInterface(), NoError);
        hostsim::FailCall("ACAPI_Notify_CatchProjectEvent", APIERR_GENERAL);
        EXPECT_EQ(addOn->CallInitialize(), -7003);
        EXPECT_EQ(addOn->Unload(), NoError);
        EXPECT_EQ(addOn->FreeDataCalled(), callIt);
        addOn.reset();
    }
}

TEST_F(EntryPoints, AFailedMenuOrSelectionHandlerGoesUnnoticed)
{
    Load();
    ASSERT_EQ(addOn->CallRegisterInterface(), NoError);
    // The fourth argument counts failing calls: the first five menu handler installs fail, and the
    // sixth, for 32512, succeeds. Initialize still returns NoError.
    hostsim::FailCall("ACAPI_Install_MenuHandler", APIERR_GENERAL, 0, 5);
    hostsim::FailCall("ACAPI_Notify_CatchSelectionChange", APIERR_GENERAL);
    EXPECT_EQ(addOn->CallInitialize(), NoError);
    EXPECT_TRUE(hostsim::FindMenu(32512)->hasHandler);
    EXPECT_FALSE(hostsim::FindMenu(32501)->hasHandler);
}

TEST_F(EntryPoints, MenuTextsAndMarksTheHostRefusesStayAsTheyWere)
{
    PlantConsent(true);
    Load();
    ASSERT_EQ(addOn->CallRegisterInterface(), NoError);
    // Every call of both interface functions fails, so the resource texts and the unchecked mark
    // stay as they were.
    hostsim::FailCall("ACAPI_Interface/SMIT", APIERR_GENERAL, 0, -1);
    hostsim::FailCall("ACAPI_Interface/SMIF", APIERR_GENERAL, 0, -1);
    EXPECT_EQ(addOn->CallInitialize(), NoError);
    EXPECT_EQ(MenuText(32501), "Open texture generator");
    EXPECT_FALSE(Checked(32512));
}

// ---- menus ----

using Menus = LoadedAddOn;

// What a page does when its window opens.
void OnPage(const std::string& path, std::function<void(const hostsim::Page&)> act)
{
    // Runs `act` when the page's window opens, then closes the window as a user would. This lets a
    // modal dialog end and ChooseMenuItem return.
    hostsim::SetPageScript(path, [act](const hostsim::Page& page) {
        act(page);
        if (page.Window() != 0) hostsim::UserCloseWindow(page.Window());
    });
}

TEST_F(Menus, TheServicesItemAsksForConsentFirst)
{
    struct Case {
        const char* name;
        bool consentBefore;
        const char* pageCall;  // what the consent page does, when it opens
        bool goesOn;
    };
    const Case cases[] = {
        {"consent given", true, nullptr, true},
        {"consent accepted in the window", false, "consent_accept", true},
        {"window closed without accepting", false, nullptr, false},
        {"consent rejected in the window", false, "consent_reject", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A relay of its own, so that an upgrade seen here is this case's.
        tbtools::RelayServer caseRelay{certs.leaf({testsupport::kRelayHost}), {}};
        // Sends the relay host and the API host to this case's relay and to the fixture's service.
        tbtools::LoopbackRoutes route{{caseRelay.connectTo(testsupport::kRelayHost), service.connectTo(testsupport::kApiHost)}};
        PlantConsent(c.consentBefore);
        Start();
        // The host keeps a page's script past this round: it owns what it counts.
        const auto consentPages = std::make_shared<int>(0);
        OnPage("/data-consent", [consentPages, call = c.pageCall](const hostsim::Page& page) {
            ++*consentPages;
            if (call != nullptr) page.CallAndWait(call);
        });
        // Snapshots taken before the menu is chosen, since reports and stay-loaded requests pile
        // up across cases.
        const std::size_t reportsBefore = Triggers().size();
        const std::size_t keepsBefore = hostsim::KeepInMemoryRequests().size();
        const bool markBefore = Checked(32512);

        EXPECT_EQ(hostsim::ChooseMenuItem(32503, 1), NoError);
        // The consent page opens only when no consent was planted before Start.
        EXPECT_EQ(*consentPages, c.consentBefore ? 0 : 1);
        EXPECT_EQ(Triggers().size() - reportsBefore, c.goesOn ? 1u : 0u);
        if (c.goesOn) {
            EXPECT_EQ(Triggers().back(), "OnCtaCall");
        }
        EXPECT_EQ(hostsim::KeepInMemoryRequests().size() - keepsBefore, c.goesOn ? 1u : 0u);
        // The mark turns on only when the services item goes on. Otherwise it keeps the value it
        // had before the menu was chosen.
        EXPECT_EQ(Checked(32512), c.goesOn ? true : markBefore);
        if (c.goesOn) {
            EXPECT_TRUE(caseRelay.waitForUpgrade()) << "the services task starts the relay";
        } else {
            EXPECT_EQ(caseRelay.connections(), 0u) << "no relay without consent";
        }
        addOn.reset();
    }
}

TEST_F(Menus, TheConsentItemShowsTheWindowAndThenMarksWhatTheProjectHolds)
{
    Start();
    // The sequence checks both changes of the mark as well as a repeated refusal.
    for (bool given : {true, false, false, true}) {
        SCOPED_TRACE(given);
        const auto pages = std::make_shared<int>(0);
        OnPage("/data-consent", [pages, given](const hostsim::Page& page) {
            ++*pages;
            page.CallAndWait(given ? "consent_accept" : "consent_reject");
        });
        EXPECT_EQ(hostsim::ChooseMenuItem(32512, 1), NoError);
        EXPECT_EQ(*pages, 1);
        EXPECT_EQ(Checked(32512), given);
    }
    // Choosing the consent item never asks to stay loaded, so the only request is the one from
    // Initialize.
    EXPECT_EQ(hostsim::KeepInMemoryRequests(), std::vector<bool>{true}) << "only Initialize's";
}

TEST_F(Menus, TheSettingsItemTranslatesMenusAndTheOpenPaletteAfterThePageChangedTheLanguage)
{
    Start();
    // The verify palette is opened first, so that its title can be seen to follow the language
    // change. RunPending lets the palette be shown.
    EXPECT_EQ(hostsim::ChooseMenuItem(32505, 1), NoError);
    hostsim::RunPending();
    // During the settings dialog the page switches the language to de-DE.
    OnPage("/settings", [](const hostsim::Page& page) { page.CallAndWait("setLanguage", hostsim::ScriptText("de-DE")); });
    EXPECT_EQ(hostsim::ChooseMenuItem(32504, 1), NoError);
    EXPECT_EQ(MenuText(32501), "Texturgenerator öffnen");
    EXPECT_EQ(MenuText(32504), "Einstellungen");
    bool paletteSeen = false;
    for (const auto& w : hostsim::Windows()) {
        if (w.kind != hostsim::WindowLayout::Kind::Palette) continue;
        paletteSeen = true;
        // The open palette's title is translated, although its configured title is "Update".
        EXPECT_EQ(w.title, "Texturen prüfen");
    }
    EXPECT_TRUE(paletteSeen);

    // A dialog opened later starts with its configured title.
    const auto importTitle = std::make_shared<GS::UniString>();
    OnPage("/import-texture", [importTitle](const hostsim::Page& page) { *importTitle = hostsim::FindWindow(page.Window())->title; });
    EXPECT_EQ(hostsim::ChooseMenuItem(32502, 1), NoError);
    // A dialog opened after the change still shows its configured title, untranslated.
    EXPECT_EQ(*importTitle, "Import");
}

TEST_F(Menus, TheImportItemOpensItsDialogAndAsksNotToStayLoaded)
{
    Start();
    const auto importPages = std::make_shared<int>(0);
    OnPage("/import-texture", [importPages](const hostsim::Page&) { ++*importPages; });
    EXPECT_EQ(hostsim::ChooseMenuItem(32502, 1), NoError);
    EXPECT_EQ(*importPages, 1);
    // The count stays at the one request made by Initialize.
    EXPECT_EQ(hostsim::KeepInMemoryRequests().size(), 1u) << "the import item asks nothing";
}

TEST_F(Menus, TheVerifyItemOpensThePaletteAndReloadsItsPageTheNextTime)
{
    Start();
    EXPECT_EQ(hostsim::ChooseMenuItem(32505, 1), NoError);
    hostsim::RunPending();
    auto palettes = [] {
        std::vector<hostsim::WindowView> found;
        for (const auto& w : hostsim::Windows()) {
            if (w.kind == hostsim::WindowLayout::Kind::Palette) found.push_back(w);
        }
        return found;
    };
    ASSERT_EQ(palettes().size(), 1u);
    const auto palette = palettes()[0];
    EXPECT_TRUE(palette.visible);
    EXPECT_EQ(palette.Browser()->address, "https://generator.example.com/verify-textures");
    // Closing only hides the palette, so the next menu choice finds the same object.
    hostsim::UserCloseWindow(palette.id);
    EXPECT_EQ(hostsim::ChooseMenuItem(32505, 1), NoError);
    hostsim::RunPending();
    ASSERT_EQ(palettes().size(), 1u) << "the same palette";
    EXPECT_TRUE(palettes()[0].visible);
    // The first load plus the reload made by the second menu choice.
    EXPECT_EQ(palettes()[0].Browser()->loadedAddresses.size(), 2u) << "the menu reloads the page";
    // Initialize's request plus one for each choice of the verify item.
    EXPECT_EQ(hostsim::KeepInMemoryRequests().size(), 3u);
}

// ---- notifications ----

using Notifications = LoadedAddOn;

TEST_F(Notifications, ProjectEventsReportResetAndScanAsTheirKindSays)
{
    // Consent starts off, so the mark starts unchecked. Consent is then planted, but the mark is
    // only refreshed by the events below.
    PlantConsent(false);
    Start();
    PlantConsent(true);

    hostsim::RaiseProjectEvent(APINotify_Save);
    EXPECT_EQ(Triggers(), std::vector<std::string>{"OnSave"});
    EXPECT_FALSE(Checked(32512)) << "saving does not refresh the mark";

    for (API_NotifyEventID event : {APINotify_New, APINotify_NewAndReset, APINotify_Open}) {
        // Consent is planted before each event, and absent only for NewAndReset.
        PlantConsent(event != APINotify_NewAndReset);
        hostsim::RaiseProjectEvent(event);
        EXPECT_EQ(Checked(32512), event != APINotify_NewAndReset) << event;
    }
    // Save reports OnSave, New and Open report OnLoad, and NewAndReset, with no consent, reports
    // nothing.
    EXPECT_EQ(Triggers(), (std::vector<std::string>{"OnSave", "OnLoad", "OnLoad"})) << "no report without consent";

    const int scans = Scans();
    // This raw event ID makes the add-on scan without sending a report.
    hostsim::RaiseProjectEvent(static_cast<API_NotifyEventID>(0x80000));
    EXPECT_EQ(Scans(), scans + 1);
    EXPECT_EQ(Triggers().size(), 3u);
}

TEST_F(Notifications, AnOpenedProjectIsScannedAfreshASavedOneIsNot)
{
    // One surface, so that a scan has attributes to read.
    hostsim::AddSurface("plain");
    Start();
    const auto scan = [] { hostsim::RaiseProjectEvent(static_cast<API_NotifyEventID>(0x80000)); };
    scan();
    const int reads = hostsim::CallCount("ACAPI_Attribute_Get");
    EXPECT_GT(reads, 0);
    hostsim::RaiseProjectEvent(APINotify_Save);
    scan();
    // After a Save, the next scan reads no attributes again.
    EXPECT_EQ(hostsim::CallCount("ACAPI_Attribute_Get"), reads) << "same count, nothing read";
    hostsim::RaiseProjectEvent(APINotify_Open);
    scan();
    EXPECT_GT(hostsim::CallCount("ACAPI_Attribute_Get"), reads) << "the open project is read again";
}

TEST_F(Notifications, SelectionChangesScanOncePerChange)
{
    Start();
    const API_Guid a = API_Guid::Generate(), b = API_Guid::Generate();
    struct Step {
        API_NeigID kind;
        API_Guid guid;
        bool scans;
    };
    // The add-on remembers the last selected element's kind and GUID and scans only when either
    // one differs from it.
    const Step steps[] = {
        {0, API_Guid(), false},  // nothing selected, nothing remembered
        {1, a, true},
        {1, a, false},           // the same element again
        {2, a, true},            // the same GUID with another kind
        {2, b, true},
        {0, API_Guid(), true},   // emptied after an element
        {0, API_Guid(), false},
        {2, b, true},            // the element selected earlier counts as new after an empty selection
    };
    int step = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(step++);
        const int before = Scans();
        API_Neig neig{};
        neig.neigID = s.kind;
        neig.guid = s.guid;
        EXPECT_EQ(hostsim::ChangeSelection(neig), NoError);
        EXPECT_EQ(Scans() - before, s.scans ? 1 : 0);
    }
}

}  // namespace

namespace {

// ---- the add-on's commands, posted by the test as another poster would ----

using Commands = LoadedAddOn;

struct Param {
    const char* name;
    std::string text;  // the pointed-to text
};

// Free callback passed along with the posted command. It releases the parameter list through the
// host.
void FreeList(GSHandle* list, GSPtr, GSErrCode)
{
    ACAPI_Goodies(APIAny_FreeMDCLParameterListID, list);
}

// Posts a command with the given parameters to the add-on and runs it.
void PostAndRun(GSType command, const std::vector<Param>& params)
{
    GSHandle list = nullptr;
    ASSERT_EQ(ACAPI_Goodies(APIAny_InitMDCLParameterListID, &list), NoError);
    for (const Param& p : params) {
        API_MDCLParameter par{};
        par.name = p.name;
        par.type = MDCLPar_pointer;
        // Points into the caller's Param, which lives until PostAndRun returns, after the command
        // has run.
        par.ptr_par = const_cast<char*>(p.text.c_str());
        ASSERT_EQ(ACAPI_Goodies(APIAny_AddMDCLParameterID, list, &par), NoError);
    }
    const std::size_t before = hostsim::RanCommands().size();
    // Posted without waiting, with FreeList as the free callback. RunUntil then runs the loop
    // until exactly one more command has run.
    ASSERT_EQ(ACAPI_Command_CallFromEventLoop(&kOwnModuleId, command, 1, list, false, FreeList), NoError);
    EXPECT_TRUE(hostsim::RunUntil([&] { return hostsim::RanCommands().size() == before + 1; }));
    // No parameter list is left alive once the command has run and FreeList has been called.
    EXPECT_EQ(hostsim::LiveParameterLists(), 0u);
}

// Only GET request lines, which are the package downloads, are kept from what the service
// received.
std::vector<std::string> PackageRequests(const tbtools::TextureService& service)
{
    std::vector<std::string> lines;
    for (const auto& request : service.requests()) {
        if (request.requestLine.rfind("GET ", 0) == 0) lines.push_back(request.requestLine);
    }
    return lines;
}

TEST_F(Commands, EachDownloadUrlOfAPX01ListIsImportedInListOrderWhateverTheHostsNumbering)
{
    Start();
    const std::string a = "https://" + testsupport::kPackageHost + "/a.zip", b = "https://" + testsupport::kPackageHost + "/b.zip";
    // The host's first parameter index is set to 1 and then to 0. The imports must follow list
    // order with either numbering.
    for (Int32 first : {1, 0}) {
        SCOPED_TRACE(first);
        hostsim::SetFirstParameterIndex(first);
        const std::size_t before = PackageRequests(service).size();
        // The "Other" entry is ignored, and a.zip is fetched before b.zip.
        PostAndRun(FourCC("PX01"), {{"DownloadUrl", a}, {"Other", "https://x.example.com/no.zip"}, {"DownloadUrl", b}});
        const auto after = PackageRequests(service);
        ASSERT_EQ(after.size(), before + 2);
        EXPECT_EQ(after[before], "GET /a.zip HTTP/1.1");
        EXPECT_EQ(after[before + 1], "GET /b.zip HTTP/1.1");
    }
    PostAndRun(FourCC("PX01"), {{"Other", a}});
    PostAndRun(FourCC("PX01"), {});
    // Four requests, two from each numbering. The last two posts added none.
    EXPECT_EQ(PackageRequests(service).size(), 4u) << "a list without \"DownloadUrl\" imports nothing";
}

TEST_F(Commands, APX02ListWithoutTriggerRunsNoScan)
{
    Start();
    const int scans = Scans();
    PostAndRun(FourCC("PX02"), {{"Other", ""}});
    // A PX02 list without a "Trigger" entry scans nothing.
    EXPECT_EQ(Scans(), scans);
    // The add-on's timer does not run here; a release only readies its next wait.
    PostAndRun(FourCC("PX02"), {{"Trigger", ""}});
    EXPECT_EQ(Scans(), scans + 1);
}

TEST_F(Menus, AVerifyPaletteThatCannotBeShownLeavesTheMenuWorking)
{
    Start();
    // Every Show call fails, but the handler still returns NoError and appends its stay-loaded
    // request.
    hostsim::FailCall("DG::ModelessBase::Show", APIERR_GENERAL, 0, -1);
    EXPECT_EQ(hostsim::ChooseMenuItem(32505, 1), NoError);
    EXPECT_EQ(hostsim::KeepInMemoryRequests(), (std::vector<bool>{true, true})) << "the handler went on after the failure";
}

// Holds the test until `done`, without running the main loop: what is queued stays queued. The
// limit is only a safety net against a timer that never ticks.
bool WaitWithoutRunning(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::minutes(2))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(Commands, ThePX02OfATickReleasesTheTimerWhoseNextPeriodCountsFromTheRelease)
{
    using Clock = std::chrono::steady_clock;
    // The add-on's timer period is set to 50 ms through `period`, which is held until the test
    // ends.
    constexpr std::chrono::milliseconds kPeriod{50};
    const auto period = testsupport::TimerPeriod(kPeriod);
    Start();
    // The first relay task, started from menu 32501, is what starts the timer.
    ASSERT_EQ(hostsim::ChooseMenuItem(32501, 1), NoError) << "the first relay task starts the timer";
    const auto tickQueued = [] { return hostsim::QueuedCommands() >= 1; };
    ASSERT_TRUE(WaitWithoutRunning(tickQueued)) << "no tick came";
    for (int tick = 1; tick <= 3; ++tick) {
        SCOPED_TRACE(tick);
        // The host is busy for some periods before it runs the tick: a timer that counted on
        // meanwhile instead of waiting for the release would queue another.
        std::this_thread::sleep_for(4 * kPeriod);
        // Even after four periods the timer has queued only one tick, because it waits for the
        // release before counting again.
        EXPECT_EQ(hostsim::QueuedCommands(), 1u) << "one tick at a time";
        const int scans = Scans();
        const std::size_t ran = hostsim::RanCommands().size();
        const Clock::time_point beforeRelease = Clock::now();
        // Running the loop runs the queued PX02 tick. That run is the release, and it must also
        // scan once.
        ASSERT_TRUE(hostsim::RunUntil([&] { return hostsim::RanCommands().size() == ran + 1; }));
        EXPECT_EQ(hostsim::RanCommands().back().cmdID, FourCC("PX02"));
        EXPECT_EQ(Scans(), scans + 1);
        ASSERT_TRUE(WaitWithoutRunning(tickQueued)) << "the release did not start another period";
        // A bound that a slow machine cannot break: the timer waits on the monotonic clock, and
        // its period starts after the release, which came after `beforeRelease`. A timer that
        // counted from its tick would come at once here, the period having passed while busy.
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - beforeRelease);
        EXPECT_GE(waited.count(), kPeriod.count()) << "the period counts from the release; waited " << waited.count() << " ms";
    }
}

// Every web window that Initialize registers, opened through the add-on and seen as the host made
// it: dialog or palette, resource, kind, title, page and size.
TEST_F(EntryPoints, EachWebWindowOpensAsInitializeRegisteredIt)
{
    Start();
    // The scripts stay with the host until the fixture clears them, after this body's locals.
    const auto seenByScripts = std::make_shared<std::map<std::string, hostsim::WindowView>>();
    // Each script copies the window it opened in, keyed by its page path.
    for (const char* path : {"/settings", "/import-texture", "/data-consent", "/import-texture-complete"}) {
        OnPage(path, [seenByScripts, path](const hostsim::Page& page) { (*seenByScripts)[path] = *hostsim::FindWindow(page.Window()); });
    }
    auto& seen = *seenByScripts;
    // Opens the settings, import, consent and verify windows; RunPending then lets the palette be
    // shown.
    for (short menu : {kMenuSettings, kMenuImport, kMenuConsent, kMenuVerify}) EXPECT_EQ(hostsim::ChooseMenuItem(menu, 1), NoError);
    hostsim::RunPending();
    for (const auto& w : hostsim::Windows()) {
        if (w.kind == hostsim::WindowLayout::Kind::Palette) seen["palette"] = w;
    }
    // A failed import shows the result window: a package that is no archive.
    service.ServePackage("/broken.zip", "not an archive");
    // Importing a package that is not an archive fails and opens the import-complete result
    // window.
    PostAndRun(FourCC("PX01"), {{"DownloadUrl", "https://" + testsupport::kPackageHost + "/broken.zip"}});

    using WindowKind = hostsim::WindowLayout::Kind;
    struct Expected {
        const char* seenAs;
        WindowKind kind;
        GSResID resource;
        GSResModule icon;  // a dialog's kind number; a palette's is the add-on's module
        const char* title;
        const char* path;
        short width, height;
    };
    const GSResModule own = hostsim::GetOwnResModule();
    const Expected expected[] = {
        {"/settings", WindowKind::ModalDialog, 32523, 1, "Config", "/settings", 1244, 788},
        {"/import-texture", WindowKind::ModalDialog, 32523, 3, "Import", "/import-texture", 1244, 788},
        {"/data-consent", WindowKind::ModalDialog, 32523, 2, "ShareData", "/data-consent", 1244, 788},
        {"palette", WindowKind::Palette, 32524, own, "Update", "/verify-textures", 1244, 788},
        {"/import-texture-complete", WindowKind::ModalDialog, 32523, 5, "ShareData", "/import-texture-complete", 200, 100},
    };
    // Four dialogs seen by their scripts plus the palette.
    EXPECT_EQ(seen.size(), 5u);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.seenAs);
        const auto found = seen.find(e.seenAs);
        ASSERT_NE(found, seen.end());
        const hostsim::WindowView& w = found->second;
        EXPECT_EQ(w.kind, e.kind);
        // All five windows are made from the add-on's own resource module.
        EXPECT_EQ(w.module, own);
        EXPECT_EQ(w.resourceId, e.resource);
        // The dialogs carry their kind's number here; the palette carries the own module.
        EXPECT_EQ(w.iconModule, e.icon);
        EXPECT_EQ(w.title, e.title);
        ASSERT_NE(w.Browser(), nullptr);
        EXPECT_EQ(w.Browser()->address, GS::UniString("https://generator.example.com") + e.path);
        EXPECT_EQ(w.clientWidth, e.width);
        EXPECT_EQ(w.clientHeight, e.height);
    }
    // The palette's GUID is the one that GetIdentifer maps to VerifyTextures.
    EXPECT_EQ(seen["palette"].guid, GS::Guid("{64C15315-A30A-4B02-89FA-1C52B4123258}")) << "the verify palette's identity";
}

}  // namespace
