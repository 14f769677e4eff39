// A running tally of the stand-in's own heavy work, so that a benchmark can tell the host's share
// of an import from the add-on's: time spent converting pictures and running master scripts.
// Always kept; it costs two clock reads per call. Safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>

namespace hostsim {

struct WorkTally {
    std::chrono::nanoseconds pictureConversion{0};
    std::uint64_t pictureConversions = 0;
    std::chrono::nanoseconds masterScripts{0};
    std::uint64_t masterScriptRuns = 0;
};

// The tally since the last call (or since the process started), and a fresh start.
WorkTally TakeWorkTally();

namespace detail {

enum class Work { PictureConversion, MasterScript };

// Adds the time from its making to its end to one kind of work.
class WorkTimer {
public:
    explicit WorkTimer(Work kind) : kind(kind), start(std::chrono::steady_clock::now()) {}
    ~WorkTimer();
    WorkTimer(const WorkTimer&) = delete;
    WorkTimer& operator=(const WorkTimer&) = delete;

private:
    Work kind;
    std::chrono::steady_clock::time_point start;
};

}  // namespace detail

}  // namespace hostsim
