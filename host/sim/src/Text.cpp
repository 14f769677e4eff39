#include "hostsim/Text.hpp"

#include <atomic>

namespace hostsim {

namespace {
// Read on every conversion, from any thread (the relay's included).
std::atomic<bool> stopsAtNul{false};
std::atomic<bool> defaultLatin1{false};
}  // namespace

void SetCStrStopsAtNul(bool stops) { stopsAtNul = stops; }

void SetDefaultCodePageLatin1(bool latin1) { defaultLatin1 = latin1; }

bool DefaultCodePageLatin1() { return defaultLatin1; }

bool CStrStopsAtNul() { return stopsAtNul; }

}  // namespace hostsim
