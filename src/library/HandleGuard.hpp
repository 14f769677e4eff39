// Ownership of a host memory block for the length of a scope: the block that a host call hands
// over (a section's bytes, a converted picture, a record's data) is freed on every way out.
#pragma once

#include "GSRoot/MemoryHandle.hpp"

namespace pemtrix::libraryTools {

struct HandleGuard {
    explicit HandleGuard(GSHandle owned = nullptr) : handle(owned) {}
    ~HandleGuard() { BMKillHandle(&handle); }
    // One owner per block: a copy would free it twice.
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;

    GSHandle handle = nullptr;
};

}  // namespace pemtrix::libraryTools
