// The host's browser control: a window item that shows a web page, runs script in it and offers
// the page named objects of functions that the page calls asynchronously.
//
// Contract of the stand-in (what the add-on may rely on):
// - Loading is asynchronous: LoadURL and Reload only ask for a page; it loads when the main
//   loop next runs (inside a modal dialog's loop, or when the application's loop runs). Of
//   several requests made before a load, only the last loads.
// - The page calls a registered object's functions on the main thread, each call from the main
//   loop; a function's result reaches the page afterwards, from the loop again.
// - A registered object stays registered when the control loads another page or reloads (the
//   stand-in can be switched to drop them at each load request: hostsim::SetScriptObjectsKept).
//   A later registration with the same name replaces the earlier object.
// - What a function throws does not leave the control: the call fails for the page.
#pragma once

#include <functional>

#include "DG/Item.hpp"
#include "DG/JS.hpp"
#include "GSRoot/UniString.hpp"

namespace DG {

class Browser;

// What the browser control reports when its page's address changes.
struct BrowserURLChangeArg {
    GS::UniString url;
};

class BrowserBase {
public:
    using URLChangeHandler = std::function<bool(Browser&, const BrowserURLChangeArg&)>;

    virtual ~BrowserBase() = default;

    // Each returns false when the host could not do it.
    bool LoadURL(const GS::UniString& url);
    bool Reload();
    bool DeleteAllCookies();
    bool ExecuteJS(const GS::UniString& script);
    // The control keeps a counted reference to the object while it is registered.
    bool RegisterAsynchJSObject(GS::Ref<JSObject, GS::Counter> object);

    GS::UniString GetURL() const;
    // Called with each address the control starts to load; one handler, a later one replaces it.
    void SetURLChangeHandler(URLChangeHandler handler);

protected:
    explicit BrowserBase(int browserId) : browserId(browserId) {}
    int browserId = 0;
};

class Browser : public Item, public BrowserBase {
public:
    Browser(const Panel& panel, short itemId);
    ~Browser() override;
};

}  // namespace DG
