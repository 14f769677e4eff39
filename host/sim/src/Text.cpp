#include "hostsim/Text.hpp"

#include <atomic>

namespace hostsim {

namespace {
// Read on every conversion, from any thread (the relay's included).
std::atomic<bool> stopsAtNul{false};
}  // namespace

void SetCStrStopsAtNul(bool stops) { stopsAtNul = stops; }

bool CStrStopsAtNul() { return stopsAtNul; }

}  // namespace hostsim
