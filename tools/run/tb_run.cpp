// `make run`: the stand-in host loads the add-on module and walks the whole road of a texture
// against a local texture service and relay on loopback TLS, telling each step as a user sees
// it. Exit 0 when every step went as the user expects, 1 with its cause when anything failed.
//   tb_run [--work FOLDER] [--state FILE] [--quiet]
// The work folder keeps the settings, the embedded library and the opener's log for a look
// afterwards. It must be new, empty or one that an earlier run made; anything else is refused,
// since the run replaces what it puts there. Without --work the run uses a fresh folder in the
// temporary folder, removed at the end unless a step failed. --state writes the final state
// there (the road test reads it).
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "road/Road.hpp"

namespace {

namespace fs = std::filesystem;

// The run's certificates live in the temporary folder whether or not --work is given.
std::string TemporaryFolderProblem(fs::path* folder)
{
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string named = tmpdir ? std::string("TMPDIR=") + tmpdir : std::string("the temporary folder");
    std::error_code ec;
    *folder = fs::temp_directory_path(ec);
    if (ec) return named + " cannot be used: " + ec.message() + "; set TMPDIR to a folder you can write in";
    if (::access(folder->c_str(), W_OK | X_OK) != 0)
        return named + " (" + folder->string() + ") cannot be written: " + std::strerror(errno) + "; set TMPDIR to a folder you can write in";
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    tbroad::RoadOptions options;
    options.module = TB_ADDON_MODULE;
    options.resources = TB_ADDON_RESOURCE_FILE;
    options.opener = TB_OPENER;
    options.out = &std::cout;
    bool workGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--work" && i + 1 < argc) {
            options.work = argv[++i];
            workGiven = true;
        } else if (arg == "--state" && i + 1 < argc) {
            options.stateFile = argv[++i];
        } else if (arg == "--quiet") {
            options.out = nullptr;
        } else {
            std::cerr << "usage: tb_run [--work FOLDER] [--state FILE] [--quiet]\n";
            return 2;
        }
    }

    fs::path temp;
    if (const std::string problem = TemporaryFolderProblem(&temp); !problem.empty()) {
        std::cerr << "tb_run: " << problem << "\n";
        return 1;
    }
    if (!workGiven) options.work = temp / ("tb-run-" + std::to_string(::getpid()));
    if (const std::string refusal = tbroad::ClaimWorkFolder(options.work); !refusal.empty()) {
        std::cerr << "tb_run: " << refusal << "\n";
        return 1;
    }

    if (options.out) std::cout << "Korvelin texture road in the stand-in host; work folder " << options.work.string() << "\n";
    bool ok = false;
    try {
        ok = tbroad::RunRoad(options);
    } catch (const std::exception& e) {
        std::cout << std::flush;
        std::cerr << "tb_run: the run stopped: " << e.what() << "\n";
    }
    if (options.out) std::cout << "\n" << (ok ? "Every step went as expected." : "A step failed; see above.") << "\n" << std::flush;
    if (!ok) {
        std::cerr << "tb_run: the run's folder is kept for a look: " << options.work.string() << "\n";
        return 1;
    }
    if (!workGiven) {
        std::error_code ec;
        fs::remove_all(options.work, ec);
        if (ec) std::cerr << "tb_run: could not remove the run's folder " << options.work.string() << ": " << ec.message() << "\n";
    }
    return 0;
}
