// The host's report window; written from the main thread only.
#pragma once

#include "GSRoot/Definitions.hpp"

// Writes one report, formatted like printf (texts as UTF-8 bytes). With `withDial` true the
// host also shows it as an alert.
void ACAPI_WriteReport(const char* format, bool withDial, ...) __attribute__((format(printf, 1, 3)));
