// The host's browser control as the add-on's web windows see it: a control that shows a page
// and tells its owner when the page's address changes.
#pragma once

#include "GSRoot/UniString.hpp"

namespace DG {

class Browser;

// What the browser control reports when its page's address changes.
struct BrowserURLChangeArg {
    GS::UniString url;
};

}  // namespace DG
