/*
 * Makes named call points fail on demand and counts how often each point is reached. FailCall arms
 * a point with an error code, a number of calls to let through first and a number of failures.
 * Fault is called at each point and returns NoError or the armed code. One mutex guards both the
 * arming and the counts, while the optional observer is an atomic function pointer that is called
 * without that lock.
 */
#include "hostsim/Faults.hpp"

#include <atomic>
#include <map>
#include <mutex>

namespace hostsim {

namespace {

// times counts the failures still to come; a negative value never runs out, and zero means the
// point no longer fails.
struct Armed {
    GSErrCode code = NoError;
    int skip = 0;
    int times = 0;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, Armed> armed;
    std::map<std::string, int> counts;
};

std::atomic<CallObserver> observer{nullptr};

Registry& registry()
{
    static Registry r;
    return r;
}

}  // namespace

void FailCall(const std::string& point, GSErrCode code, int skip, int times)
{
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    // Re-arming replaces the previous setting and leaves the point's call count as it was.
    r.armed[point] = Armed{code, skip, times};
}

void ClearFaults()
{
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.armed.clear();
    r.counts.clear();
}

int CallCount(const std::string& point)
{
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto it = r.counts.find(point);
    return it == r.counts.end() ? 0 : it->second;
}

int TotalCallCount()
{
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    int total = 0;
    for (const auto& [point, count] : r.counts) total += count;
    return total;
}

void SetCallObserver(CallObserver callObserver) { observer = callObserver; }

GSErrCode Fault(const char* point)
{
    // The observer runs before the lock is taken and before counting, so it sees every call,
    // whether or not the point is armed.
    if (const CallObserver call = observer.load()) call(point);
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    ++r.counts[point];
    auto it = r.armed.find(point);
    if (it == r.armed.end()) return NoError;
    Armed& a = it->second;
    // With skip 2 and times 1, the first two calls pass, the third returns the code and later
    // calls pass again. With times -1, every call after the skipped ones fails.
    if (a.skip > 0) { --a.skip; return NoError; }
    if (a.times == 0) return NoError;
    if (a.times > 0) --a.times;
    return a.code;
}

}  // namespace hostsim
