// The modal web window: a host dialog that holds a browser control showing one of the service's
// pages, with the page script object registered, and a close button that the add-on keeps
// hidden. ShowIt runs the dialog's modal loop and returns when the dialog has closed.
#pragma once

#include "DG/Browser.hpp"
#include "DG/Item.hpp"
#include "DG/Panel.hpp"
#include "registry/IBrowserWindow.hpp"

namespace pemtrix::ui {

class BrowserDialog : public DG::ModalDialog,
                      public pemtrix::kwWebEngine::IBrowserWindow,
                      public DG::PanelObserver,
                      public DG::ButtonItemObserver {
public:
    // The dialog resource `resourceId` of `resourceModule` (item 1 a browser control, item 2 a
    // button); `iconModule` holds its icon.
    BrowserDialog(long long resourceModule, short resourceId, long long iconModule, bool showCloseButton);
    ~BrowserDialog();

    // Registers a new "ACAPI" object, with the version text read from the resources now.
    void RegisterACAPIJavaScriptObject();

    void NotifySelectionChanged() override;
    // The client size is applied when the dialog opens.
    void InitBrowserControl(const GS::UniString& url, short width, short height, const GS::UniString& title) override;
    void GoResize(short width, short height) override;
    // The reloaded page gets a new script object.
    void Reload(const GS::UniString& url, const GS::UniString* suffix) override;
    void SetTitle(const GS::UniString& title) override;
    void ClearCache() override;
    void ExecuteJs(const GS::UniString& script) override;
    // True only while ShowIt runs the modal loop.
    bool IsVisible() override;
    bool ShowIt() override;
    // Asks the modal loop to end with the accept response once the current event is handled.
    bool HideIt() override;

    void PanelOpened(const DG::PanelOpenEvent& event) override;
    void PanelResizing(const DG::PanelResizeEvent& event) override;
    void ButtonClicked(const DG::ButtonClickEvent& event) override;

private:
    DG::Button button;
    DG::Browser browser;
    bool isVisible = false;
    short width = 0;
    short height = 0;
    bool showCloseButton = false;
    long long resourceModule = 0;  // where the version text is read at each registration
};

}  // namespace pemtrix::ui
