// The modeless web window: a host palette that holds nothing but a browser control showing one
// of the service's pages, with the page script object registered. Closing it only hides it.
#pragma once

#include "DG/Browser.hpp"
#include "DG/Panel.hpp"
#include "GSRoot/Guid.hpp"
#include "registry/IBrowserWindow.hpp"

namespace pemtrix::kwWebEngine {

class BrowserPalette : public IBrowserWindow, public DG::Palette, public DG::PanelObserver {
public:
    // The palette resource `resourceId` of `resourceModule` (its item 1 a browser control), known
    // to the host by the GUID of `kind`.
    BrowserPalette(long long resourceModule, short resourceId, const PaletteIdentifiers& kind, bool disableHotKeys);
    // The same with the palette's GUID given directly.
    BrowserPalette(long long resourceModule, short resourceId, const GS::Guid& guid, bool disableHotKeys);
    ~BrowserPalette();

    // The palette GUID of a window kind; the null GUID for a value that names no kind.
    static GS::Guid GetIdentifer(const PaletteIdentifiers& kind);

    // Registers a new "ACAPI" object, with the version text read from the resources now.
    void RegisterACAPIJavaScriptObject();

    // A script value holding `text` on success, {"error":"<text>"} otherwise.
    static DG::JSRef CreateResultValue(bool success, const std::string& text);

    void NotifySelectionChanged() override;
    void InitBrowserControl(const GS::UniString& url, short width, short height, const GS::UniString& title) override;
    void GoResize(short width, short height) override;
    // The script object stays registered across the reload.
    void Reload(const GS::UniString& url, const GS::UniString* suffix) override;
    void SetTitle(const GS::UniString& title) override;
    void ClearCache() override;
    void ExecuteJs(const GS::UniString& script) override;
    bool IsVisible() override;
    // False, and nothing happens, when the palette is already shown.
    bool ShowIt() override;
    // False, and nothing happens, when the palette is already hidden.
    bool HideIt() override;

    void PanelResizing(const DG::PanelResizeEvent& event) override;
    void PanelResized(const DG::PanelResizeEvent& event) override;
    void PanelCloseRequested(const DG::PanelCloseRequestEvent& event, bool* accepted) override;

private:
    DG::Browser browser;
    short width = 0;
    short height = 0;
    bool disableHotKeys = false;
    long long resourceModule = 0;  // where the version text is read at each registration
};

}  // namespace pemtrix::kwWebEngine
