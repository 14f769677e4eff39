/*
 * Formats a printf-style message and appends it, with its dial flag, to the shared report list
 * under the state's mutex. Nothing is stored when the entry check fails or format is null.
 */
#include "ACAPI/APIReport.hpp"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "simstate/Format.hpp"
#include "simstate/HostCall.hpp"
#include "simstate/LibrarySim.hpp"

void ACAPI_WriteReport(const char* format, bool withDial, ...)
{
    // The entry check runs before the format is tested, so a null format still passes through
    // hostcall::Enter.
    if (hostcall::Enter("ACAPI_WriteReport") != NoError || format == nullptr) return;
    va_list args;
    va_start(args, withDial);
    std::string text = hostsim::detail::FormatV(format, args);
    va_end(args);
    auto& s = hostsim::detail::State();
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    s.reports.push_back(hostsim::Report{std::move(text), withDial});
}
