// The add-on's own resource module: the resource file that the host loaded together with the
// add-on. Its strings are read with RSGetIndString (RS/RS.hpp).
#pragma once

#include "RS/RS.hpp"

// The module of the calling add-on's resource file, or InvalidResModule when the host loaded
// none; reading from InvalidResModule finds nothing.
GSResModule ACAPI_GetOwnResModule();
