/*
 * Keeps a process-wide map from special folder ids to paths under one mutex, plus a separate
 * atomic flag, on by default, for whether a move replaces its target.
 */
#include "hostsim/Folders.hpp"

#include <atomic>
#include <map>
#include <mutex>

namespace hostsim {

namespace {
std::mutex foldersMutex;
std::atomic<bool> moveReplaces{true};
std::map<int, std::filesystem::path>& folders()
{
    static std::map<int, std::filesystem::path> f;
    return f;
}
}  // namespace

void SetSpecialFolder(int id, const std::filesystem::path& folder)
{
    std::lock_guard<std::mutex> guard(foldersMutex);
    // An empty path removes the id, so GetSpecialFolder then gives std::nullopt.
    if (folder.empty()) folders().erase(id);
    else folders()[id] = folder;
}

std::optional<std::filesystem::path> GetSpecialFolder(int id)
{
    std::lock_guard<std::mutex> guard(foldersMutex);
    auto it = folders().find(id);
    if (it == folders().end()) return std::nullopt;
    return it->second;
}

void SetMoveReplacesTarget(bool replaces) { moveReplaces = replaces; }

bool MoveReplacesTarget() { return moveReplaces; }

}  // namespace hostsim
