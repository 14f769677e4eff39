/*
 * Carries out the sizing, script object registration and address building that both web windows
 * share; each helper acts at once on the objects it is given and keeps no state of its own.
 */
#include "ui/BrowserWindowLayout.hpp"

#include "config/ResourcePlaces.hpp"
#include "ui/BrowserCallbacks.hpp"

namespace pemtrix::kwWebEngine::layout {

void ApplyClientSize(DG::Dialog& window, DG::Browser& browser, short width, short height)
{
    window.SetMinClientSize(width, height);
    window.SetClientSize(width, height, DG::Dialog::TopLeft, false);
    // The control keeps BrowserMargin free on each axis, so a request of 100 by 80 gives a control
    // of 96 by 76.
    browser.SetSize(Inner(width, BrowserMargin), Inner(height, BrowserMargin));
}

void RegisterScriptObject(DG::Browser& browser, GSResModule resourceModule, IBrowserWindow* window)
{
    GS::UniString version;
    RSGetIndString(&version, pemtrix::pluginConfig::AddOnStrings, pemtrix::pluginConfig::VersionItem, resourceModule);
    const GS::Ref<DG::JSObject, GS::Counter> object(pemtrix::controllers::BrowserCallbacksJS::GenerateCBObject(version, window));
    browser.RegisterAsynchJSObject(object);
}

GS::UniString WithSuffix(const GS::UniString& url, const GS::UniString* suffix)
{
    GS::UniString address = url;
    if (suffix != nullptr) address += *suffix;
    return address;
}

}  // namespace pemtrix::kwWebEngine::layout
