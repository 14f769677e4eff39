// `make run`: the stand-in host loads the add-on module and walks the whole road of a texture
// against a local texture service and relay on loopback TLS, telling each step as a user sees
// it. Exit 0 when every step went as the user expects.
//   tb_run [--work FOLDER] [--state FILE] [--quiet]
// The work folder (default: a fresh one in the temporary folder) keeps the settings, the
// embedded library and the opener's log for a look afterwards; --state writes the final state
// there (the road test reads it).
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "Road.hpp"

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    tbroad::RoadOptions options;
    options.work = fs::temp_directory_path() / ("tb-run-" + std::to_string(::getpid()));
    options.module = TB_ADDON_MODULE;
    options.resources = TB_ADDON_RESOURCE_FILE;
    options.opener = TB_OPENER;
    options.out = &std::cout;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--work" && i + 1 < argc) options.work = argv[++i];
        else if (arg == "--state" && i + 1 < argc) options.stateFile = argv[++i];
        else if (arg == "--quiet") options.out = nullptr;
        else {
            std::cerr << "usage: tb_run [--work FOLDER] [--state FILE] [--quiet]\n";
            return 2;
        }
    }
    if (options.out) std::cout << "Korvelin texture road in the stand-in host; work folder " << options.work.string() << "\n";
    const bool ok = tbroad::RunRoad(options);
    if (options.out) std::cout << "\n" << (ok ? "Every step went as expected." : "A step failed; see above.") << "\n";
    return ok ? 0 : 1;
}
