// The stand-in's window state, shared by the DG calls (host/src) and the control surface
// (hostsim/Windows.hpp). Main thread only.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "DG/Browser.hpp"
#include "DG/Item.hpp"
#include "DG/Panel.hpp"
#include "hostsim/Windows.hpp"

namespace hostsim::detail {

struct ItemRec {
    short id = 0;
    WindowItem::Kind kind = WindowItem::Kind::Text;
    short x = 0, y = 0, width = 0, height = 0;
    bool visible = true;
    GS::UniString text;
    int browserId = 0;
    DG::Button* button = nullptr;
    std::vector<DG::ButtonItemObserver*> buttonObservers;
};

struct PanelRec {
    WindowId id = 0;
    WindowLayout::Kind kind = WindowLayout::Kind::ModalDialog;
    GSResModule module = 0;
    GSResID resourceId = 0;
    GSResModule iconModule = 0;
    GS::Guid guid;
    GS::UniString title;
    short clientWidth = 0, clientHeight = 0;
    short minClientWidth = 0, minClientHeight = 0;
    bool visible = false;
    bool eventProcessing = false;
    int activations = 0;
    int moveResizeDepth = 0;
    bool modalRunning = false;
    bool closeRequested = false;
    int response = DG::ModalDialog::Cancel;
    std::vector<ItemRec> items;  // item 1 first
    DG::Panel* panel = nullptr;
    std::vector<DG::PanelObserver*> observers;

    ItemRec* Item(short itemId);
};

struct BrowserRec {
    int id = 0;
    WindowId window = 0;
    short itemId = 0;
    DG::Browser* control = nullptr;
    GS::UniString address;
    unsigned requested = 0;  // number of the last load asked for
    unsigned loaded = 0;     // number of the page on show
    std::vector<GS::UniString> loadedAddresses;
    std::vector<std::pair<GS::UniString, GS::Ref<DG::JSObject, GS::Counter>>> objects;
    int registrations = 0;
    std::vector<GS::UniString> executedScripts;
    std::vector<GS::UniString> cookies;
    int cookieClears = 0;
    DG::BrowserBase::URLChangeHandler urlChangeHandler;
};

struct WindowsState {
    std::map<WindowId, PanelRec> panels;
    std::map<int, BrowserRec> browsers;
    WindowId nextWindow = 1;
    int nextBrowser = 1;
    std::vector<WindowId> modalStack;
    std::map<std::string, PageScript> pageScripts;
    std::function<void(WindowId)> shownHandler;
    bool objectsKept = true;
    bool loadsAtOnce = false;
    std::chrono::milliseconds modalLoopLimit = std::chrono::minutes(2);
    std::vector<std::string> misuse;
    std::vector<std::string> unhandled;
    int hotKeysDisabled = 0;
};

WindowsState& WinState();
PanelRec* FindPanel(WindowId id);
BrowserRec* FindBrowser(int browserId);
void Misuse(const std::string& what);

// Asks the control for a page load at its address; the load runs from the main loop.
void RequestLoad(BrowserRec& browser);
// Tells the shown handler, from the main loop, that the window came on screen.
void PostShown(WindowId id);

}  // namespace hostsim::detail
