// The host's dialog library: windows, items, the browser control and script values.
#pragma once

#include "DG/Browser.hpp"
#include "DG/Item.hpp"
#include "DG/JS.hpp"
#include "DG/Panel.hpp"
