// Fault injection for the stand-in host: any host call that consults a fault point can be told
// to fail with a given error code, so that the add-on's failure paths can be driven by tests.
// Fault points are named after the call, e.g. "IO::FileSystem::CreateFolder".
#pragma once

#include <string>

#include "GSRoot/Definitions.hpp"

namespace hostsim {

// Arms a fault: after `skip` successful passes, the next `times` calls of `point` fail with
// `code` (times < 0: every later call fails).
void FailCall(const std::string& point, GSErrCode code, int skip = 0, int times = 1);

// Disarms every fault and resets every call counter.
void ClearFaults();

// How often the point has been passed since the last ClearFaults.
int CallCount(const std::string& point);
// How many fault points have been passed, all together, since the last ClearFaults: the number
// of host calls made.
int TotalCallCount();

// Calls `observer` at every fault point, before the call is counted or made to fail (null: none).
// Tests use it to end a child process at a chosen host call, as if the application had stopped
// there.
using CallObserver = void (*)(const char* point);
void SetCallObserver(CallObserver observer);

// Called by the host at each fault point: counts the call and returns the armed code or NoError.
GSErrCode Fault(const char* point);

// Clears faults on construction and destruction, for one test's scope.
class FaultScope {
public:
    FaultScope() { ClearFaults(); }
    ~FaultScope() { ClearFaults(); }
    FaultScope(const FaultScope&) = delete;
    FaultScope& operator=(const FaultScope&) = delete;
};

}  // namespace hostsim
