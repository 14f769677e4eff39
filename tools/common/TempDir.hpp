// A fresh folder in the temporary folder, removed with everything in it with the object.
#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace tbtools {

class TempDir {
public:
    TempDir()
    {
        std::random_device rd;
        auto base = std::filesystem::temp_directory_path();
        for (;;) {
            dir = base / ("tb-" + std::to_string(rd()) + std::to_string(rd()));
            if (std::filesystem::create_directory(dir)) break;
        }
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return dir; }

private:
    std::filesystem::path dir;
};

}  // namespace tbtools
