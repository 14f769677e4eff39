// Unloading the add-on, in a process of its own (addon_unload_driver): whatever of the module
// lives on after dlclose is destroyed when that process ends, and the process must end cleanly
// and promptly with the surface timer in either of its waits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>

#include "TempDir.hpp"

extern char** environ;

namespace {

struct Outcome {
    int status = -1;
    std::string output;
};

Outcome RunDriver(const std::string& scenario)
{
    testsupport::TempDir dir;
    const std::string outFile = (dir.path() / "out.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string program = TB_UNLOAD_DRIVER, folder = dir.path().string(), which = scenario;
    char* argv[] = {program.data(), folder.data(), which.data(), nullptr};
    pid_t child = 0;
    Outcome outcome;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
        }
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(outFile);
    std::ostringstream text;
    text << in.rdbuf();
    outcome.output = text.str();
    return outcome;
}

TEST(Unload, TheProcessEndsCleanlyWithTheTimerInEitherWait)
{
    for (const char* scenario : {"waiting", "queued"}) {
        SCOPED_TRACE(scenario);
        const Outcome outcome = RunDriver(scenario);
        EXPECT_EQ(outcome.status, 0) << outcome.output;
        EXPECT_NE(outcome.output.find("unloaded; lists left: 0; queued left: 0"), std::string::npos) << outcome.output;
        RecordProperty(std::string("module mapped after unload (") + scenario + ")",
                       outcome.output.find("mapped after unload: yes") != std::string::npos ? "yes" : "no");
    }
}

}  // namespace
