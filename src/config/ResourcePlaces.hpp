// Where the add-on's own texts live in its resource file, for every area that reads them.
#pragma once

#include "RS/RS.hpp"

namespace pemtrix::pluginConfig {

// String list 32000: item 1 is the add-on's name, item 2 its description, which is also the
// version text (the settings service puts its prefix before it; the pages get it as it is).
constexpr GSResID AddOnStrings = 32000;
constexpr Int32 AddOnNameItem = 1;
constexpr Int32 VersionItem = 2;

}  // namespace pemtrix::pluginConfig
