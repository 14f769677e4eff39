// The add-on's five web windows as start-up registers them with the window registry: which
// window class each kind opens, its title, its page and its first size.
#pragma once

#include <functional>

#include "GSRoot/UniString.hpp"
#include "RS/RS.hpp"

namespace pemtrix::ui {

// Registers kinds 1, 3, 2, 4, 5 in that order: the verify palette from palette resource 32524,
// the others as dialogs from dialog resource 32523 with their kind's number as icon module, each
// titled as the add-on names it and opening `pageHost` followed by its page path. `module` gives
// the resource module each time a window is made.
void RegisterWebWindows(std::function<GSResModule()> module, const GS::UniString& pageHost);

}  // namespace pemtrix::ui
