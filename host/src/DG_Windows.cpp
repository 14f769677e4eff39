/*
 * Simulates the host's dialog layer: panels, modal dialogs, palettes, items, buttons and browsers
 * keep their state in records inside the shared window state, reached by id through FindPanel,
 * FindBrowser and FindItem. Panel and Browser constructors register a record that their
 * destructors erase. After that, calls on objects still bound to the id do nothing and getters
 * return zero, empty or false. Calls with a fault point first pass the main-thread check and the
 * armed-fault lookup: void ones throw on a fault and result-returning ones return false. Misuse
 * such as negative sizes or unbalanced begin/end pairs is reported through Misuse and then
 * corrected. ModalDialog::Invoke runs the simulated main loop until PostCloseRequest sets the
 * close flag.
 */
#include <algorithm>
#include <string>

#include "simstate/WindowsSim.hpp"
#include "DG/Browser.hpp"
#include "DG/Item.hpp"
#include "DG/Panel.hpp"
#include "GSRoot/GSException.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/MainLoop.hpp"
#include "hostsim/Resources.hpp"

using hostsim::detail::FindBrowser;
using hostsim::detail::FindPanel;
using hostsim::detail::Misuse;

namespace {

// A host call with a result: checks the thread and gives the armed fault, if any.
GSErrCode Call(const char* name)
{
    hostsim::CheckMainThread(name);
    return hostsim::Fault(name);
}

// A host call without a result: a failure raises the host's general exception.
void VoidCall(const char* name)
{
    // A fault becomes an exception whose message holds the call name and the numeric code, so
    // callers of void methods never see the code itself.
    const GSErrCode code = Call(name);
    if (code != NoError) throw GS::GeneralException(std::string(name) + " failed (error " + std::to_string(code) + ")");
}

// A value of zero or above is returned unchanged. A negative one is reported as misuse and
// replaced by 0, so a stored size never goes below zero; e.g. width -5 is reported and stored as
// 0.
short NotNegative(const char* name, const char* what, short value)
{
    if (value >= 0) return value;
    Misuse(std::string(name) + ": negative " + what + " " + std::to_string(value));
    return 0;
}

// Keeps a sum computed in int within 0..32767, the non-negative range of short, so it cannot wrap;
// e.g. width 10 resized by -30 gives -20, which is stored as 0.
short Clamped(int value)
{
    return static_cast<short>(std::clamp(value, 0, 32767));
}

}  // namespace

namespace DG {

// ---- Panel ---------------------------------------------------------------------------------

Panel::Panel(Kind kind, GSResModule resModule, short resId, GSResModule iconModule, const GS::Guid& guid)
{
    // Registers the PanelRec under a fresh id from the nextWindow counter before anything can
    // fail. Even a panel without a window resource therefore has a record that FindPanel finds;
    // only title, size and items come from the layout.
    const bool palette = kind == Kind::Palette;
    const char* name = palette ? "DG::Palette::Palette" : "DG::ModalDialog::ModalDialog";
    hostsim::CheckMainThread(name);
    auto& state = hostsim::detail::WinState();
    hostId = state.nextWindow++;
    hostsim::detail::PanelRec& rec = state.panels[hostId];
    rec.id = hostId;
    rec.kind = palette ? hostsim::WindowLayout::Kind::Palette : hostsim::WindowLayout::Kind::ModalDialog;
    rec.module = resModule;
    rec.resourceId = resId;
    rec.iconModule = iconModule;
    rec.guid = guid;
    rec.panel = this;

    const auto layout = hostsim::GetWindowLayout(resModule, resId);
    if (!layout) {
        // Without a layout the record keeps its defaults and has no items, so every Item later
        // built on this panel reports misuse.
        Misuse(std::string(name) + ": no window resource " + std::to_string(resId) + " in module " + std::to_string(resModule));
        return;
    }
    // A kind mismatch is only reported; the title, size and items are still copied from the
    // layout.
    if (layout->kind != rec.kind)
        Misuse(std::string(name) + ": window resource " + std::to_string(resId) + " is not a " + (palette ? "palette" : "dialog"));
    rec.title = layout->title;
    rec.clientWidth = layout->width;
    rec.clientHeight = layout->height;
    // Item ids are assigned 1, 2, 3 and so on in layout order; these are the ids that Item
    // constructors look up.
    short itemId = 0;
    for (const auto& item : layout->items) {
        hostsim::detail::ItemRec r;
        r.id = ++itemId;
        r.kind = item.kind;
        r.x = item.x;
        r.y = item.y;
        r.width = item.width;
        r.height = item.height;
        r.text = item.text;
        rec.items.push_back(r);
    }
}

Panel::~Panel()
{
    hostsim::CheckMainThread("DG::Panel::~Panel");
    // Erasing the record makes every later lookup of this id fail. Items, buttons and browsers
    // that outlive the panel then turn into no-ops, and their getters return defaults.
    hostsim::detail::WinState().panels.erase(hostId);
}

void Panel::Attach(PanelObserver& observer)
{
    hostsim::CheckMainThread("DG::Panel::Attach");
    // A raw pointer is stored without a duplicate check. An observer attached twice is called
    // twice by Invoke, and it must be detached before it is destroyed.
    if (auto* rec = FindPanel(hostId)) rec->observers.push_back(&observer);
}

void Panel::Detach(PanelObserver& observer)
{
    hostsim::CheckMainThread("DG::Panel::Detach");
    if (auto* rec = FindPanel(hostId)) {
        auto& o = rec->observers;
        // Removes every occurrence, so an observer attached twice is dropped by a single Detach.
        o.erase(std::remove(o.begin(), o.end(), &observer), o.end());
    }
}

// ---- Dialog --------------------------------------------------------------------------------

void Dialog::SetTitle(const GS::UniString& title)
{
    // VoidCall comes first, so under an armed fault the exception leaves the stored title
    // unchanged.
    VoidCall("DG::Dialog::SetTitle");
    if (auto* rec = FindPanel(GetHostId())) rec->title = title;
}

GS::UniString Dialog::GetTitle() const
{
    hostsim::CheckMainThread("DG::Dialog::GetTitle");
    const auto* rec = FindPanel(GetHostId());
    return rec ? rec->title : GS::UniString();
}

// The fixed point and animation arguments have no effect; only the two sizes are stored, each
// passed through NotNegative.
void Dialog::SetClientSize(short width, short height, short /*fixPoint*/, bool /*animate*/)
{
    const char* name = "DG::Dialog::SetClientSize";
    VoidCall(name);
    if (auto* rec = FindPanel(GetHostId())) {
        rec->clientWidth = NotNegative(name, "width", width);
        rec->clientHeight = NotNegative(name, "height", height);
    }
}

short Dialog::GetClientWidth() const
{
    hostsim::CheckMainThread("DG::Dialog::GetClientWidth");
    const auto* rec = FindPanel(GetHostId());
    return rec ? rec->clientWidth : 0;
}

short Dialog::GetClientHeight() const
{
    hostsim::CheckMainThread("DG::Dialog::GetClientHeight");
    const auto* rec = FindPanel(GetHostId());
    return rec ? rec->clientHeight : 0;
}

void Dialog::SetMinClientSize(short width, short height)
{
    const char* name = "DG::Dialog::SetMinClientSize";
    VoidCall(name);
    if (auto* rec = FindPanel(GetHostId())) {
        rec->minClientWidth = NotNegative(name, "width", width);
        rec->minClientHeight = NotNegative(name, "height", height);
    }
}

void Dialog::BeginMoveResizeItems()
{
    VoidCall("DG::Dialog::BeginMoveResizeItems");
    if (auto* rec = FindPanel(GetHostId())) ++rec->moveResizeDepth;
}

void Dialog::EndMoveResizeItems()
{
    VoidCall("DG::Dialog::EndMoveResizeItems");
    auto* rec = FindPanel(GetHostId());
    if (!rec) return;
    // Begin and End nest through a depth counter. Begin, Begin, End, End returns the counter to 0;
    // a third End reports misuse and leaves it at 0.
    if (rec->moveResizeDepth == 0)
        Misuse("DG::Dialog::EndMoveResizeItems without BeginMoveResizeItems");
    else
        --rec->moveResizeDepth;
}

// ---- ModalDialog ---------------------------------------------------------------------------

ModalDialog::ModalDialog(GSResModule resModule, short resId, GSResModule iconModule)
    : Dialog(Kind::ModalDialog, resModule, resId, iconModule, GS::NULLGuid)
{
}

namespace {

// Keeps the modal stack and the dialog's state right however the loop ends (a job may throw).
class ModalScope {
public:
    explicit ModalScope(int id) : id(id)
    {
        // The dialog is pushed on the modal stack and its loop state is reset. The response starts
        // as Cancel, which is what Invoke reports when the loop stops at its limit.
        hostsim::detail::WinState().modalStack.push_back(id);
        if (auto* rec = FindPanel(id)) {
            rec->modalRunning = true;
            rec->closeRequested = false;
            rec->response = ModalDialog::Cancel;
            rec->visible = true;
        }
    }
    ~ModalScope()
    {
        auto& stack = hostsim::detail::WinState().modalStack;
        // Erases by id rather than popping the top, so the stack stays right even if scopes end
        // out of push order.
        stack.erase(std::remove(stack.begin(), stack.end(), id), stack.end());
        if (auto* rec = FindPanel(id)) {
            rec->modalRunning = false;
            rec->visible = false;
        }
    }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    int id;
};

}  // namespace

bool ModalDialog::Invoke()
{
    const int id = GetHostId();
    auto* rec = FindPanel(id);
    // A refused call or a missing record returns false before ModalScope changes any state.
    if (Call("DG::ModalDialog::Invoke") != NoError || rec == nullptr) return false;
    // A second Invoke on a dialog whose loop is already running is refused instead of nesting a
    // loop.
    if (rec->modalRunning) {
        Misuse("DG::ModalDialog::Invoke: window " + std::to_string(id) + " already runs its modal loop");
        return false;
    }
    ModalScope scope(id);

    const PanelOpenEvent opened{this};
    // Iterates over a copy of the observer list, so an observer may attach or detach during
    // PanelOpened. The record is looked up before each call because an observer may destroy the
    // panel; the early return still lets the scope's destructor restore the modal stack.
    for (PanelObserver* observer : std::vector<PanelObserver*>(rec->observers)) {
        if (FindPanel(id) == nullptr) return false;
        observer->PanelOpened(opened);
    }
    // The shown event is posted only after every observer has seen PanelOpened.
    hostsim::detail::PostShown(id);

    // The predicate also ends the loop when the panel is destroyed, and modalLoopLimit bounds the
    // run. A false result means the limit was reached without a close request.
    const bool closed = hostsim::RunUntil(
        [id] {
            const auto* r = FindPanel(id);
            return r == nullptr || r->closeRequested;
        },
        hostsim::detail::WinState().modalLoopLimit);
    // The pointer taken before the loop is not reused; the record is looked up again after the
    // loop has run.
    rec = FindPanel(id);
    if (rec == nullptr) return false;  // destroyed from inside its own loop
    if (!closed) {
        Misuse("DG::ModalDialog::Invoke: the modal loop of window " + std::to_string(id) + " was never closed");
        rec->response = Cancel;
    }
    // Only Accept gives true; any other response, including the default Cancel, gives false.
    return rec->response == Accept;
}

void ModalDialog::PostCloseRequest(ModalResponse response)
{
    VoidCall("DG::ModalDialog::PostCloseRequest");
    auto* rec = FindPanel(GetHostId());
    // Outside a running modal loop the request is ignored. The next Invoke resets closeRequested
    // and the response in any case.
    if (rec == nullptr || !rec->modalRunning) return;
    rec->closeRequested = true;
    rec->response = response;
    hostsim::WakeMainLoop();
}

ModalDialog::ModalResponse ModalDialog::GetResult() const
{
    hostsim::CheckMainThread("DG::ModalDialog::GetResult");
    const auto* rec = FindPanel(GetHostId());
    // A missing record or any response other than Accept maps to Cancel.
    return rec != nullptr && rec->response == Accept ? Accept : Cancel;
}

// ---- ModelessBase, Palette -----------------------------------------------------------------

void ModelessBase::BeginEventProcessing()
{
    VoidCall("DG::ModelessBase::BeginEventProcessing");
    if (auto* rec = FindPanel(GetHostId())) rec->eventProcessing = true;
}

void ModelessBase::EndEventProcessing()
{
    // No fault point: windows end their event processing from their destructors.
    hostsim::CheckMainThread("DG::ModelessBase::EndEventProcessing");
    if (auto* rec = FindPanel(GetHostId())) rec->eventProcessing = false;
}

bool ModelessBase::IsVisible() const
{
    hostsim::CheckMainThread("DG::ModelessBase::IsVisible");
    const auto* rec = FindPanel(GetHostId());
    return rec != nullptr && rec->visible;
}

void ModelessBase::Show(short /*refId*/)
{
    VoidCall("DG::ModelessBase::Show");
    auto* rec = FindPanel(GetHostId());
    // Showing an already visible window does nothing, so the shown event is posted once per
    // hidden-to-visible change. Hide posts no event.
    if (rec == nullptr || rec->visible) return;
    rec->visible = true;
    hostsim::detail::PostShown(rec->id);
}

void ModelessBase::Hide()
{
    VoidCall("DG::ModelessBase::Hide");
    if (auto* rec = FindPanel(GetHostId())) rec->visible = false;
}

void ModelessBase::Activate()
{
    VoidCall("DG::ModelessBase::Activate");
    // Only counts activations; visibility stays as it is.
    if (auto* rec = FindPanel(GetHostId())) ++rec->activations;
}

Palette::Palette(GSResModule resModule, short resId, GSResModule iconModule, const GS::Guid& guid)
    : ModelessBase(Kind::Palette, resModule, resId, iconModule, guid)
{
}

// ---- Items ---------------------------------------------------------------------------------

Item::Item(const Panel& panel, short itemId) : Item(panel, itemId, ExpectedKind::Any) {}

// The Item is built even when a check fails. A missing item makes later calls no-ops whose getters
// return 0 or false. A kind mismatch is only reported, and the item stays usable.
Item::Item(const Panel& panel, short id, ExpectedKind expected) : panelId(panel.GetHostId()), itemId(id)
{
    hostsim::CheckMainThread("DG::Item::Item");
    auto* rec = FindPanel(panelId);
    hostsim::detail::ItemRec* item = rec != nullptr ? rec->Item(itemId) : nullptr;
    if (item == nullptr) {
        Misuse("DG::Item::Item: window " + std::to_string(panelId) + " has no item " + std::to_string(itemId));
        return;
    }
    const bool fits = expected == ExpectedKind::Any ||
                      (expected == ExpectedKind::Button && item->kind == hostsim::WindowItem::Kind::Button) ||
                      (expected == ExpectedKind::Browser && item->kind == hostsim::WindowItem::Kind::Browser);
    if (!fits) Misuse("DG::Item::Item: item " + std::to_string(itemId) + " of window " + std::to_string(panelId) + " is of another kind");
}

namespace {

// Resolves the item through its panel on each call, so it yields null once the panel has been
// destroyed.
hostsim::detail::ItemRec* FindItem(int panelId, short itemId)
{
    auto* rec = FindPanel(panelId);
    return rec != nullptr ? rec->Item(itemId) : nullptr;
}

}  // namespace

void Item::SetSize(short width, short height)
{
    const char* name = "DG::Item::SetSize";
    VoidCall(name);
    if (auto* item = FindItem(panelId, itemId)) {
        item->width = NotNegative(name, "width", width);
        item->height = NotNegative(name, "height", height);
    }
}

void Item::Resize(short horizontalChange, short verticalChange)
{
    VoidCall("DG::Item::Resize");
    if (auto* item = FindItem(panelId, itemId)) {
        // Unlike SetSize, a shrink below zero is clamped to 0 without a misuse report; e.g. height
        // 40 changed by -50 gives 0.
        item->width = Clamped(item->width + horizontalChange);
        item->height = Clamped(item->height + verticalChange);
    }
}

void Item::SetPosition(short x, short y)
{
    VoidCall("DG::Item::SetPosition");
    if (auto* item = FindItem(panelId, itemId)) {
        // Coordinates are stored as given; unlike sizes, negative positions are accepted.
        item->x = x;
        item->y = y;
    }
}

void Item::Move(short horizontalChange, short verticalChange)
{
    VoidCall("DG::Item::Move");
    if (auto* item = FindItem(panelId, itemId)) {
        item->x = static_cast<short>(item->x + horizontalChange);
        item->y = static_cast<short>(item->y + verticalChange);
    }
}

short Item::GetX() const
{
    hostsim::CheckMainThread("DG::Item::GetX");
    const auto* item = FindItem(panelId, itemId);
    return item != nullptr ? item->x : 0;
}

short Item::GetY() const
{
    hostsim::CheckMainThread("DG::Item::GetY");
    const auto* item = FindItem(panelId, itemId);
    return item != nullptr ? item->y : 0;
}

short Item::GetWidth() const
{
    hostsim::CheckMainThread("DG::Item::GetWidth");
    const auto* item = FindItem(panelId, itemId);
    return item != nullptr ? item->width : 0;
}

short Item::GetHeight() const
{
    hostsim::CheckMainThread("DG::Item::GetHeight");
    const auto* item = FindItem(panelId, itemId);
    return item != nullptr ? item->height : 0;
}

void Item::SetVisibility(bool visible)
{
    VoidCall("DG::Item::SetVisibility");
    if (auto* item = FindItem(panelId, itemId)) item->visible = visible;
}

bool Item::IsVisible() const
{
    hostsim::CheckMainThread("DG::Item::IsVisible");
    const auto* item = FindItem(panelId, itemId);
    return item != nullptr && item->visible;
}

Button::Button(const Panel& panel, short itemId) : Item(panel, itemId, ExpectedKind::Button)
{
    // Links the item record back to this Button. The destructor clears the link and drops every
    // button observer with it.
    if (auto* item = FindItem(GetPanelHostId(), GetId())) item->button = this;
}

Button::~Button()
{
    if (auto* item = FindItem(GetPanelHostId(), GetId())) {
        item->button = nullptr;
        item->buttonObservers.clear();
    }
}

void Button::Attach(ButtonItemObserver& observer)
{
    hostsim::CheckMainThread("DG::Button::Attach");
    if (auto* item = FindItem(GetPanelHostId(), GetId())) item->buttonObservers.push_back(&observer);
}

void Button::Detach(ButtonItemObserver& observer)
{
    hostsim::CheckMainThread("DG::Button::Detach");
    if (auto* item = FindItem(GetPanelHostId(), GetId())) {
        auto& o = item->buttonObservers;
        o.erase(std::remove(o.begin(), o.end(), &observer), o.end());
    }
}

// ---- Browser -------------------------------------------------------------------------------

Browser::Browser(const Panel& panel, short itemId)
    : Item(panel, itemId, ExpectedKind::Browser), BrowserBase(hostsim::detail::WinState().nextBrowser++)
{
    // The browser id was taken from the nextBrowser counter in the BrowserBase initializer, so ids
    // grow with each Browser. The record is keyed by that id and tied to its window and item.
    hostsim::detail::BrowserRec& rec = hostsim::detail::WinState().browsers[browserId];
    rec.id = browserId;
    rec.window = panel.GetHostId();
    rec.itemId = itemId;
    rec.control = this;
    // If the item is missing, the BrowserRec still exists, so BrowserBase calls keep working on
    // it.
    if (auto* item = FindItem(rec.window, itemId)) item->browserId = browserId;
}

Browser::~Browser()
{
    hostsim::CheckMainThread("DG::Browser::~Browser");
    if (auto* item = FindItem(GetPanelHostId(), GetId())) item->browserId = 0;
    // The registered objects go with the control; a call that runs one holds its own reference.
    hostsim::detail::WinState().browsers.erase(browserId);
}

bool BrowserBase::LoadURL(const GS::UniString& url)
{
    auto* rec = FindBrowser(browserId);
    // The record is looked up before the fault check but used only after both pass. An armed fault
    // or a missing record returns false and changes nothing.
    if (Call("DG::BrowserBase::LoadURL") != NoError || rec == nullptr) return false;
    rec->address = url;
    hostsim::detail::RequestLoad(*rec);
    return true;
}

bool BrowserBase::Reload()
{
    auto* rec = FindBrowser(browserId);
    if (Call("DG::BrowserBase::Reload") != NoError || rec == nullptr) return false;
    hostsim::detail::RequestLoad(*rec);
    return true;
}

bool BrowserBase::DeleteAllCookies()
{
    auto* rec = FindBrowser(browserId);
    if (Call("DG::BrowserBase::DeleteAllCookies") != NoError || rec == nullptr) return false;
    rec->cookies.clear();
    ++rec->cookieClears;
    return true;
}

bool BrowserBase::ExecuteJS(const GS::UniString& script)
{
    auto* rec = FindBrowser(browserId);
    if (Call("DG::BrowserBase::ExecuteJS") != NoError || rec == nullptr) return false;
    rec->executedScripts.push_back(script);
    return true;
}

bool BrowserBase::RegisterAsynchJSObject(GS::Ref<JSObject, GS::Counter> object)
{
    auto* rec = FindBrowser(browserId);
    // A null object is refused like a fault, returning false.
    if (Call("DG::BrowserBase::RegisterAsynchJSObject") != NoError || rec == nullptr || !object) return false;
    const GS::UniString name = object->GetName();
    auto& objects = rec->objects;
    const auto same = std::find_if(objects.begin(), objects.end(), [&](const auto& o) { return o.first == name; });
    // A name already registered is replaced in place, keeping its position, and registrations
    // counts both cases. E.g. registering "a", "b", "a" leaves two objects and a count of 3.
    if (same != objects.end())
        same->second = object;
    else
        objects.emplace_back(name, object);
    ++rec->registrations;
    return true;
}

GS::UniString BrowserBase::GetURL() const
{
    hostsim::CheckMainThread("DG::BrowserBase::GetURL");
    const auto* rec = FindBrowser(browserId);
    return rec != nullptr ? rec->address : GS::UniString();
}

void BrowserBase::SetURLChangeHandler(URLChangeHandler handler)
{
    hostsim::CheckMainThread("DG::BrowserBase::SetURLChangeHandler");
    if (auto* rec = FindBrowser(browserId)) rec->urlChangeHandler = std::move(handler);
}

}  // namespace DG

void DGDisableHotKeys(short /*refId*/)
{
    hostsim::CheckMainThread("DGDisableHotKeys");
    // Disable and enable nest: two disables need two enables to bring the count back to 0. An
    // enable at 0 is misuse and leaves the count at 0.
    ++hostsim::detail::WinState().hotKeysDisabled;
}

void DGEnableHotKeys(short /*refId*/)
{
    hostsim::CheckMainThread("DGEnableHotKeys");
    auto& state = hostsim::detail::WinState();
    if (state.hotKeysDisabled == 0)
        Misuse("DGEnableHotKeys without DGDisableHotKeys");
    else
        --state.hotKeysDisabled;
}
