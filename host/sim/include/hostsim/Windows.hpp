// The stand-in host's windows as a user sees and handles them, and the pages they show.
//
// What is on screen: every window that exists (dialogs, palettes) with its title, client size,
// items and their places, and for each browser control the address it shows, the pages loaded,
// the script objects registered and the script run in it.
//
// Pages are scripted: a test or tool registers, per address path ("/settings"), a plain C++
// script that the stand-in runs each time a browser control loads a page at that path. The
// script acts as the page would: it calls functions of the objects registered with its control
// (arguments and results as script values, each call and each result passing through the main
// loop), closes its window as a user would, or does nothing and leaves the window to the user.
// A page without a script loads and waits.
//
// Everything here is used on the main thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DG/JS.hpp"
#include "GSRoot/Guid.hpp"
#include "hostsim/Resources.hpp"

namespace hostsim {

using WindowId = int;

struct BrowserView {
    GS::UniString address;                      // the address asked for last
    std::vector<GS::UniString> loadedAddresses;  // each page load, oldest first
    std::vector<GS::UniString> scriptObjects;    // names of the objects registered now
    int registrations = 0;                       // RegisterAsynchJSObject calls that succeeded
    std::vector<GS::UniString> executedScripts;
    std::vector<GS::UniString> cookies;
    int cookieClears = 0;
};

struct ItemView {
    short id = 0;
    WindowItem::Kind kind = WindowItem::Kind::Text;
    short x = 0, y = 0, width = 0, height = 0;
    bool visible = true;
    GS::UniString text;
    std::optional<BrowserView> browser;  // for a browser item with a control made on it
};

struct WindowView {
    WindowId id = 0;
    WindowLayout::Kind kind = WindowLayout::Kind::ModalDialog;
    GSResModule module = 0;
    GSResID resourceId = 0;
    GSResModule iconModule = 0;
    GS::Guid guid;  // a palette's identity
    GS::UniString title;
    short clientWidth = 0, clientHeight = 0;
    short minClientWidth = 0, minClientHeight = 0;
    bool visible = false;       // on screen: a palette shown, a dialog while its modal loop runs
    bool eventProcessing = false;
    int activations = 0;
    std::vector<ItemView> items;  // item 1 first

    const ItemView* Item(short itemId) const;
    const BrowserView* Browser(short itemId = 1) const;
};

// Every window that exists, oldest first.
std::vector<WindowView> Windows();
std::optional<WindowView> FindWindow(WindowId id);
// The modal dialogs whose loops run now, outermost first.
std::vector<WindowId> ModalStack();

// The outcome of one call that a page made.
struct CallResult {
    enum class Outcome {
        Returned,    // the function returned `value` (null: undefined)
        NoObject,    // the control has no object of that name
        NoFunction,  // the object has no such function
        Threw,       // the function threw; the control caught it (see UnhandledScriptExceptions)
        PageGone,    // the page was unloaded, or its window destroyed, before the result came
    };
    Outcome outcome = Outcome::PageGone;
    DG::JSRef value;

    // "undefined", "true", "\"text\"" and so on for a returned value; the outcome otherwise.
    std::string Describe() const;
};

// A page loaded in a browser control; a copyable handle that goes stale when the control loads
// another page or is destroyed.
class Page {
public:
    Page(int browserId, unsigned loadNumber) : browserId(browserId), loadNumber(loadNumber) {}

    bool IsCurrent() const;
    WindowId Window() const;  // 0 when the control is gone
    GS::UniString Address() const;

    // Calls object.function(argument) as a page does: the call runs from the main loop, and its
    // result reaches `then` (when given) from the loop afterwards. Every call ends exactly once.
    void Call(const GS::UniString& function, DG::JSRef argument = {}, std::function<void(const CallResult&)> then = {},
              const GS::UniString& object = "ACAPI") const;
    // The same, and runs the main loop (nested, as a modal loop does) until the result is there.
    CallResult CallAndWait(const GS::UniString& function, DG::JSRef argument = {}, const GS::UniString& object = "ACAPI") const;

    // The page stores a cookie in its control.
    void SetCookie(const GS::UniString& cookie) const;

private:
    int browserId;
    unsigned loadNumber;
};

using PageScript = std::function<void(const Page&)>;

// The script that runs when a page at `path` (the address's path, without query) loads.
void SetPageScript(const std::string& path, PageScript script);
void ClearPageScripts();

// Script values for a page's arguments.
DG::JSRef ScriptText(const GS::UniString& text);
DG::JSRef ScriptBool(bool value);
DG::JSRef ScriptNumber(double value);
DG::JSRef ScriptNull();
DG::JSRef ScriptObject();  // an empty object, not a plain value
std::string DescribeScriptValue(const DG::JSRef& value);

// The user's hand. Each acts at once, as the host's event handling does.
void UserCloseWindow(WindowId id);  // the window's close box
void UserResizeWindow(WindowId id, short horizontalChange, short verticalChange);
void UserClickButton(WindowId id, short itemId);

// Called from the main loop each time a window comes on screen (a dialog's modal loop starts,
// a hidden palette is shown): where a test acts as the user of a window whose page waits.
void SetWindowShownHandler(std::function<void(WindowId)> handler);

// How the browser control treats its registered objects when it loads a page: kept (the
// default) or dropped at each load request, so that only objects registered after the request
// serve the new page.
void SetScriptObjectsKept(bool kept);

// How long a modal loop may run without being closed before the stand-in gives up on the test
// that forgot to close it: the dialog is closed with the cancel response and a misuse recorded.
void SetModalLoopLimit(std::chrono::milliseconds limit);

// Misuse of the window layer by the add-on (a negative size, an item of the wrong kind, a
// second Invoke, a modal loop never closed, a missing resource); tests expect none.
std::vector<std::string> WindowMisuse();
// Exceptions that a script function let out; the host survived them, a real one might not.
std::vector<std::string> UnhandledScriptExceptions();
// How deep the application's keyboard shortcuts are turned off now (0: on).
int HotKeysDisabled();

// Forgets scripts, handlers, switches and records (not the windows that exist).
void ResetWindows();

}  // namespace hostsim
