// The stand-in host's window layer on its own: windows from resources, the modal loop and its
// nesting, the browser control with scripted pages and their calls, faults and misuse.
#include "hostsim/Windows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "DG/DG.hpp"
#include "GSRoot/GSException.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/MainLoop.hpp"
#include "hostsim/Resources.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using hostsim::CallResult;

// Resource 100 is a dialog with a browser and an OK button, and resource 200 is a palette with
// only a browser. Item numbers are one-based, and the four numbers are x, y, width and height.
const char* const kResources = R"(
[dialog 100]
title = Dialog
size = 300 200
item 1 = browser 2 2 296 196
item 2 = button 190 170 100 20 OK

[palette 200]
title = Palette
size = 400 300
item 1 = browser 2 2 396 296
)";

// A dialog with a browser and a button, and a way to close it from its own loop.
class Dialog : public DG::ModalDialog, public DG::PanelObserver {
public:
    // Items bind by number to resource 100. The dialog observes itself, so its own
    // PanelCloseRequested decides user close requests; the destructor's Detach undoes this Attach.
    explicit Dialog(GSResModule module) : DG::ModalDialog(module, 100, module), browser(*this, 1), button(*this, 2) { Attach(*this); }
    ~Dialog() override { Detach(*this); }

    // The answer to a user close comes from acceptClose, which the nesting test turns off to
    // refuse a close once.
    void PanelCloseRequested(const DG::PanelCloseRequestEvent&, bool* accepted) override { *accepted = acceptClose; }

    DG::Browser browser;
    DG::Button button;
    bool acceptClose = true;
};

class WindowsTest : public ::testing::Test {
protected:
    // Every test starts from an empty main loop, no windows, no recorded wrong-thread calls and
    // the current thread as the main one, then loads kResources as a module; a load failure is
    // reported with the parser's error.
    WindowsTest()
    {
        hostsim::ResetMainLoop();
        hostsim::ResetWindows();
        hostsim::ClearWrongThreadCalls();
        hostsim::SetMainThread();
        std::string error;
        module = hostsim::LoadResourceText(kResources, "windows", &error);
        EXPECT_NE(module, InvalidResModule) << error;
    }
    // Clearing the loop and the windows here keeps the jobs and windows of one test out of the
    // next.
    ~WindowsTest() override
    {
        hostsim::ResetMainLoop();
        hostsim::UnloadResourceModule(module);
        hostsim::ResetWindows();
    }

    // A script object with one function.
    static GS::Ref<DG::JSObject, GS::Counter> Object(const char* name, DG::JSFunction::Callback fn)
    {
        // Every object built here is named ACAPI, so a call that names another object finds
        // nothing.
        GS::Ref<DG::JSObject, GS::Counter> object(new DG::JSObject("ACAPI"));
        object->AddItem(new DG::JSFunction(name, std::move(fn)));
        return object;
    }

    hostsim::FaultScope faults;
    GSResModule module = InvalidResModule;
};

TEST_F(WindowsTest, AWindowIsBuiltFromItsResource)
{
    Dialog dialog(module);
    const auto w = *hostsim::FindWindow(dialog.GetHostId());
    EXPECT_EQ(w.title, "Dialog");
    EXPECT_EQ(w.clientWidth, 300);
    EXPECT_EQ(w.clientHeight, 200);
    ASSERT_EQ(w.items.size(), 2u);
    // items is zero-based, so items[1] is resource item 2: the OK button at x 190.
    EXPECT_EQ(w.items[1].kind, hostsim::WindowItem::Kind::Button);
    EXPECT_EQ(w.items[1].text, "OK");
    EXPECT_EQ(w.items[1].x, 190);
    // A window built from its resource starts hidden, and a well-formed build records no misuse.
    EXPECT_FALSE(w.visible);
    ASSERT_NE(w.Browser(), nullptr);
    EXPECT_THAT(hostsim::WindowMisuse(), IsEmpty());
}

TEST_F(WindowsTest, MisuseIsRecorded)
{
    {
        // Each line here misuses the window layer once. Misuse is recorded rather than thrown, so
        // the block runs through, and the messages are checked below in this order: resource 100
        // is not a palette, item 2 is a button, item 3 is absent, the second EndMoveResizeItems is
        // unmatched, the width is negative, and hot keys are enabled with no disable before.
        DG::Palette wrongKind(module, 100, module, GS::Guid::Generate());
        DG::Browser onAButton(wrongKind, 2);
        DG::Item missing(wrongKind, 3);
        wrongKind.BeginMoveResizeItems();
        wrongKind.EndMoveResizeItems();
        wrongKind.EndMoveResizeItems();
        onAButton.SetSize(-4, 10);
        DGEnableHotKeys(-32768);
    }
    DG::ModalDialog noResource(module, 999, module);
    // Host ids are handed out in sequence, so the palette built above has this dialog's id minus
    // one.
    const std::string window = std::to_string(noResource.GetHostId() - 1);
    EXPECT_THAT(hostsim::WindowMisuse(),
                ElementsAre("DG::Palette::Palette: window resource 100 is not a palette", "DG::Item::Item: item 2 of window " + window + " is of another kind",
                            "DG::Item::Item: window " + window + " has no item 3", "DG::Dialog::EndMoveResizeItems without BeginMoveResizeItems",
                            "DG::Item::SetSize: negative width -4", "DGEnableHotKeys without DGDisableHotKeys",
                            "DG::ModalDialog::ModalDialog: no window resource 999 in module " + std::to_string(module)));
}

TEST_F(WindowsTest, TheModalLoopRunsJobsUntilTheDialogIsAskedToClose)
{
    Dialog dialog(module);
    std::vector<std::string> order;
    // This job runs inside Invoke's modal loop, where the window is already visible; a second
    // Invoke of the same dialog is refused and recorded.
    hostsim::PostToMainLoop([&] {
        order.push_back("job in the loop, visible " + std::to_string(hostsim::FindWindow(dialog.GetHostId())->visible));
        EXPECT_FALSE(dialog.Invoke()) << "a second Invoke is refused";
        // The close request does not stop this job: its remaining lines still run. The loop ends
        // once the job returns, so the job posted next never runs.
        dialog.PostCloseRequest(DG::ModalDialog::Accept);
        hostsim::PostToMainLoop([&] { order.push_back("after the close request"); });
        order.push_back("end of the closing job");
    });
    EXPECT_TRUE(dialog.Invoke());
    order.push_back("Invoke returned");
    EXPECT_THAT(order, ElementsAre("job in the loop, visible 1", "end of the closing job", "Invoke returned"));
    EXPECT_EQ(hostsim::PendingJobs(), 2u) << "the loop ended once the closing job was handled (the shown notice waits too)";
    EXPECT_THAT(hostsim::WindowMisuse(),
                ElementsAre("DG::ModalDialog::Invoke: window " + std::to_string(dialog.GetHostId()) + " already runs its modal loop"));
}

TEST_F(WindowsTest, DialogsNestAndTheUserClosesTheTopOne)
{
    Dialog outer(module);
    std::unique_ptr<Dialog> inner;
    std::vector<std::string> order;
    // The shown handler drives the scenario. Showing the outer dialog creates and runs the inner
    // one from inside the outer loop, and showing the inner one closes it as a user would.
    hostsim::SetWindowShownHandler([&](hostsim::WindowId id) {
        const std::string stack = std::to_string(hostsim::ModalStack().size());
        if (id == outer.GetHostId()) {
            order.push_back("outer shown, stack " + stack);
            inner = std::make_unique<Dialog>(module);
            // The outer dialog asked to close while the inner one runs: it ends after the inner one.
            outer.PostCloseRequest(DG::ModalDialog::Accept);
            // The inner loop runs on top of the outer one, which is why ModalStack reads 1 and
            // then 2.
            EXPECT_FALSE(inner->Invoke()) << "closed by the user: the cancel response";
            order.push_back("inner closed");
        } else {
            order.push_back("inner shown, stack " + stack);
            // The first close is refused through PanelCloseRequested and the window stays visible;
            // the second is accepted and ends the inner loop with the cancel response.
            inner->acceptClose = false;
            hostsim::UserCloseWindow(id);
            order.push_back("refused, visible " + std::to_string(hostsim::FindWindow(id)->visible));
            inner->acceptClose = true;
            hostsim::UserCloseWindow(id);
        }
    });
    // Invoke returns true because the outer dialog's own Accept takes effect only after the inner
    // loop has ended.
    EXPECT_TRUE(outer.Invoke());
    EXPECT_THAT(order, ElementsAre("outer shown, stack 1", "inner shown, stack 2", "refused, visible 1", "inner closed"));
    EXPECT_THAT(hostsim::ModalStack(), IsEmpty());
}

TEST_F(WindowsTest, ADialogDestroyedInsideItsOwnLoopEndsIt)
{
    auto dialog = std::make_unique<Dialog>(module);
    Dialog* raw = dialog.get();
    // Destroying the dialog from within its own loop makes Invoke return false and empties the
    // modal stack; raw is used only for the call entered before the reset.
    hostsim::PostToMainLoop([&] { dialog.reset(); });
    EXPECT_FALSE(raw->Invoke());
    EXPECT_THAT(hostsim::ModalStack(), IsEmpty());
}

TEST_F(WindowsTest, AModalLoopNeverClosedIsGivenUpAndRecorded)
{
    // With a zero limit and no close request posted, the loop gives up at once, and Invoke returns
    // false and records it.
    hostsim::SetModalLoopLimit(std::chrono::milliseconds(0));
    Dialog dialog(module);
    EXPECT_FALSE(dialog.Invoke());
    EXPECT_THAT(hostsim::WindowMisuse(),
                ElementsAre("DG::ModalDialog::Invoke: the modal loop of window " + std::to_string(dialog.GetHostId()) + " was never closed"));
}

TEST_F(WindowsTest, APageCallsRegisteredFunctionsThroughTheLoop)
{
    DG::Palette palette(module, 200, module, GS::Guid::Generate());
    DG::Browser browser(palette, 1);
    std::vector<std::string> log;
    std::optional<hostsim::Page> page;
    // The script for path /p runs each time a page at that path loads. It logs every load but
    // makes calls only from the first page, which it keeps in page.
    hostsim::SetPageScript("/p", [&](const hostsim::Page& p) {
        log.push_back("loaded " + p.Address().ToUtf8());
        if (page) return;  // calls from the first page only
        page = p;
        for (const char* fn : {"echo", "missing", "throws"})
            p.Call(fn, hostsim::ScriptText("hi"), [&log, fn](const CallResult& r) { log.push_back(std::string(fn) + " " + r.Describe()); });
        p.Call("echo", {}, [&](const CallResult& r) { log.push_back("other object " + r.Describe()); }, "Other");
    });
    // Loading and the calls both wait for RunPending, so the object registered afterwards is
    // already in place when the calls run.
    EXPECT_TRUE(browser.LoadURL("https://h.example.com/p?q=1#top"));
    auto object = Object("echo", [&](DG::JSRef arg) {
        log.push_back("echo runs");
        return arg;
    });
    // The exception does not propagate: it is recorded under the function's name and reported to
    // the caller as a throw.
    object->AddItem(new DG::JSFunction("throws", [](DG::JSRef) -> DG::JSRef { throw std::runtime_error("boom"); }));
    EXPECT_TRUE(browser.RegisterAsynchJSObject(object));
    EXPECT_TRUE(log.empty()) << "pages load from the loop";
    hostsim::RunPending();
    EXPECT_THAT(log, ElementsAre("loaded https://h.example.com/p?q=1#top", "echo runs", "echo \"hi\"", "missing (no such function)",
                                 "throws (the function threw)", "other object (no such object)"));
    EXPECT_THAT(hostsim::UnhandledScriptExceptions(), ElementsAre("throws: boom"));

    // An answer that arrives after the control loaded another page finds its page gone.
    log.clear();
    // The call is queued against the saved page, then Reload replaces that page. When the loop
    // runs, the reloaded page logs first and the late answer finds its page no longer current.
    page->Call("echo", hostsim::ScriptText("late"), [&](const CallResult& r) { log.push_back("late " + r.Describe()); });
    browser.Reload();
    hostsim::RunPending();
    EXPECT_THAT(log, ElementsAre("loaded https://h.example.com/p?q=1#top", "late (page gone)"));
    EXPECT_FALSE(page->IsCurrent());
}

TEST_F(WindowsTest, FaultsOfCallsWithAndWithoutAResult)
{
    DG::Palette palette(module, 200, module, GS::Guid::Generate());
    DG::Browser browser(palette, 1);
    // A failing call with a result reports false, as LoadURL and RegisterAsynchJSObject do;
    // SetTitle has no result, so it throws a GeneralException that names the call and the code.
    hostsim::FailCall("DG::BrowserBase::LoadURL", -5);
    hostsim::FailCall("DG::BrowserBase::RegisterAsynchJSObject", -5);
    hostsim::FailCall("DG::Dialog::SetTitle", -7);
    EXPECT_FALSE(browser.LoadURL("https://h.example.com/p"));
    EXPECT_FALSE(browser.RegisterAsynchJSObject(Object("f", nullptr)));
    try {
        palette.SetTitle("x");
        ADD_FAILURE() << "no exception";
    } catch (const GS::GeneralException& e) {
        EXPECT_EQ(e.GetMessage(), "DG::Dialog::SetTitle failed (error -7)");
    }
    // The failed SetTitle leaves the title from the resource.
    EXPECT_EQ(palette.GetTitle(), "Palette");
    hostsim::RunPending();
    const auto w = *hostsim::FindWindow(palette.GetHostId());
    // Even after the loop runs, the failed load and registration leave nothing in the browser.
    EXPECT_TRUE(w.Browser()->loadedAddresses.empty());
    EXPECT_THAT(w.Browser()->scriptObjects, IsEmpty());
}

TEST_F(WindowsTest, ThePaletteShowsHidesAndClosesAsTheUserAsks)
{
    DG::Palette palette(module, 200, module, GS::Guid::Generate());
    std::vector<hostsim::WindowId> shown;
    hostsim::SetWindowShownHandler([&](hostsim::WindowId id) { shown.push_back(id); });
    palette.Show();
    palette.Show();
    hostsim::RunPending();
    // The second Show, on an already visible palette, sends no second notice.
    EXPECT_THAT(shown, ElementsAre(palette.GetHostId())) << "shown once: it already was the second time";
    hostsim::UserCloseWindow(palette.GetHostId());
    // With no observer attached to refuse, a user close hides the palette.
    EXPECT_FALSE(palette.IsVisible()) << "no observer refused";
}

TEST_F(WindowsTest, ACallFromAnotherThreadIsRecorded)
{
    DG::Palette palette(module, 200, module, GS::Guid::Generate());
    std::thread other([&] { (void)palette.GetTitle(); });
    other.join();
    // Calls from a thread other than the main one are recorded by name. The list is cleared
    // afterwards so later checks start empty.
    EXPECT_THAT(hostsim::WrongThreadCalls(), ElementsAre("DG::Dialog::GetTitle"));
    hostsim::ClearWrongThreadCalls();
}

}  // namespace
