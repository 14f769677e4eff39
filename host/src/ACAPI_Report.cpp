#include "ACAPI/APIReport.hpp"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "../sim/src/LibrarySim.hpp"
#include "hostsim/Faults.hpp"

void ACAPI_WriteReport(const char* format, bool withDial, ...)
{
    if (hostsim::Fault("ACAPI_WriteReport") != NoError || format == nullptr) return;
    va_list args;
    va_start(args, withDial);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    auto& s = hostsim::detail::State();
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    s.reports.push_back(hostsim::Report{std::move(text), withDial});
}
