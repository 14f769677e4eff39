// The palette and the dialog on the stand-in host's windows: layout, showing and hiding, the
// modal loop, reloading, and what the registry makes of them as a user sees it.
#include "ui/Browser_Palette.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hostsim/Faults.hpp"
#include "support/WebWindows.hpp"
#include "ui/Browser_Dialog.hpp"

namespace {

using ::testing::ElementsAre;
using hostsim::CallResult;
using pemtrix::kwWebEngine::BrowserPalette;
using pemtrix::ui::BrowserDialog;

// Exercises BrowserPalette and BrowserDialog against the hostsim window host, then reads results
// back as WindowView snapshots from hostsim::FindWindow. A window is built from the fixture's
// module and a dialog resource, InitBrowserControl sets its title and size and asks for its page,
// and hostsim::RunPending drains the queued host jobs: page loads, script calls and their answers.
// Page scripts, shown handlers and host switches such as SetScriptObjectsKept or
// SetPageLoadsAtOnce are read when a page loads or a window shows, so each test sets them before
// that call. The tests after RegisterAddOnWindows reach the same windows only through the
// PaletteController singleton.
class BrowserWindowsTest : public testsupport::WebWindowsTest {};

// Groups a width and height so client, smallest and item sizes compare as one value, with both
// numbers printed on a mismatch.
struct Size {
    short width, height;
};

Size ClientSize(const hostsim::WindowView& w) { return {w.clientWidth, w.clientHeight}; }
Size MinSize(const hostsim::WindowView& w) { return {w.minClientWidth, w.minClientHeight}; }
// Reads the size of one item of the window; in these tests item 1 is the browser control and item
// 2 the close button.
Size ItemSize(const hostsim::WindowView& w, short item) { return {w.Item(item)->width, w.Item(item)->height}; }
// EXPECT_EQ needs this equality and the stream operator below to compare Size values and print
// them on failure.
bool operator==(const Size& a, const Size& b) { return a.width == b.width && a.height == b.height; }
std::ostream& operator<<(std::ostream& out, const Size& s) { return out << s.width << " x " << s.height; }

// Kinds 1 to 5 each expect their own identifier, and 0 and 6, on either side of that range, share
// one; both the static lookup and the identity the host window gets must agree.
TEST_F(BrowserWindowsTest, PaletteIdentityFollowsTheKind)
{
    struct Case {
        int kind;
        const char* guid;
    };
    const Case kCases[] = {
        {1, "D3BF9EAF-E017-415B-B7A3-989712F11D48"}, {2, "C6573C89-6F20-4736-994E-08AC6C91706F"},
        {3, "EE543C3A-114A-4983-B768-BB79BAC46153"}, {4, "64C15315-A30A-4B02-89FA-1C52B4123258"},
        {5, "5C3F3FC3-A54D-4CB4-BA83-A2FFC88A9075"}, {0, "00000000-0000-0000-0000-000000000000"},
        {6, "00000000-0000-0000-0000-000000000000"},
    };
    for (const Case& c : kCases) {
        const auto kind = static_cast<Kind>(c.kind);
        EXPECT_EQ(BrowserPalette::GetIdentifer(kind).ToUniString().ToUtf8(), c.guid) << "kind " << c.kind;
        BrowserPalette palette(module, 32524, kind, false);
        EXPECT_EQ(hostsim::FindWindow(palette.GetHostId())->guid.ToUniString().ToUtf8(), c.guid) << "kind " << c.kind;
        // A BrowserPalette reports itself as a palette for every kind, those outside the range
        // included.
        EXPECT_TRUE(palette.getIsPalette());
    }
    // The braced string form builds the same identity as the kind lookup for VerifyTextures.
    BrowserPalette byGuid(module, 32524, GS::Guid("{64C15315-A30A-4B02-89FA-1C52B4123258}"), false);
    EXPECT_EQ(hostsim::FindWindow(byGuid.GetHostId())->guid, BrowserPalette::GetIdentifer(Kind::VerifyTextures));
    // A success result passes its text through as a script string unchanged, while a failure wraps
    // the text as an error member, with a space after the opening brace; both are strings, not
    // parsed objects.
    EXPECT_EQ(hostsim::DescribeScriptValue(BrowserPalette::CreateResultValue(true, "{\"a\":1}")), "\"{\"a\":1}\"");
    EXPECT_EQ(hostsim::DescribeScriptValue(BrowserPalette::CreateResultValue(false, "no")), "\"{ \"error\":\"no\"}\"");
}

TEST_F(BrowserWindowsTest, ThePaletteLoadsItsPageAndSizesItself)
{
    BrowserPalette palette(module, 32524, Kind::VerifyTextures, false);
    palette.InitBrowserControl(Page("/verify-textures"), 1244, 788, "Update");
    // The page load is queued on the host, so it must be drained before loadedAddresses can hold
    // the address.
    hostsim::RunPending();

    auto w = *hostsim::FindWindow(palette.GetHostId());
    EXPECT_EQ(w.kind, hostsim::WindowLayout::Kind::Palette);
    EXPECT_EQ(w.title, "Update");
    EXPECT_EQ(ClientSize(w), (Size{1244, 788}));
    EXPECT_EQ(MinSize(w), (Size{1244, 788}));
    // The browser item is 4 smaller than the client each way: 1244 - 4 = 1240 and 788 - 4 = 784.
    EXPECT_EQ(ItemSize(w, 1), (Size{1240, 784}));
    EXPECT_TRUE(w.eventProcessing);
    EXPECT_EQ(w.activations, 1);
    EXPECT_FALSE(w.visible) << "shown only by ShowIt";
    EXPECT_THAT(w.Browser()->loadedAddresses, ElementsAre(Page("/verify-textures")));
    EXPECT_THAT(w.Browser()->scriptObjects, ElementsAre("ACAPI"));
    // The last constructor argument was false, so no hot keys are disabled; the test with true
    // expects 1.
    EXPECT_EQ(hostsim::HotKeysDisabled(), 0);

    // ShowIt and HideIt return true only when they change the visibility, so the second call of
    // each returns false.
    EXPECT_TRUE(palette.ShowIt());
    EXPECT_TRUE(palette.IsVisible());
    EXPECT_FALSE(palette.ShowIt()) << "already shown";
    EXPECT_TRUE(palette.HideIt());
    EXPECT_FALSE(palette.IsVisible());
    EXPECT_FALSE(palette.HideIt()) << "already hidden";
}

TEST_F(BrowserWindowsTest, GoResizeSetsClientAndSmallestSizeInBothWindows)
{
    struct Case {
        short width, height;
        Size browser;
    };
    // The browser item is the client minus 4 each way, never below 0: 4 x 3 gives 0 x 0, -20 x 300
    // gives 0 x 296, and 32767 x 1 gives 32763 x 0.
    const Case kCases[] = {{600, 400, {596, 396}}, {4, 3, {0, 0}}, {0, 0, {0, 0}}, {-20, 300, {0, 296}}, {32767, 1, {32763, 0}}};
    for (const Case& c : kCases) {
        BrowserPalette palette(module, 32524, Kind::VerifyTextures, false);
        BrowserDialog dialog(module, 32523, 1, false);
        palette.GoResize(c.width, c.height);
        dialog.GoResize(c.width, c.height);
        // The client and smallest sizes are the request with negative sides raised to 0; -20 x 300
        // becomes 0 x 300.
        const Size client{std::max<short>(c.width, 0), std::max<short>(c.height, 0)};
        // Palette and dialog must size themselves alike for every case.
        for (const int id : {palette.GetHostId(), dialog.GetHostId()}) {
            const auto w = *hostsim::FindWindow(id);
            EXPECT_EQ(ClientSize(w), client) << c.width << " x " << c.height;
            EXPECT_EQ(MinSize(w), client) << c.width << " x " << c.height;
            EXPECT_EQ(ItemSize(w, 1), c.browser) << c.width << " x " << c.height;
        }
    }
}

TEST_F(BrowserWindowsTest, ClosingThePaletteHidesItAndTheUserResizesItsBrowser)
{
    BrowserPalette palette(module, 32524, Kind::VerifyTextures, true);
    palette.InitBrowserControl(Page("/verify-textures"), 600, 400, "Update");
    // With the last argument true, initialising the palette disables hot keys once, and the user's
    // close below brings the count back to 0.
    EXPECT_EQ(hostsim::HotKeysDisabled(), 1);
    palette.ShowIt();

    // Width 600 + 50 = 650 is taken, but 400 - 100 = 300 is below the smallest height of 400 set
    // at init, so the height stays 400 and the browser becomes 646 x 396.
    hostsim::UserResizeWindow(palette.GetHostId(), 50, -100);  // below the smallest height: stops there
    auto w = *hostsim::FindWindow(palette.GetHostId());
    EXPECT_EQ(ClientSize(w), (Size{650, 400}));
    EXPECT_EQ(ItemSize(w, 1), (Size{646, 396}));

    // The close only hides the palette: the window still exists afterwards.
    hostsim::UserCloseWindow(palette.GetHostId());
    EXPECT_FALSE(palette.IsVisible());
    EXPECT_FALSE(hostsim::FindWindow(palette.GetHostId())->visible);
    EXPECT_EQ(hostsim::HotKeysDisabled(), 0);
}

TEST_F(BrowserWindowsTest, TheDialogRunsItsModalLoopUntilItsPageClosesIt)
{
    std::vector<std::string> seen;  // before the dialog, whose page adds to it
    BrowserDialog dialog(module, 32523, 5, false);
    hostsim::SetPageScript("/import-texture-complete", [&](const hostsim::Page& page) {
        seen.push_back(std::string("visible while shown: ") + (dialog.IsVisible() ? "yes" : "no"));
        seen.push_back("version " + page.CallAndWait("getVersionInfo").Describe());
        seen.push_back("close " + page.CallAndWait("close").Describe());
    });
    dialog.InitBrowserControl(Page("/import-texture-complete"), 200, 100, "ShareData");
    EXPECT_FALSE(dialog.IsVisible());
    // ShowIt blocks in the modal loop while the page script runs inside it, which is why the
    // script sees the dialog visible; the page's close call ends the loop, so the dialog is hidden
    // again once ShowIt returns.
    EXPECT_TRUE(dialog.ShowIt());
    EXPECT_FALSE(dialog.IsVisible());

    // The expected version is string 2 of resource 32000 from the module, quoted as a script
    // string.
    const std::string version = "\"" + RSGetIndString(32000, 2, module).ToUtf8() + "\"";
    EXPECT_THAT(seen, ElementsAre("visible while shown: yes", "version " + version, "close undefined"));
    const auto w = *hostsim::FindWindow(dialog.GetHostId());
    EXPECT_EQ(w.title, "ShareData");
    EXPECT_EQ(ClientSize(w), (Size{200, 100}));
    EXPECT_EQ(MinSize(w), (Size{200, 100}));
    EXPECT_EQ(ItemSize(w, 1), (Size{196, 96}));
    // The last constructor argument was false, so item 2 stays hidden and the browser keeps the
    // full 196 x 96.
    EXPECT_FALSE(w.Item(2)->visible) << "the add-on keeps the close button hidden";
    // The icon module is the third constructor argument, 5 here.
    EXPECT_EQ(w.iconModule, 5);
    EXPECT_FALSE(dialog.getIsPalette());
}

// Showing the close button costs the browser 26 in height: 800 x 500 gives 796 x 474, with the
// button at 800 - 110 = 690 and 500 - 20 = 480, and after the user grows the window by 30 x 20 all
// of these move by the same amounts.
TEST_F(BrowserWindowsTest, WithTheCloseButtonTheBrowserMakesRoomAndTheButtonCloses)
{
    BrowserDialog dialog(module, 32523, 1, true);
    hostsim::SetWindowShownHandler([&](hostsim::WindowId id) {
        auto w = *hostsim::FindWindow(id);
        EXPECT_EQ(ItemSize(w, 1), (Size{796, 474}));
        EXPECT_EQ(w.Item(2)->x, 690);
        EXPECT_EQ(w.Item(2)->y, 480);
        EXPECT_TRUE(w.Item(2)->visible);
        hostsim::UserResizeWindow(id, 30, 20);
        w = *hostsim::FindWindow(id);
        EXPECT_EQ(ItemSize(w, 1), (Size{826, 494}));
        EXPECT_EQ(w.Item(2)->x, 720);
        EXPECT_EQ(w.Item(2)->y, 500);
        // The handler runs inside ShowIt once the window is shown; clicking item 2 ends the loop
        // with Accept.
        hostsim::UserClickButton(id, 2);
    });
    dialog.InitBrowserControl(Page("/settings"), 800, 500, "Config");
    EXPECT_TRUE(dialog.ShowIt());
    EXPECT_EQ(dialog.GetResult(), DG::ModalDialog::Accept);
}

TEST_F(BrowserWindowsTest, TheUserClosesADialogThatWaits)
{
    BrowserDialog dialog(module, 32523, 2, false);
    // The shown handler closes the window at once, so ShowIt still returns true but the result is
    // Cancel and the dialog ends hidden.
    hostsim::SetWindowShownHandler([](hostsim::WindowId id) { hostsim::UserCloseWindow(id); });
    dialog.InitBrowserControl(Page("/data-consent"), 1244, 788, "ShareData");
    EXPECT_TRUE(dialog.ShowIt());
    EXPECT_EQ(dialog.GetResult(), DG::ModalDialog::Cancel);
    EXPECT_FALSE(dialog.IsVisible());
}

TEST_F(BrowserWindowsTest, ADialogReloadRegistersANewObjectAPaletteReloadDoesNot)
{
    const GS::UniString suffix("?again=1");
    BrowserPalette palette(module, 32524, Kind::VerifyTextures, false);
    palette.InitBrowserControl(Page("/verify-textures"), 600, 400, "Update");
    // Reload comes before the first load has been drained, so that load is dropped and only the
    // address with the suffix appended is recorded.
    palette.Reload(Page("/verify-textures"), &suffix);
    hostsim::RunPending();
    auto w = *hostsim::FindWindow(palette.GetHostId());
    // The palette registers its script object once and keeps it across the reload.
    EXPECT_EQ(w.Browser()->registrations, 1);
    EXPECT_THAT(w.Browser()->loadedAddresses, ElementsAre(Page("/verify-textures?again=1"))) << "the first load was superseded";

    BrowserDialog dialog(module, 32523, 3, false);
    dialog.InitBrowserControl(Page("/import-texture"), 600, 400, "Import");
    // A null suffix appends nothing, and the reload registers the object again, giving 2
    // registrations.
    dialog.Reload(Page("/import-texture"), nullptr);
    hostsim::RunPending();
    w = *hostsim::FindWindow(dialog.GetHostId());
    EXPECT_EQ(w.Browser()->registrations, 2);
    EXPECT_THAT(w.Browser()->loadedAddresses, ElementsAre(Page("/import-texture")));
}

// The version text is read from the window's resources at each registration, not kept.
TEST_F(BrowserWindowsTest, EachRegistrationReadsTheVersionAnew)
{
    // The resource text defines string 2 of 32000 and a dialog 32523 with a browser item and a
    // button, so the dialog can be built from this module alone.
    std::string error;
    const GSResModule own = hostsim::LoadResourceText(
        "[strings 32000]\n2 = 7.1\n[dialog 32523]\nsize = 300 200\nitem 1 = browser 2 2 296 196\nitem 2 = button 0 0 10 10 x\n", "r", &error);
    ASSERT_NE(own, InvalidResModule) << error;
    std::vector<std::string> versions;
    hostsim::SetPageScript("/settings", [&](const hostsim::Page& page) {
        page.Call("getVersionInfo", {}, [&](const CallResult& r) { versions.push_back(r.Describe()); });
    });
    BrowserDialog dialog(own, 32523, 1, false);
    dialog.InitBrowserControl(Page("/settings"), 300, 200, "Config");
    hostsim::RunPending();
    // With the module unloaded before the reload, the second registration reads an empty version,
    // which shows the text is looked up at each registration.
    hostsim::UnloadResourceModule(own);
    dialog.Reload(Page("/settings"), nullptr);
    hostsim::RunPending();
    EXPECT_THAT(versions, ElementsAre("\"7.1\"", "\"\""));
}

// The palette relies on its browser control keeping the script object across a reload; a host
// that dropped it would leave the reloaded page without "ACAPI", while a dialog registers anew.
TEST_F(BrowserWindowsTest, ScriptObjectsAcrossAReloadBothWaysOfTheHost)
{
    // Outside the loop: an answer still queued when a round ends comes in a later one.
    std::vector<std::string> answers;
    // The host keeps script objects across a reload in the first round and drops them in the
    // second.
    for (const bool kept : {true, false}) {
        hostsim::SetScriptObjectsKept(kept);
        answers.clear();
        hostsim::SetPageScript("/verify-textures", [&](const hostsim::Page& page) {
            page.Call("getVersionInfo", {}, [&](const CallResult& r) { answers.push_back("palette " + r.Describe()); });
        });
        hostsim::SetPageScript("/import-texture", [&](const hostsim::Page& page) {
            page.Call("getVersionInfo", {}, [&](const CallResult& r) { answers.push_back("dialog " + r.Describe()); });
        });
        BrowserPalette palette(module, 32524, Kind::VerifyTextures, false);
        palette.InitBrowserControl(Page("/verify-textures"), 600, 400, "Update");
        BrowserDialog dialog(module, 32523, 3, false);
        dialog.InitBrowserControl(Page("/import-texture"), 600, 400, "Import");
        hostsim::RunPending();
        palette.Reload(Page("/verify-textures"), nullptr);
        dialog.Reload(Page("/import-texture"), nullptr);
        hostsim::RunPending();

        const std::string version = "\"" + RSGetIndString(32000, 2, module).ToUtf8() + "\"";
        // The initial loads answer first, palette then dialog, and the reloads answer in the same
        // order; only the palette's second answer depends on whether the host kept the object.
        EXPECT_THAT(answers, ElementsAre("palette " + version, "dialog " + version,
                                         kept ? "palette " + version : "palette (no such object)", "dialog " + version))
            << (kept ? "kept" : "dropped");
    }
}

TEST_F(BrowserWindowsTest, CookiesScriptsAndTheAddressChangeHandler)
{
    std::vector<std::string> changes;  // before the dialog, whose handler adds to it
    BrowserDialog dialog(module, 32523, 1, false);
    // The handler receives the full address, page host plus path, and returns true.
    dialog.urlChangeHandler = [&](DG::Browser&, const DG::BrowserURLChangeArg& arg) {
        changes.push_back(arg.url.ToUtf8());
        return true;
    };
    hostsim::SetPageScript("/settings", [](const hostsim::Page& page) { page.SetCookie("session=1"); });
    dialog.InitBrowserControl(Page("/settings"), 600, 400, "Config");
    hostsim::RunPending();
    EXPECT_THAT(changes, ElementsAre(std::string(testsupport::kPageHost) + "/settings"));
    EXPECT_THAT(hostsim::FindWindow(dialog.GetHostId())->Browser()->cookies, ElementsAre("session=1"));

    // ClearCache empties the cookies and counts one clear; ExecuteJs records its script text on
    // the browser.
    dialog.ClearCache();
    dialog.ExecuteJs("window.scrollTo(0, 0)");
    dialog.NotifySelectionChanged();
    const auto browser = *hostsim::FindWindow(dialog.GetHostId())->Browser();
    EXPECT_TRUE(browser.cookies.empty());
    EXPECT_EQ(browser.cookieClears, 1);
    EXPECT_THAT(browser.executedScripts, ElementsAre("window.scrollTo(0, 0)"));
}

// ---- Through the registry ------------------------------------------------------------------

TEST_F(BrowserWindowsTest, APageCloseEndsTheDialogAndTheRegistryDropsIt)
{
    // Registers the add-on's windows with the registry, which from here on creates, shows and
    // drops them by kind.
    RegisterAddOnWindows();
    std::vector<std::string> seen;
    hostsim::SetPageScript("/settings", [&](const hostsim::Page& page) {
        const auto w = *hostsim::FindWindow(page.Window());
        seen.push_back(w.title.ToUtf8() + " " + std::to_string(w.clientWidth) + "x" + std::to_string(w.clientHeight));
        page.Call("close", {}, [&](const CallResult& r) { seen.push_back("close " + r.Describe()); });
    });
    auto registry = PaletteController::getInstance();
    // Show runs the Settings dialog's modal loop and returns only after the page's close call has
    // ended it.
    registry->Show(Kind::Settings);
    EXPECT_TRUE(hostsim::Windows().empty()) << "the dialog is destroyed when its loop ends";
    // The loop ended right after the call; its answer finds the page gone.
    hostsim::RunPending();
    // The title and 1244 x 788 come from the registration, not from the test.
    EXPECT_THAT(seen, ElementsAre("Config 1244x788", "close (page gone)"));

    registry->SetWindowTitle(Kind::Settings, "Other");  // no window: nothing
    // Without a window, Reload queues no host job.
    registry->Reload(Kind::Settings, nullptr);
    EXPECT_EQ(hostsim::PendingJobs(), 0u);
    // A fresh dialog runs the page script again, adding the third entry; its close answer is still
    // queued, so the size stays 3.
    registry->Show(Kind::Settings);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.back(), "Config 1244x788") << "a new dialog with the registered title and size";
}

// The dialog loads its page before it registers the script object; the page reaches the object
// whether the host loads pages later from its loop or at once inside the load request.
TEST_F(BrowserWindowsTest, APageLoadedAtOnceOrLaterReachesTheObjectAndClosesItsDialog)
{
    RegisterAddOnWindows();
    // Outside the loop: an answer still queued when a round ends comes in a later one.
    std::vector<std::string> seen;
    // Pages load from the host's loop in the first round and inside the load request in the
    // second.
    for (const bool atOnce : {false, true}) {
        hostsim::SetPageLoadsAtOnce(atOnce);
        seen.clear();
        hostsim::SetPageScript("/data-consent", [&](const hostsim::Page& page) {
            // The page is captured by value so the nested answer can call close after the outer
            // script has returned.
            page.Call("getVersionInfo", {}, [&, page](const CallResult& r) {
                seen.push_back(r.Describe());
                page.Call("close");
            });
        });
        // Show returns once the close ends the modal loop, with one version answer seen in either
        // mode and the dialog destroyed.
        PaletteController::getInstance()->Show(Kind::DataConsent);
        const std::string version = "\"" + RSGetIndString(32000, 2, module).ToUtf8() + "\"";
        EXPECT_THAT(seen, ElementsAre(version)) << (atOnce ? "at once" : "later");
        EXPECT_TRUE(hostsim::Windows().empty());
    }
}

TEST_F(BrowserWindowsTest, ThePaletteHidesAndShowsAgainWithItsPage)
{
    RegisterAddOnWindows();
    int loads = 0;
    hostsim::SetPageScript("/verify-textures", [&](const hostsim::Page& page) {
        ++loads;
        page.Call("close");
    });
    auto registry = PaletteController::getInstance();
    // Through the registry the palette is visible straight after Show, before its page has loaded.
    registry->Show(Kind::VerifyTextures);
    const hostsim::WindowView shown = OnlyWindow();
    EXPECT_TRUE(shown.visible);
    hostsim::RunPending();
    EXPECT_EQ(loads, 1);
    // The page's close only hides the palette, so the same window is still the one window.
    EXPECT_FALSE(OnlyWindow().visible) << "its page closed it: hidden, still there";

    // Showing it again reuses that window and does not reload its page.
    registry->Show(Kind::VerifyTextures);
    hostsim::RunPending();
    EXPECT_TRUE(OnlyWindow().visible);
    EXPECT_EQ(OnlyWindow().id, shown.id) << "the same palette";
    EXPECT_EQ(loads, 1) << "its page is not loaded again";

    registry->Show(Kind::VerifyTextures);  // visible: nothing
    // Reload loads the page a second time while the palette keeps its single registration.
    registry->Reload(Kind::VerifyTextures, nullptr);
    hostsim::RunPending();
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(OnlyWindow().Browser()->registrations, 1);
}

TEST_F(BrowserWindowsTest, ADialogOpenedFromAPageOpensOnTopAndReturnsToIt)
{
    RegisterAddOnWindows();
    std::vector<std::string> seen;
    auto registry = PaletteController::getInstance();
    hostsim::SetPageScript("/import-texture", [&](const hostsim::Page& page) {
        seen.push_back("import page loaded");
        // The nested Show runs the complete dialog's modal loop on top of the import dialog and
        // returns here once the user closes it.
        registry->Show(Kind::ImportComplete);
        seen.push_back("back on the import page, modal stack " + std::to_string(hostsim::ModalStack().size()));
        registry->Show(Kind::ImportTexture);  // its own kind: live and visible, nothing happens
        page.Call("close");
    });
    hostsim::SetPageScript("/import-texture-complete", [&](const hostsim::Page& page) {
        const auto w = *hostsim::FindWindow(page.Window());
        // The stack holds both dialogs, so this is over 1; the browser is 196 x 96 for the
        // registered 200 x 100 window.
        seen.push_back("result window " + std::to_string(w.Item(1)->width) + "x" + std::to_string(w.Item(1)->height) + " over " +
                       std::to_string(hostsim::ModalStack().size() - 1));
        hostsim::UserCloseWindow(page.Window());
    });
    // The import page's close ends the outer loop, after which no window is left.
    registry->Show(Kind::ImportTexture);
    EXPECT_THAT(seen, ElementsAre("import page loaded", "result window 196x96 over 1", "back on the import page, modal stack 1"));
    EXPECT_TRUE(hostsim::Windows().empty());
}

// ---- Failures of the host ------------------------------------------------------------------

TEST_F(BrowserWindowsTest, APageThatFailsToLoadLeavesTheWindowUsable)
{
    hostsim::FaultScope faults;
    // LoadURL is made to fail with -1, so the page script never runs and no address is recorded,
    // yet the dialog still shows and its loop ends on the user's close.
    hostsim::FailCall("DG::BrowserBase::LoadURL", -1);
    bool ran = false;
    hostsim::SetPageScript("/settings", [&](const hostsim::Page&) { ran = true; });
    hostsim::SetWindowShownHandler([](hostsim::WindowId id) { hostsim::UserCloseWindow(id); });
    BrowserDialog dialog(module, 32523, 1, false);
    dialog.InitBrowserControl(Page("/settings"), 600, 400, "Config");
    EXPECT_TRUE(dialog.ShowIt());
    EXPECT_FALSE(ran);
    EXPECT_TRUE(hostsim::FindWindow(dialog.GetHostId())->Browser()->loadedAddresses.empty());
}

}  // namespace
