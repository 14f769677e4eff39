// The system opener is started as a grandchild that its caller does not wait for, so a test that
// reads what a recording opener wrote cannot wait for it as for a child. While an AdoptedOpeners
// lives, this process adopts every orphaned descendant (Linux's child subreaper), and Wait()
// returns once every opener started so far, and every other child, has ended.
#pragma once

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class AdoptedOpeners {
public:
    AdoptedOpeners() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~AdoptedOpeners()
    {
        Wait();
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    AdoptedOpeners(const AdoptedOpeners&) = delete;
    AdoptedOpeners& operator=(const AdoptedOpeners&) = delete;

    static void Wait()
    {
        while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
    }
};

// What the reporting opener (TB_REPORTING_OPENER, support/ReportingOpener.cpp) inherited, read
// from the file it wrote to: the one named by kOpenerReportVariable in its environment.
inline constexpr const char* kOpenerReportVariable = "TB_OPENER_REPORT";
// A signal mask of /proc's status with no signal in it.
inline const std::string kNoSignals = "0000000000000000";

struct Inherited {
    std::vector<std::string> arguments;
    std::map<int, std::string> descriptors;  // number: what it refers to, as readlink shows it
    std::string blocked;                     // SigBlk, in hexadecimal
    std::string ignored;                     // SigIgn
};

inline std::optional<Inherited> ReadInherited(const std::filesystem::path& report)
{
    std::ifstream in(report);
    if (!in) return std::nullopt;
    Inherited found;
    for (std::string line; std::getline(in, line);) {
        const auto blank = line.find_first_of(" \t");
        const std::string key = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : line.substr(line.find_first_not_of(" \t", blank));
        if (key == "arg") {
            found.arguments.push_back(rest);
        } else if (key == "fd") {
            const auto space = rest.find(' ');
            found.descriptors[std::stoi(rest.substr(0, space))] = rest.substr(space + 1);
        } else if (key == "SigBlk:") {
            found.blocked = rest;
        } else if (key == "SigIgn:") {
            found.ignored = rest;
        }
    }
    return found;
}

// What this process holds at descriptors 0, 1 and 2, in the form of Inherited::descriptors: all
// that an opener it starts may inherit.
inline std::map<int, std::string> StandardDescriptors()
{
    std::map<int, std::string> held;
    for (int fd = 0; fd <= 2; ++fd) {
        char target[4096];
        const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
        if (length >= 0) held[fd] = std::string(target, static_cast<std::size_t>(length));
    }
    return held;
}

}  // namespace testsupport
