// What the palette and the dialog share: their layout in pixels, sizing a window with its
// browser control, and registering the page script object.
#pragma once

#include "DG/Browser.hpp"
#include "DG/Panel.hpp"
#include "RS/RS.hpp"
#include "registry/IBrowserWindow.hpp"

namespace pemtrix::kwWebEngine::layout {

// The browser control is this much smaller than the client area in width and height.
constexpr short BrowserMargin = 4;
// With the close button shown, the control is this much less high, and the button's top left
// corner sits this far left of the client area's right edge and above its bottom edge.
constexpr short BrowserMarginAboveButton = 26;
constexpr short ButtonFromRight = 110;
constexpr short ButtonFromBottom = 20;

// Sizes handed to the host never go below 0, whatever a page asked for.
inline short NotNegative(short size)
{
    return size < 0 ? short(0) : size;
}

inline short Inner(short outer, short margin)
{
    return outer > margin ? static_cast<short>(outer - margin) : short(0);
}

// The requested size becomes the client size and the smallest size the user can shrink to.
void ApplyClientSize(DG::Dialog& window, DG::Browser& browser, short width, short height);

// Registers a new "ACAPI" object for `window` with the browser control, the version text read
// from `resourceModule` at this call.
void RegisterScriptObject(DG::Browser& browser, GSResModule resourceModule, IBrowserWindow* window);

// `url` followed by the suffix when there is one.
GS::UniString WithSuffix(const GS::UniString& url, const GS::UniString* suffix);

}  // namespace pemtrix::kwWebEngine::layout
