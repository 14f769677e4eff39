/*
 * Checks what the tests expect of the PaletteController singleton. For each kind it holds a window
 * factory, an address provider, a title and an initial size, and Show builds a window, initialises
 * it with those and shows it. RecordingWindow writes every call into the fixture's vector, so each
 * test compares the whole ordered log. A non-palette window runs a supplied callback as its modal
 * loop, which lets a test call the registry while the dialog is open. The fixture destroys and
 * re-fetches the instance around every test, so no window or configuration carries over from one
 * test to the next.
 */
#include "registry/ctrl_PaletteControler.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using pemtrix::controllers::PaletteController;
using pemtrix::kwWebEngine::IBrowserWindow;
using Kind = pemtrix::kwWebEngine::PaletteIdentifiers;

// A window that writes every call into a shared log; a dialog's ShowIt runs `modalLoop` as its
// modal loop, so a test can act while the dialog is open.
class RecordingWindow : public IBrowserWindow {
public:
    // `log` must outlive the window, because the destructor still writes to it; the fixture's
    // vector serves as that log.
    RecordingWindow(bool palette, std::string name, std::vector<std::string>* log, std::function<void()> modalLoop)
        : IBrowserWindow(palette), name(std::move(name)), log(log), modalLoop(std::move(modalLoop))
    {
        Log("made");
    }
    // The "destroyed" entry is how a test sees the moment the registry lets go of its last
    // reference to a window.
    ~RecordingWindow() { Log("destroyed"); }

    void NotifySelectionChanged() override { Log("selection"); }
    void InitBrowserControl(const GS::UniString& url, short w, short h, const GS::UniString& title) override
    {
        Log("init " + url.ToUtf8() + " " + std::to_string(w) + "x" + std::to_string(h) + " " + title.ToUtf8());
    }
    void GoResize(short w, short h) override { Log("resize " + std::to_string(w) + "x" + std::to_string(h)); }
    void Reload(const GS::UniString& url, const GS::UniString* suffix) override
    {
        // The suffix is glued straight onto the address, so "#2" followed by "?x=1" logs as
        // "...#2?x=1"; a null suffix adds nothing.
        Log("reload " + url.ToUtf8() + (suffix ? suffix->ToUtf8() : ""));
    }
    void SetTitle(const GS::UniString& title) override { Log("title " + title.ToUtf8()); }
    void ClearCache() override {}
    void ExecuteJs(const GS::UniString&) override {}
    bool IsVisible() override { return visible; }
    // For a dialog this blocks like a modal dialog: it runs the loop, then becomes invisible and
    // logs "closed" before returning. A palette only becomes visible and returns at once.
    bool ShowIt() override
    {
        Log("show");
        visible = true;
        if (!getIsPalette()) {
            if (modalLoop) modalLoop();
            visible = false;
            Log("closed");
        }
        return true;
    }
    bool HideIt() override
    {
        visible = false;
        Log("hide");
        return true;
    }

    bool visible = false;

private:
    void Log(const std::string& what) { log->push_back(name + ": " + what); }
    std::string name;
    std::vector<std::string>* log;
    std::function<void()> modalLoop;
};

class PaletteControllerTest : public ::testing::Test {
protected:
    // Any instance left by another test is destroyed first, so getInstance builds an empty
    // registry.
    PaletteControllerTest()
    {
        PaletteController::DestroyInstance();
        registry = PaletteController::getInstance();
    }
    // The destructor body runs before the members are destroyed, so windows the registry still
    // holds log while `log` exists.
    ~PaletteControllerTest() override { PaletteController::DestroyInstance(); }

    std::shared_ptr<PaletteController> registry;
    std::vector<std::string> log;
    // Set by the factory only for the palette kind, so a test can reach the window the registry
    // made.
    std::shared_ptr<RecordingWindow> palette;

    void Register(Kind kind, const std::string& name, const char* path, std::function<void()> modalLoop = {})
    {
        // VerifyTextures is the only kind these tests build as a palette; every other kind is a
        // modal dialog.
        const bool isPalette = kind == Kind::VerifyTextures;
        // The factory captures `this` to write to `log` and `palette`, so the registry must be
        // destroyed before the fixture ends.
        registry->RegisterFactory(kind, [this, isPalette, name, modalLoop] {
            auto w = std::make_shared<RecordingWindow>(isPalette, name, &log, modalLoop);
            if (isPalette) palette = w;
            return w;
        });
        int calls = 0;
        // `calls` is copied into a mutable lambda, so each provider counts its own calls. The
        // first address ends "#1" and the second "#2", which shows in the log which call fed init
        // or reload.
        registry->SetConfiguration_Url(kind, [path, calls]() mutable {
            return GS::UniString(std::string("https://app.example.com") + path + "#" + std::to_string(++calls));
        });
        registry->SetConfiguration_WindowTitle(kind, GS::UniString(name.c_str()));
        registry->SetConfiguration_InitialSize(kind, 1244, 788);
    }
};

// Setting the title and size a second time changes nothing, while a second factory replaces the
// first.
TEST_F(PaletteControllerTest, FirstConfigurationStaysLastFactoryWins)
{
    Register(Kind::Settings, "first", "/settings");
    registry->SetConfiguration_WindowTitle(Kind::Settings, "second title");
    registry->SetConfiguration_InitialSize(Kind::Settings, 1, 1);
    registry->RegisterFactory(Kind::Settings, [this] { return std::make_shared<RecordingWindow>(false, "replaced", &log, nullptr); });
    registry->Show(Kind::Settings);
    EXPECT_EQ(log, (std::vector<std::string>{"replaced: made", "replaced: init https://app.example.com/settings#1 1244x788 first",
                                             "replaced: show", "replaced: closed", "replaced: destroyed"}));
}

// Inside the modal loop, a title change reaches the live dialog and a Show finds it visible and
// does nothing. Once it has closed, SetWindowTitle and Reload find no window and log nothing.
TEST_F(PaletteControllerTest, ADialogLivesOnlyWhileItsModalLoopRuns)
{
    Register(Kind::ImportTexture, "import", "/import-texture", [this] {
        registry->SetWindowTitle(Kind::ImportTexture, "Retitled");
        registry->Show(Kind::ImportTexture);  // already live and visible: nothing
    });
    registry->Show(Kind::ImportTexture);
    registry->SetWindowTitle(Kind::ImportTexture, "too late");
    registry->Reload(Kind::ImportTexture, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"import: made", "import: init https://app.example.com/import-texture#1 1244x788 import",
                                             "import: show", "import: title Retitled", "import: closed", "import: destroyed"}));

    // The next Show makes a new dialog with the registered title and a fresh address.
    log.clear();
    registry->Show(Kind::ImportTexture);
    // log[0] is "made", so log[1] is the init of the new dialog, fed by the provider's second
    // call.
    EXPECT_EQ(log[1], "import: init https://app.example.com/import-texture#2 1244x788 import");
}

// A Show from inside one dialog's loop runs the second dialog to its end before the first dialog's
// loop goes on.
TEST_F(PaletteControllerTest, TheResultWindowOpensOnTopOfTheImportDialog)
{
    Register(Kind::ImportComplete, "result", "/import-texture-complete");
    Register(Kind::ImportTexture, "import", "/import-texture", [this] {
        registry->Show(Kind::ImportComplete);
        registry->SetWindowTitle(Kind::ImportTexture, "still open");
    });
    registry->Show(Kind::ImportTexture);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "import: made", "import: init https://app.example.com/import-texture#1 1244x788 import", "import: show",
                       "result: made", "result: init https://app.example.com/import-texture-complete#1 1244x788 result",
                       "result: show", "result: closed", "result: destroyed", "import: title still open", "import: closed",
                       "import: destroyed"}));
}

// A palette is built once. Reload before it exists does nothing, and a Show while it is visible
// does nothing. After HideIt, Reload asks the provider again (#2), appends the suffix, and Show
// re-shows the same window without a new init.
TEST_F(PaletteControllerTest, ThePaletteIsMadeOnceAndShownAgainAfterClosing)
{
    Register(Kind::VerifyTextures, "update", "/verify-textures");
    registry->Reload(Kind::VerifyTextures, nullptr);  // no window yet: nothing
    registry->Show(Kind::VerifyTextures);
    registry->Show(Kind::VerifyTextures);  // visible: nothing
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(palette->getIsPalette());
    palette->HideIt();
    const GS::UniString suffix("?x=1");
    registry->Reload(Kind::VerifyTextures, &suffix);
    registry->Show(Kind::VerifyTextures);
    EXPECT_EQ(log, (std::vector<std::string>{"update: made", "update: init https://app.example.com/verify-textures#1 1244x788 update",
                                             "update: show", "update: hide",
                                             "update: reload https://app.example.com/verify-textures#2?x=1", "update: show"}));
    // Only the registry's reference remains after both resets, so the window lives until
    // DestroyInstance.
    std::weak_ptr<RecordingWindow> weak = palette;
    palette.reset();
    registry.reset();
    EXPECT_FALSE(weak.expired()) << "the registry keeps the palette";
    PaletteController::DestroyInstance();
    EXPECT_TRUE(weak.expired());
}

TEST_F(PaletteControllerTest, KindsWithoutFactoryOrWindowDoNothing)
{
    registry->Show(Kind::DataConsent);
    registry->Reload(Kind::DataConsent, nullptr);
    registry->SetWindowTitle(Kind::DataConsent, "x");
    EXPECT_TRUE(log.empty());
}

// A second address provider for a kind is ignored; the first one keeps supplying addresses.
TEST_F(PaletteControllerTest, TheFirstAddressProviderStays)
{
    Register(Kind::Settings, "settings", "/settings");
    registry->SetConfiguration_Url(Kind::Settings, [] { return GS::UniString("https://other.example.com/"); });
    registry->Show(Kind::Settings);
    EXPECT_EQ(log[1], "settings: init https://app.example.com/settings#1 1244x788 settings");
}

// A window that throws while it is being made or first shown is dropped before the exception
// goes on, so the next Show makes a fresh one instead of finding a live window and doing nothing.
TEST_F(PaletteControllerTest, AWindowThatThrowsWhileMadeOrShownIsNotLeftBehind)
{
    // With inInit true this throws from InitBrowserControl; otherwise init succeeds and ShowIt
    // throws.
    class Throwing : public RecordingWindow {
    public:
        Throwing(bool palette, std::vector<std::string>* log, bool inInit) : RecordingWindow(palette, "w", log, {}), inInit(inInit) {}
        void InitBrowserControl(const GS::UniString& url, short w, short h, const GS::UniString& title) override
        {
            if (inInit) throw std::runtime_error("no browser");
            RecordingWindow::InitBrowserControl(url, w, h, title);
        }
        bool ShowIt() override
        {
            if (!inInit) throw std::runtime_error("cannot show");
            return RecordingWindow::ShowIt();
        }
        bool inInit;
    };
    // Covers a dialog and a palette, each failing at both points.
    for (Kind kind : {Kind::ImportComplete, Kind::VerifyTextures}) {
        for (bool inInit : {true, false}) {
            // Each round starts with a fresh instance, so a palette from the previous round cannot
            // answer the Show.
            PaletteController::DestroyInstance();
            registry = PaletteController::getInstance();
            Register(kind, "w", "/page");
            int made = 0;
            registry->RegisterFactory(kind, [this, kind, inInit, &made]() -> std::shared_ptr<IBrowserWindow> {
                // `made` is shared by reference. The first build throws and the second gives a
                // working window, so made == 2 proves that Show built again.
                if (made++ == 0) return std::make_shared<Throwing>(kind == Kind::VerifyTextures, &log, inInit);
                return std::make_shared<RecordingWindow>(kind == Kind::VerifyTextures, "fresh", &log, nullptr);
            });
            log.clear();
            EXPECT_THROW(registry->Show(kind), std::runtime_error);
            // The registry has already released the failed window by the time the exception
            // reaches the test.
            EXPECT_EQ(log.back(), "w: destroyed") << static_cast<int>(kind) << inInit;
            registry->Show(kind);
            EXPECT_EQ(made, 2) << static_cast<int>(kind) << inInit;
            // After init, a dialog logs show, closed and destroyed, which puts init fourth from
            // the end; a palette logs only show, which puts it second. rfind with position 0
            // checks that the entry starts with the text.
            EXPECT_EQ(log[log.size() - (kind == Kind::VerifyTextures ? 2 : 4)].rfind("fresh: init", 0), 0u) << static_cast<int>(kind) << inInit;
        }
    }
    // The last palette logs when it goes; let it go while the log is still there.
    registry.reset();
    PaletteController::DestroyInstance();
}

}  // namespace
