/*
 * Adds up time and call counts for two kinds of work in atomic counters. Each detail::WorkTimer
 * adds its elapsed steady-clock time when destroyed, and TakeWorkTally reads both counters and
 * zeroes them.
 */
#include "hostsim/WorkTally.hpp"

#include <atomic>

namespace hostsim {

namespace {

struct Counter {
    std::atomic<std::int64_t> nanoseconds{0};
    std::atomic<std::uint64_t> calls{0};
};

Counter pictures;
Counter scripts;

}  // namespace

WorkTally TakeWorkTally()
{
    WorkTally t;
    // Each field is swapped with zero on its own, so a timer that finishes between two swaps may
    // land partly in this tally and partly in the next.
    t.pictureConversion = std::chrono::nanoseconds(pictures.nanoseconds.exchange(0));
    t.pictureConversions = pictures.calls.exchange(0);
    t.masterScripts = std::chrono::nanoseconds(scripts.nanoseconds.exchange(0));
    t.masterScriptRuns = scripts.calls.exchange(0);
    return t;
}

namespace detail {

WorkTimer::~WorkTimer()
{
    // Any kind other than PictureConversion is counted as scripts.
    Counter& c = kind == Work::PictureConversion ? pictures : scripts;
    c.nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    ++c.calls;
}

}  // namespace detail

}  // namespace hostsim
