// Internal state of the simulated project's file, stories, notes, elements and add-on data,
// shared by the host calls (host/src) and the control surface (hostsim/Project.hpp).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ACAPI/APIElements.hpp"
#include "hostsim/Project.hpp"

namespace hostsim::detail {

struct GuidHash {
    std::size_t operator()(const GS::Guid& g) const noexcept
    {
        std::size_t h = 1469598103934665603ull;
        for (auto b : g.Bytes()) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};

struct ElementEntry {
    API_ElemTypeID type = API_ZombieElemID;
    GS::Guid guid;
    Wall wall;
    Zone zone;
};

struct ProjectState {
    std::mutex mutex;
    // A project always has a story, also before the first ResetProject.
    std::vector<Story> stories{Story{0, "Ground Floor", 0}};
    ProjectNotes notes;
    std::optional<std::filesystem::path> file;
    std::optional<std::filesystem::path> shared;
    std::vector<ElementEntry> elements;  // creation order
    std::unordered_map<GS::Guid, std::size_t, GuidHash> byGuid;
    bool quantitiesFollowMask = true;
    std::map<std::string, ModuleDataRecord> moduleData;
};

ProjectState& Project();

// Back to a new, empty project with one story numbered 0 (called by ResetProject).
void ResetProjectData();

}  // namespace hostsim::detail
