// An "Open" for tests that reports what it inherited from whoever started it: its arguments, every
// descriptor it holds with what that refers to (as /proc shows it: a path, "pipe:[..]",
// "socket:[..]"), and its blocked and ignored signals. It writes them, one per line, to the file
// named by TB_OPENER_REPORT (support/AdoptedOpeners.hpp reads them) and ends. The descriptors are
// listed before it opens anything but the listing itself, which is left out.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    const char* reportTo = std::getenv("TB_OPENER_REPORT");
    if (!reportTo) return 2;
    std::string report;
    for (int i = 1; i < argc; ++i) report += std::string("arg ") + argv[i] + "\n";

    DIR* listing = ::opendir("/proc/self/fd");
    if (!listing) return 3;
    const int own = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == std::to_string(own)) continue;
        char target[4096];
        const ssize_t length = ::readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target);
        report += "fd " + name + " " + (length < 0 ? std::string("?") : std::string(target, static_cast<std::size_t>(length))) + "\n";
    }
    ::closedir(listing);

    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) report += line + "\n";
    }
    std::ofstream(reportTo, std::ios::binary | std::ios::trunc) << report;
    return 0;
}
