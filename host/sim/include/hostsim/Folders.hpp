// The stand-in host's file system: tests and tools choose which real folder each special folder
// id is, and how IO::FileSystem::Move treats an existing target.
#pragma once

#include <filesystem>
#include <optional>

namespace hostsim {

// Maps special folder `id` (9 settings, 12 and 13 temporary) to a real folder; an empty path
// removes the mapping, after which the host reports that it has no such folder.
void SetSpecialFolder(int id, const std::filesystem::path& folder);
std::optional<std::filesystem::path> GetSpecialFolder(int id);

// Whether IO::FileSystem::Move replaces an entry already at its target (true, the default, as
// a POSIX rename does) or refuses with IO::FileSystem::TargetExists and changes nothing.
void SetMoveReplacesTarget(bool replaces);
bool MoveReplacesTarget();

// Sets the Move behaviour for one scope and restores the default after it.
class MoveReplacesTargetScope {
public:
    explicit MoveReplacesTargetScope(bool replaces) { SetMoveReplacesTarget(replaces); }
    ~MoveReplacesTargetScope() { SetMoveReplacesTarget(true); }
    MoveReplacesTargetScope(const MoveReplacesTargetScope&) = delete;
    MoveReplacesTargetScope& operator=(const MoveReplacesTargetScope&) = delete;
};

}  // namespace hostsim
