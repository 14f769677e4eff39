// Unloading the add-on, in a process of its own (addon_unload_driver): whatever of the module
// lives on after dlclose is destroyed when that process ends, and the process must end cleanly,
// with the surface timer in either of its waits and with a name lookup held at any moment, and
// unloading must take well under a second.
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
    tbtools::TempDir dir;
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

bool Says(const Outcome& outcome, const std::string& line) { return outcome.output.find(line) != std::string::npos; }

// How long the driver said the unload took; -1 when it did not say.
long long UnloadMilliseconds(const Outcome& outcome)
{
    const std::string key = "unloaded in ";
    const auto at = outcome.output.find(key);
    return at == std::string::npos ? -1 : std::stoll(outcome.output.substr(at + key.size()));
}

// With nothing of the add-on left running, the module really goes at unload; one kept for a lookup
// stays mapped for good.
enum class Mapped { No, Yes, EitherWay };

void ExpectCleanUnload(const Outcome& outcome, Mapped mapped)
{
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_TRUE(Says(outcome, "unloaded; lists left: 0; queued left: 0")) << outcome.output;
    EXPECT_TRUE(Says(outcome, "threads of the add-on ended: yes")) << outcome.output;
    const long long took = UnloadMilliseconds(outcome);
    EXPECT_GE(took, 0) << outcome.output;
    EXPECT_LT(took, 1000) << outcome.output;
    if (mapped != Mapped::EitherWay) {
        EXPECT_TRUE(Says(outcome, std::string("module mapped after unload: ") + (mapped == Mapped::Yes ? "yes" : "no"))) << outcome.output;
    }
}

TEST(Unload, TheProcessEndsCleanlyWithTheTimerInEitherWait)
{
    // While the timer waits its first period the relay's lookup may still be under way.
    ExpectCleanUnload(RunDriver("waiting"), Mapped::EitherWay);
    ExpectCleanUnload(RunDriver("queued"), Mapped::No);
}

// A name lookup held inside the system's resolver, the add-on unloaded at each moment around it,
// then the lookup let go while the host lives on: the thread that ran it must not return into
// unmapped code, and unloading must not wait for it.
TEST(Unload, ALookupThatOutlivesTheAddOnNeitherCrashesTheHostNorHoldsUpTheUnload)
{
    struct Case {
        const char* scenario;
        Mapped mapped;
    };
    const Case cases[] = {
        // Whether the lookup's thread had begun or ended when the add-on went depends on timing.
        {"relay-before", Mapped::EitherWay}, {"relay-during", Mapped::Yes}, {"relay-after", Mapped::EitherWay},
        {"report-before", Mapped::EitherWay}, {"report-during", Mapped::Yes}, {"report-after", Mapped::EitherWay},
        // Asio has run on the relay thread or on the main thread, and nothing runs any more.
        {"relay-ended", Mapped::No}, {"report-ended", Mapped::No},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        const Outcome outcome = RunDriver(c.scenario);
        ExpectCleanUnload(outcome, c.mapped);
        if (std::string(c.scenario).find("-before") == std::string::npos) {
            EXPECT_TRUE(Says(outcome, "lookups begun before: 1")) << outcome.output;
        }
    }
}

}  // namespace
