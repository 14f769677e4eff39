// The host's programming interface for attributes, classification and properties, elements,
// library parts, environment requests, the add-on's project data, picture conversion, reports,
// and an add-on's entry points, menus, notifications and commands, in one include.
#pragma once

#include "ACAPI/APIAttributes.hpp"
#include "ACAPI/APIClassification.hpp"
#include "ACAPI/APIElements.hpp"
#include "ACAPI/APIEnvironment.hpp"
#include "ACAPI/APIGoodies.hpp"
#include "ACAPI/APIGuid.hpp"
#include "ACAPI/APILibPart.hpp"
#include "ACAPI/APIModulData.hpp"
#include "ACAPI/APIReport.hpp"
#include "ACAPI/APITypes.hpp"
#include "ACAPI/BuiltInLibrary.hpp"
#include "ACAPI/APIAddOn.hpp"
#include "ACAPI/APICommands.hpp"
#include "ACAPI/APIMenus.hpp"
#include "ACAPI/APINotify.hpp"
