// The web window interface: the registry and the page script object drive every web window
// (the palette and the modal dialogs) through it, without knowing the concrete classes.
#pragma once

#include <functional>

#include "DG/Browser.hpp"
#include "GSRoot/UniString.hpp"

namespace pemtrix::kwWebEngine {

// The kind of a web window; the key of the registry's tables.
enum class PaletteIdentifiers : int {
    Settings = 1,
    DataConsent = 2,
    ImportTexture = 3,
    VerifyTextures = 4,
    ImportComplete = 5,
};

class IBrowserWindow {
public:
    explicit IBrowserWindow(bool isPalette) : isPalette(isPalette) {}

    // Set by nobody in the add-on: no window reacts to its page's address changes.
    std::function<bool(DG::Browser&, const DG::BrowserURLChangeArg&)> urlChangeHandler;

    bool getIsPalette() const { return isPalette; }

    virtual void NotifySelectionChanged() = 0;
    // Loads the page, registers the page script object, applies size and title; once, before
    // the first ShowIt.
    virtual void InitBrowserControl(const GS::UniString& url, short width, short height, const GS::UniString& title) = 0;
    virtual void GoResize(short width, short height) = 0;
    // Loads the address, with the suffix appended when not null.
    virtual void Reload(const GS::UniString& url, const GS::UniString* suffix) = 0;
    virtual void SetTitle(const GS::UniString& title) = 0;
    virtual void ClearCache() = 0;
    virtual void ExecuteJs(const GS::UniString& script) = 0;
    virtual bool IsVisible() = 0;
    // For a modal dialog, runs its modal loop and returns after it has closed.
    virtual bool ShowIt() = 0;
    virtual bool HideIt() = 0;

protected:
    // Windows are owned by shared pointers made from their concrete class, never deleted
    // through this interface.
    ~IBrowserWindow() = default;

private:
    const bool isPalette;
};

}  // namespace pemtrix::kwWebEngine
