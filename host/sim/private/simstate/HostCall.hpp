// What the host calls of the project's attributes, classification and properties share: the
// simulated project's state under its lock, and the checks every such call passes first.
#pragma once

#include <mutex>

#include "hostsim/Faults.hpp"
#include "hostsim/MainLoop.hpp"
#include "simstate/LibrarySim.hpp"

namespace hostcall {

using hostsim::detail::SimState;
using Guard = std::lock_guard<std::recursive_mutex>;

inline SimState& S() { return hostsim::detail::State(); }

// The main-thread check, then the call's fault point (both named after the call).
inline GSErrCode Enter(const char* call)
{
    hostsim::CheckMainThread(call);
    return hostsim::Fault(call);
}

}  // namespace hostcall
