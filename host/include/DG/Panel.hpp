// The host's windows: panels built from a window resource of a resource module (its title,
// client size and numbered items), the modal dialog with its own modal loop, the modeless
// palette, and the observers that hear of a window's opening, resizing and close requests.
//
// Contract of the stand-in (what the add-on may rely on):
// - Windows are made, driven and destroyed on the main thread; every call checks it.
// - A call with a result reports a failure through it; a call without one that fails raises
//   GS::GeneralException (the host's general exception) with a message naming the call.
// - ModalDialog::Invoke runs a modal loop on the caller's stack: it runs the main loop's jobs
//   (page script calls, posted commands, nested dialogs) until the dialog is asked to close, and
//   returns after the event that asked has been handled. A second Invoke while one runs is
//   refused.
// - Sizes are in pixels and never negative; a negative size given to the host is taken as 0.
#pragma once

#include <vector>

#include "GSRoot/Guid.hpp"
#include "GSRoot/UniString.hpp"
#include "RS/RS.hpp"

namespace DG {

class Panel;

struct PanelOpenEvent {
    Panel* source = nullptr;
    Panel* GetSource() const { return source; }
};

// A change of a window's client size, by the user or the host.
struct PanelResizeEvent {
    Panel* source = nullptr;
    short horizontalChange = 0;
    short verticalChange = 0;
    Panel* GetSource() const { return source; }
    short GetHorizontalChange() const { return horizontalChange; }
    short GetVerticalChange() const { return verticalChange; }
};

struct PanelCloseRequestEvent {
    Panel* source = nullptr;
    Panel* GetSource() const { return source; }
};

// Hears of a window's events; every handler does nothing unless overridden. Handlers run on the
// main thread, from the host's own event handling.
class PanelObserver {
public:
    virtual ~PanelObserver() = default;
    // A modal dialog is about to run its modal loop; it is shown with its current client size.
    virtual void PanelOpened(const PanelOpenEvent&) {}
    // The user drags the window's size: called before the new client size is applied.
    virtual void PanelResizing(const PanelResizeEvent&) {}
    // ... and after it has been applied.
    virtual void PanelResized(const PanelResizeEvent&) {}
    // The user asks to close the window (its close box). `accepted` starts true; an observer
    // may set it false to keep the window. Accepted, a modal dialog ends its loop with the
    // cancel response and a palette that is still shown is hidden.
    virtual void PanelCloseRequested(const PanelCloseRequestEvent&, bool* accepted) { (void)accepted; }
};

// A window made from a window resource. Not copyable.
class Panel {
public:
    virtual ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    void Attach(PanelObserver& observer);
    void Detach(PanelObserver& observer);

    // The host's number for this window (what the stand-in's control surface shows).
    int GetHostId() const { return hostId; }

protected:
    enum class Kind { ModalDialog, Palette };
    Panel(Kind kind, GSResModule resModule, short resId, GSResModule iconModule, const GS::Guid& guid);

private:
    int hostId = 0;
};

class Dialog : public Panel {
public:
    // fixPoint: the corner that stays in place (1 = top left).
    static constexpr short TopLeft = 1;

    void SetTitle(const GS::UniString& title);
    GS::UniString GetTitle() const;

    void SetClientSize(short width, short height, short fixPoint = TopLeft, bool animate = false);
    short GetClientWidth() const;
    short GetClientHeight() const;
    // The smallest client size to which the user can shrink the window.
    void SetMinClientSize(short width, short height);

    // Item moves and resizes between these two calls are shown together.
    void BeginMoveResizeItems();
    void EndMoveResizeItems();

protected:
    using Panel::Panel;
};

class ModalDialog : public Dialog {
public:
    enum ModalResponse { Accept = 1, Cancel = 2 };

    // The dialog resource `resId` of `resModule`; `iconModule` holds its icon.
    ModalDialog(GSResModule resModule, short resId, GSResModule iconModule);

    // Shows the dialog and runs its modal loop until it is asked to close. True when it closed
    // with the accept response; false when it was refused (already running, or the host could
    // not show it) or closed otherwise.
    bool Invoke();
    // Asks the running modal loop to end with `response` once the current event is handled;
    // nothing when the loop does not run.
    void PostCloseRequest(ModalResponse response);
    ModalResponse GetResult() const;
};

// A window without a modal loop: it is shown and hidden and handles its events while the
// application runs.
class ModelessBase : public Dialog {
public:
    // Events reach the observers only between these two calls.
    void BeginEventProcessing();
    void EndEventProcessing();

    bool IsVisible() const;
    // refId: the window before which it is shown (-32768: in front of every palette).
    void Show(short refId = -32768);
    void Hide();
    // Brings the window to the front and gives it the keyboard.
    void Activate();

protected:
    using Dialog::Dialog;
};

class Palette : public ModelessBase {
public:
    // The palette resource `resId` of `resModule`; `guid` is its identity towards the host (the
    // host remembers its place by it).
    Palette(GSResModule resModule, short resId, GSResModule iconModule, const GS::Guid& guid);
};

}  // namespace DG

// Turns the application's keyboard shortcuts off and on again while a window needs every key;
// refId: the window asking (-32768: any). Calls nest.
void DGDisableHotKeys(short refId);
void DGEnableHotKeys(short refId);
