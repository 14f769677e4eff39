/*
 * Keeps simulated windows, their items and embedded browser controls in one shared state, and lets
 * tests read snapshots of them, drive page loads, call functions that page scripts registered, and
 * act as the user. Page loads are numbered per browser: RequestLoad raises `requested`, and
 * LoadPage runs either at once or on a later main-loop turn. LoadPage drops any load that a newer
 * request has overtaken. A Page handle counts as current only while both the loaded and the
 * requested number equal its own. Script calls and their results each travel through a posted
 * main-loop task. The user actions copy observer lists before walking them, then look the panel up
 * again, because any handler may close or destroy the window.
 */
#include "hostsim/Windows.hpp"

#include <cmath>
#include <memory>
#include <sstream>

#include "simstate/WindowsSim.hpp"
#include "hostsim/MainLoop.hpp"

namespace hostsim {

namespace detail {

// Item ids are 1-based positions in `items`: id 1 maps to items[0], while 0, negative ids and ids
// past the end give null.
ItemRec* PanelRec::Item(short itemId)
{
    if (itemId < 1 || static_cast<std::size_t>(itemId) > items.size()) return nullptr;
    return &items[static_cast<std::size_t>(itemId - 1)];
}

WindowsState& WinState()
{
    // A function-local static, built on first use and shared by every function in this file.
    static WindowsState state;
    return state;
}

PanelRec* FindPanel(WindowId id)
{
    auto& panels = WinState().panels;
    const auto it = panels.find(id);
    return it == panels.end() ? nullptr : &it->second;
}

BrowserRec* FindBrowser(int browserId)
{
    auto& browsers = WinState().browsers;
    const auto it = browsers.find(browserId);
    return it == browsers.end() ? nullptr : &it->second;
}

// Misuse is only recorded as text for WindowMisuse to return; nothing is thrown and the caller
// carries on.
void Misuse(const std::string& what)
{
    WinState().misuse.push_back(what);
}

namespace {

// The path of an address: from the first "/" after the host to "?" or "#".
std::string PathOf(const GS::UniString& address)
{
    std::string text = address.ToUtf8();
    const auto scheme = text.find("://");
    const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const auto slash = text.find('/', hostStart);
    if (slash == std::string::npos) return "/";
    const auto end = text.find_first_of("?#", slash);
    return text.substr(slash, end == std::string::npos ? std::string::npos : end - slash);
}

void LoadPage(int browserId, unsigned loadNumber)
{
    BrowserRec* rec = FindBrowser(browserId);
    if (rec == nullptr || rec->requested != loadNumber) return;  // superseded, or the control went
    // The load is marked done before any handler runs, so a Page built inside the URL-change
    // handler or the page script is already current.
    rec->loaded = loadNumber;
    rec->loadedAddresses.push_back(rec->address);
    // The address is copied because the handler may change or destroy `rec`.
    const GS::UniString address = rec->address;
    if (const auto handler = rec->urlChangeHandler) {
        handler(*rec->control, DG::BrowserURLChangeArg{address});
        // The handler may have destroyed the control, which would leave `rec` dangling, so it is
        // looked up again before going on.
        if (FindBrowser(browserId) == nullptr) return;
    }
    const auto& scripts = WinState().pageScripts;
    const auto script = scripts.find(PathOf(address));
    if (script == scripts.end() || !script->second) return;
    const PageScript run = script->second;  // a page script may replace the scripts
    // Page carries the browser id and this load's number, so if the script starts another load,
    // its Page stops being current.
    run(Page(browserId, loadNumber));
}

bool IsCurrentPage(int browserId, unsigned loadNumber)
{
    const BrowserRec* rec = FindBrowser(browserId);
    // Both numbers must match. `loaded` rules out a load that has not run yet, and `requested`
    // rules out a newer request still pending.
    return rec != nullptr && rec->loaded == loadNumber && rec->requested == loadNumber;
}

}  // namespace

void RequestLoad(BrowserRec& browser)
{
    // When objects are not kept, each new load drops the script objects the previous page
    // registered.
    if (!WinState().objectsKept) browser.objects.clear();
    // Raising the number turns any earlier LoadPage still queued for this browser into a no-op.
    const unsigned loadNumber = ++browser.requested;
    const int browserId = browser.id;
    // With loadsAtOnce the page loads inside this call. Otherwise it loads on a later main-loop
    // turn, so the caller returns before any handler fires.
    if (WinState().loadsAtOnce)
        LoadPage(browserId, loadNumber);
    else
        PostToMainLoop([browserId, loadNumber] { LoadPage(browserId, loadNumber); });
}

void PostShown(WindowId id)
{
    // The window may have been closed before the posted task runs, so the shown handler is skipped
    // for a missing panel.
    PostToMainLoop([id] {
        if (FindPanel(id) == nullptr) return;
        if (const auto handler = WinState().shownHandler) handler(id);
    });
}

}  // namespace detail

using detail::FindBrowser;
using detail::FindPanel;
using detail::WinState;

const ItemView* WindowView::Item(short itemId) const
{
    // Searches by the item's own id field, unlike PanelRec::Item, which indexes by position.
    for (const auto& item : items)
        if (item.id == itemId) return &item;
    return nullptr;
}

const BrowserView* WindowView::Browser(short itemId) const
{
    const ItemView* item = Item(itemId);
    // Null for an unknown id and for an item that has no browser.
    return item != nullptr && item->browser ? &*item->browser : nullptr;
}

namespace {

// Builds a value snapshot, so later changes to the panel do not show in it. A browser is attached
// only when the item's browserId still finds one.
WindowView ViewOf(const detail::PanelRec& rec)
{
    WindowView view;
    view.id = rec.id;
    view.kind = rec.kind;
    view.module = rec.module;
    view.resourceId = rec.resourceId;
    view.iconModule = rec.iconModule;
    view.guid = rec.guid;
    view.title = rec.title;
    view.clientWidth = rec.clientWidth;
    view.clientHeight = rec.clientHeight;
    view.minClientWidth = rec.minClientWidth;
    view.minClientHeight = rec.minClientHeight;
    view.visible = rec.visible;
    view.eventProcessing = rec.eventProcessing;
    view.activations = rec.activations;
    for (const auto& item : rec.items) {
        ItemView iv;
        iv.id = item.id;
        iv.kind = item.kind;
        iv.x = item.x;
        iv.y = item.y;
        iv.width = item.width;
        iv.height = item.height;
        iv.visible = item.visible;
        iv.text = item.text;
        if (const auto* b = FindBrowser(item.browserId)) {
            BrowserView bv;
            bv.address = b->address;
            bv.loadedAddresses = b->loadedAddresses;
            // Only the names of script objects are copied, not the objects themselves.
            for (const auto& o : b->objects) bv.scriptObjects.push_back(o.first);
            bv.registrations = b->registrations;
            bv.executedScripts = b->executedScripts;
            bv.cookies = b->cookies;
            bv.cookieClears = b->cookieClears;
            iv.browser = bv;
        }
        view.items.push_back(iv);
    }
    return view;
}

}  // namespace

std::vector<WindowView> Windows()
{
    CheckMainThread("hostsim::Windows");
    std::vector<WindowView> views;
    for (const auto& entry : WinState().panels) views.push_back(ViewOf(entry.second));
    return views;
}

std::optional<WindowView> FindWindow(WindowId id)
{
    CheckMainThread("hostsim::FindWindow");
    const auto* rec = FindPanel(id);
    if (rec == nullptr) return std::nullopt;
    return ViewOf(*rec);
}

std::vector<WindowId> ModalStack()
{
    return WinState().modalStack;
}

// ---- Pages ---------------------------------------------------------------------------------

std::string DescribeScriptValue(const DG::JSRef& value)
{
    if (!value) return "undefined";
    // Function is tested before object, so a value that passes both casts is reported as a
    // function.
    if (dynamic_cast<const DG::JSFunction*>(value.Get()) != nullptr) return "[function]";
    if (dynamic_cast<const DG::JSObject*>(value.Get()) != nullptr) return "[object]";
    const auto* v = dynamic_cast<const DG::JSValue*>(value.Get());
    if (v == nullptr) return "[other]";
    switch (v->GetType()) {
        case DG::JSValue::UNDEFINED: return "undefined";
        case DG::JSValue::NULLTYPE: return "null";
        case DG::JSValue::BOOL: return v->GetBool() ? "true" : "false";
        case DG::JSValue::INTEGER: return std::to_string(v->GetInteger());
        case DG::JSValue::DOUBLE: {
            std::ostringstream out;
            // Default stream formatting keeps 6 significant digits: 2.5 gives "2.5" and 1.0/3
            // gives "0.333333".
            out << v->GetDouble();
            return out.str();
        }
        // Quotes set a string apart from a number, so "1" and 1 read differently.
        case DG::JSValue::STRING: return "\"" + v->GetString().ToUtf8() + "\"";
    }
    return "[other]";
}

std::string CallResult::Describe() const
{
    switch (outcome) {
        case Outcome::Returned: return DescribeScriptValue(value);
        case Outcome::NoObject: return "(no such object)";
        case Outcome::NoFunction: return "(no such function)";
        case Outcome::Threw: return "(the function threw)";
        case Outcome::PageGone: return "(page gone)";
    }
    return "(?)";
}

bool Page::IsCurrent() const
{
    return detail::IsCurrentPage(browserId, loadNumber);
}

WindowId Page::Window() const
{
    const auto* rec = FindBrowser(browserId);
    // Gives 0 once the browser no longer exists.
    return rec != nullptr ? rec->window : 0;
}

GS::UniString Page::Address() const
{
    const auto* rec = FindBrowser(browserId);
    return rec != nullptr ? rec->address : GS::UniString();
}

void Page::Call(const GS::UniString& function, DG::JSRef argument, std::function<void(const CallResult&)> then,
                const GS::UniString& object) const
{
    const int id = browserId;
    const unsigned number = loadNumber;
    // Everything is captured by value, because the Page and its caller may be gone by the time the
    // task runs.
    PostToMainLoop([id, number, function, argument, then, object] {
        CallResult result;
        // A page that is no longer current leaves the result default-constructed.
        if (detail::IsCurrentPage(id, number)) {
            const auto* rec = FindBrowser(id);
            GS::Ref<DG::JSObject, GS::Counter> target;
            // No early exit, so when a name was registered more than once, the last match wins.
            for (const auto& o : rec->objects)
                if (o.first == object) target = o.second;
            // A member that is missing or is not a function casts to null and is reported as
            // NoFunction.
            const auto fn = target ? GS::DynamicCast<DG::JSFunction>(target->FindItem(function)) : GS::Ref<DG::JSFunction, GS::Counter>();
            if (!target) {
                result.outcome = CallResult::Outcome::NoObject;
            } else if (!fn) {
                result.outcome = CallResult::Outcome::NoFunction;
            } else {
                // `target` and `fn` keep the object alive should the call destroy the control.
                try {
                    result.value = fn->Invoke(argument);
                    result.outcome = CallResult::Outcome::Returned;
                } catch (const std::exception& e) {
                    // A thrown exception is recorded for UnhandledScriptExceptions and turned into
                    // the Threw outcome instead of escaping the main loop.
                    WinState().unhandled.push_back(function.ToUtf8() + ": " + e.what());
                    result.outcome = CallResult::Outcome::Threw;
                } catch (...) {
                    WinState().unhandled.push_back(function.ToUtf8() + ": an exception of unknown type");
                    result.outcome = CallResult::Outcome::Threw;
                }
            }
        }
        // The result comes back in a second posted task, so `then` always runs on a later turn. If
        // the page was replaced in between, the result is reset to a default CallResult.
        PostToMainLoop([id, number, result, then]() mutable {
            if (!detail::IsCurrentPage(id, number)) result = CallResult{};
            if (then) then(result);
        });
    });
}

CallResult Page::CallAndWait(const GS::UniString& function, DG::JSRef argument, const GS::UniString& object) const
{
    // The slot is shared, so the callback can still write to it safely even if RunUntil has
    // already returned.
    auto answer = std::make_shared<std::optional<CallResult>>();
    Call(function, std::move(argument), [answer](const CallResult& r) { *answer = r; }, object);
    RunUntil([answer] { return answer->has_value(); });
    // If RunUntil stops before the answer arrives, a default CallResult is returned.
    return answer->has_value() ? **answer : CallResult{};
}

void Page::SetCookie(const GS::UniString& cookie) const
{
    // Does nothing once the browser is gone.
    if (auto* rec = FindBrowser(browserId)) rec->cookies.push_back(cookie);
}

void SetPageScript(const std::string& path, PageScript script)
{
    // Keyed by the path as PathOf produces it; setting a path again replaces its script.
    WinState().pageScripts[path] = std::move(script);
}

void ClearPageScripts()
{
    WinState().pageScripts.clear();
}

DG::JSRef ScriptText(const GS::UniString& text)
{
    return DG::JSRef(new DG::JSValue(text));
}

DG::JSRef ScriptBool(bool value)
{
    return DG::JSRef(new DG::JSValue(value));
}

DG::JSRef ScriptNumber(double value)
{
    // Whole numbers with magnitude below 2^31 become integers: 3.0 gives INTEGER 3, while 2.5 and
    // 3e10 stay DOUBLE. The bound is strict, so -2147483648 also stays DOUBLE.
    if (std::floor(value) == value && std::fabs(value) < 2147483648.0) return DG::JSRef(new DG::JSValue(static_cast<Int32>(value)));
    return DG::JSRef(new DG::JSValue(value));
}

DG::JSRef ScriptNull()
{
    return DG::JSRef(new DG::JSValue(nullptr));
}

DG::JSRef ScriptObject()
{
    return DG::JSRef(new DG::JSObject(GS::UniString()));
}

// ---- The user ------------------------------------------------------------------------------

void UserCloseWindow(WindowId id)
{
    CheckMainThread("hostsim::UserCloseWindow");
    auto* rec = FindPanel(id);
    if (rec == nullptr || !rec->visible) return;  // nothing on screen to close
    const bool palette = rec->kind == WindowLayout::Kind::Palette;
    bool accepted = true;
    // Palettes ask their observers only while event processing is on; every other kind always asks
    // them.
    if (!palette || rec->eventProcessing) {
        const DG::PanelCloseRequestEvent event{rec->panel};
        // Walks a copy of the observer list, because an observer may change the list or destroy
        // the panel. The panel is checked before each call.
        for (DG::PanelObserver* observer : std::vector<DG::PanelObserver*>(rec->observers)) {
            if (FindPanel(id) == nullptr) return;
            // Any observer may set `accepted` to false. Later observers are still called and see
            // the current value.
            observer->PanelCloseRequested(event, &accepted);
        }
    }
    rec = FindPanel(id);
    if (rec == nullptr || !accepted) return;
    // A palette is only hidden. A running modal dialog gets a Cancel response and a woken loop so
    // that it can end. Any other window stays as it is.
    if (palette) {
        rec->visible = false;
    } else if (rec->modalRunning) {
        rec->closeRequested = true;
        rec->response = DG::ModalDialog::Cancel;
        WakeMainLoop();
    }
}

void UserResizeWindow(WindowId id, short horizontalChange, short verticalChange)
{
    CheckMainThread("hostsim::UserResizeWindow");
    auto* rec = FindPanel(id);
    if (rec == nullptr || !rec->visible) return;
    // Works in int so that now + change cannot overflow a short, then clamps to [min, 32767].
    // Example: now 300, change -250, min 100 gives 100.
    const auto target = [](short now, short change, short min) {
        return static_cast<short>(std::max<int>(min, std::min<int>(32767, now + change)));
    };
    const short width = target(rec->clientWidth, horizontalChange, rec->minClientWidth);
    const short height = target(rec->clientHeight, verticalChange, rec->minClientHeight);
    // The event reports the change after clamping: in the example above, -200 rather than -250.
    const DG::PanelResizeEvent event{rec->panel, static_cast<short>(width - rec->clientWidth),
                                     static_cast<short>(height - rec->clientHeight)};
    // Modal dialogs always receive resize events; other kinds receive them only while event
    // processing is on.
    const bool deliver = rec->kind == WindowLayout::Kind::ModalDialog || rec->eventProcessing;
    const auto notify = [&](void (DG::PanelObserver::*handler)(const DG::PanelResizeEvent&)) {
        if (!deliver) return true;
        for (DG::PanelObserver* observer : std::vector<DG::PanelObserver*>(FindPanel(id)->observers)) {
            (observer->*handler)(event);
            // Returns false if an observer destroyed the panel, which stops the resize before the
            // size is stored.
            if (FindPanel(id) == nullptr) return false;
        }
        return true;
    };
    // The size is stored between the two rounds, so PanelResizing observers see the old size and
    // PanelResized observers see the new one.
    if (!notify(&DG::PanelObserver::PanelResizing)) return;
    rec = FindPanel(id);
    rec->clientWidth = width;
    rec->clientHeight = height;
    notify(&DG::PanelObserver::PanelResized);
}

void UserClickButton(WindowId id, short itemId)
{
    CheckMainThread("hostsim::UserClickButton");
    auto* rec = FindPanel(id);
    detail::ItemRec* item = rec != nullptr ? rec->Item(itemId) : nullptr;
    // Clicks on a missing or hidden window, or on an item that is not a visible button, are
    // ignored.
    if (rec == nullptr || !rec->visible || item == nullptr || item->button == nullptr || !item->visible) return;
    const DG::ButtonClickEvent event{item->button};
    for (DG::ButtonItemObserver* observer : std::vector<DG::ButtonItemObserver*>(item->buttonObservers)) {
        observer->ButtonClicked(event);
        rec = FindPanel(id);
        // Stops notifying once an observer has closed the window or removed the button.
        if (rec == nullptr || rec->Item(itemId)->button == nullptr) return;
    }
}

void SetWindowShownHandler(std::function<void(WindowId)> handler)
{
    WinState().shownHandler = std::move(handler);
}

void SetScriptObjectsKept(bool kept)
{
    WinState().objectsKept = kept;
}

void SetPageLoadsAtOnce(bool atOnce)
{
    WinState().loadsAtOnce = atOnce;
}

void SetModalLoopLimit(std::chrono::milliseconds limit)
{
    WinState().modalLoopLimit = limit;
}

std::vector<std::string> WindowMisuse()
{
    return WinState().misuse;
}

std::vector<std::string> UnhandledScriptExceptions()
{
    return WinState().unhandled;
}

int HotKeysDisabled()
{
    return WinState().hotKeysDisabled;
}

// Restores the defaults and clears the logs: objects kept, loads deferred, a two-minute modal
// limit. Panels and browsers are left as they are.
void ResetWindows()
{
    auto& state = WinState();
    state.pageScripts.clear();
    state.shownHandler = nullptr;
    state.objectsKept = true;
    state.loadsAtOnce = false;
    state.modalLoopLimit = std::chrono::minutes(2);
    state.misuse.clear();
    state.unhandled.clear();
    state.hotKeysDisabled = 0;
}

}  // namespace hostsim
