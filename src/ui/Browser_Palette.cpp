/*
 * Wraps a host palette around one browser control and carries out the browser-window interface by
 * handing each call to the palette or the control. The palette watches its own panel events: it is
 * attached in the constructor and detached in the destructor. InitBrowserControl is the setup
 * sequence that loads the page, registers the script object, sizes, titles and activates the
 * window. Closing only hides the palette, so ShowIt can bring the same object and page back. When
 * disableHotKeys is set, hot keys are turned off at setup and after each reload, and turned back
 * on at close.
 */
#include "ui/Browser_Palette.hpp"

#include "ui/BrowserCallbacks.hpp"
#include "ui/BrowserWindowLayout.hpp"

namespace pemtrix::kwWebEngine {

namespace {

constexpr short AnyWindow = -32768;

}  // namespace

// Delegates after turning `kind` into its GUID. A kind that GetIdentifer does not list gives the
// null GUID.
BrowserPalette::BrowserPalette(long long resourceModule, short resourceId, const PaletteIdentifiers& kind, bool disableHotKeys)
    : BrowserPalette(resourceModule, resourceId, GetIdentifer(kind), disableHotKeys)
{
}

BrowserPalette::BrowserPalette(long long resourceModule, short resourceId, const GS::Guid& guid, bool disableHotKeys)
    : IBrowserWindow(true),
      DG::Palette(resourceModule, resourceId, resourceModule, guid),
      DG::PanelObserver(),
      browser(*this, 1),
      disableHotKeys(disableHotKeys),
      resourceModule(resourceModule)
{
    // The palette observes its own panel, so that PanelResized and PanelCloseRequested below reach
    // this object.
    Attach(*this);
}

BrowserPalette::~BrowserPalette()
{
    // Undoes InitBrowserControl's BeginEventProcessing, then the constructor's Attach, in the
    // reverse of the order they were made.
    EndEventProcessing();
    Detach(*this);
}

GS::Guid BrowserPalette::GetIdentifer(const PaletteIdentifiers& kind)
{
    switch (kind) {
        case PaletteIdentifiers::Settings: return GS::Guid("{D3BF9EAF-E017-415B-B7A3-989712F11D48}");
        case PaletteIdentifiers::DataConsent: return GS::Guid("{C6573C89-6F20-4736-994E-08AC6C91706F}");
        case PaletteIdentifiers::ImportTexture: return GS::Guid("{EE543C3A-114A-4983-B768-BB79BAC46153}");
        case PaletteIdentifiers::VerifyTextures: return GS::Guid("{64C15315-A30A-4B02-89FA-1C52B4123258}");
        case PaletteIdentifiers::ImportComplete: return GS::Guid("{5C3F3FC3-A54D-4CB4-BA83-A2FFC88A9075}");
    }
    // Reached only for a value that no case above matches.
    return GS::NULLGuid;
}

void BrowserPalette::RegisterACAPIJavaScriptObject()
{
    // Passes the resource module so that the version text is read from the resources each time
    // this is called.
    layout::RegisterScriptObject(browser, resourceModule, this);
}

DG::JSRef BrowserPalette::CreateResultValue(bool success, const std::string& text)
{
    // On success `text` passes through unchanged. On failure, for example, "timeout" becomes
    // {"error":"timeout"}.
    const std::string value = success ? text : "{ \"error\":\"" + text + "\"}";
    // The explicit size and CC_UTF8 make the script value read the std::string's bytes as UTF-8.
    return DG::JSRef(new DG::JSValue(GS::UniString(value.data(), value.size(), CC_UTF8)));
}

void BrowserPalette::NotifySelectionChanged() {}

void BrowserPalette::InitBrowserControl(const GS::UniString& url, short width, short height, const GS::UniString& title)
{
    // The URL change handler is set before the first LoadURL, so that this first load already
    // reaches it. The script object is registered only after the load has been asked for.
    BeginEventProcessing();
    if (urlChangeHandler) browser.SetURLChangeHandler(urlChangeHandler);
    browser.LoadURL(url);
    RegisterACAPIJavaScriptObject();
    GoResize(width, height);
    SetTitle(title);
    Activate();
    // Only when asked for. PanelCloseRequested turns hot keys back on when the user closes the
    // palette.
    if (disableHotKeys) DGDisableHotKeys(AnyWindow);
}

void BrowserPalette::GoResize(short newWidth, short newHeight)
{
    // Both sides are kept as what NotNegative returns, and that stored size is what gets applied
    // to the palette and the browser.
    width = layout::NotNegative(newWidth);
    height = layout::NotNegative(newHeight);
    layout::ApplyClientSize(*this, browser, width, height);
}

void BrowserPalette::Reload(const GS::UniString& url, const GS::UniString* suffix)
{
    // `suffix` may be null. LoadURL is given the combined address, and then Reload is called on
    // the control.
    browser.LoadURL(layout::WithSuffix(url, suffix));
    browser.Reload();
    // Hot keys are turned off again after the reload, as InitBrowserControl does at setup.
    if (disableHotKeys) DGDisableHotKeys(AnyWindow);
}

void BrowserPalette::SetTitle(const GS::UniString& title)
{
    DG::Palette::SetTitle(title);
}

void BrowserPalette::ClearCache()
{
    browser.DeleteAllCookies();
}

void BrowserPalette::ExecuteJs(const GS::UniString& script)
{
    browser.ExecuteJS(script);
}

bool BrowserPalette::IsVisible()
{
    return DG::Palette::IsVisible();
}

bool BrowserPalette::ShowIt()
{
    if (DG::Palette::IsVisible()) return false;
    // Shown with AnyWindow. The visibility check above makes a second ShowIt a no-op that returns
    // false.
    DG::Palette::Show(AnyWindow);
    return true;
}

bool BrowserPalette::HideIt()
{
    if (!DG::Palette::IsVisible()) return false;
    DG::Palette::Hide();
    return true;
}

// Nothing is done while a resize is under way. The browser follows only the finished resize in
// PanelResized.
void BrowserPalette::PanelResizing(const DG::PanelResizeEvent&) {}

void BrowserPalette::PanelResized(const DG::PanelResizeEvent& event)
{
    BeginMoveResizeItems();
    // The control grows or shrinks by the same amount the panel changed, inside the
    // Begin/EndMoveResizeItems bracket.
    browser.Resize(event.GetHorizontalChange(), event.GetVerticalChange());
    EndMoveResizeItems();
}

void BrowserPalette::PanelCloseRequested(const DG::PanelCloseRequestEvent&, bool* accepted)
{
    // The close is accepted but the palette is only hidden, so the object and its loaded page stay
    // for the next ShowIt.
    DG::Palette::Hide();
    *accepted = true;
    if (disableHotKeys) DGEnableHotKeys(AnyWindow);
}

}  // namespace pemtrix::kwWebEngine
