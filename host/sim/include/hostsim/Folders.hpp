// The stand-in host's special folders: tests and tools choose which real folder each id is.
#pragma once

#include <filesystem>
#include <optional>

namespace hostsim {

// Maps special folder `id` (9 settings, 12 and 13 temporary) to a real folder; an empty path
// removes the mapping, after which the host reports that it has no such folder.
void SetSpecialFolder(int id, const std::filesystem::path& folder);
std::optional<std::filesystem::path> GetSpecialFolder(int id);

}  // namespace hostsim
