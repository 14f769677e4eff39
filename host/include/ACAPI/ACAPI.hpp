// The host's programming interface for attributes, elements, library parts, environment requests,
// the add-on's project data, picture conversion and reports, in one include.
#pragma once

#include "ACAPI/APIAttributes.hpp"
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
