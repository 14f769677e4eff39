// Unloading the add-on, in a process of its own (addon_unload_driver): whatever of the module
// lives on after dlclose is destroyed when that process ends, and the process must end cleanly,
// with the surface timer in either of its waits, with a name lookup held at any moment and with
// the system opener still running. Unloading waits for no lookup and no opener: the driver holds
// them until the unload has returned and says whether they were still held then. How long the
// unload took is a figure the driver prints, not a test of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/TempDir.hpp"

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

// The number that the driver printed after key; -1 when it did not print key.
long long Figure(const Outcome& outcome, const std::string& key)
{
    const auto at = outcome.output.find(key);
    return at == std::string::npos ? -1 : std::stoll(outcome.output.substr(at + key.size()));
}

// With nothing of the add-on left running, the module really goes at unload; one kept for a lookup
// stays mapped for good.
enum class Mapped { No, Yes, EitherWay };

const std::string kHeldThrough = "unload returned with everything held: yes";
const std::string kNotKept = "debug log: failed to keep the add-on loaded for its running name lookups";

void ExpectCleanUnload(const Outcome& outcome, Mapped mapped)
{
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_TRUE(Says(outcome, "unloaded; lists left: 0; queued left: 0")) << outcome.output;
    EXPECT_TRUE(Says(outcome, "threads of the add-on ended: yes")) << outcome.output;
    EXPECT_GE(Figure(outcome, "unloaded in "), 0) << outcome.output;
    EXPECT_FALSE(Says(outcome, kNotKept)) << outcome.output;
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
// unmapped code, and the unload returns while the lookup is still held.
TEST(Unload, ALookupThatOutlivesTheAddOnNeitherCrashesTheHostNorHoldsUpTheUnload)
{
    struct Case {
        const char* scenario;
        Mapped mapped;
        bool heldAtUnload;
    };
    const Case cases[] = {
        // Whether the lookup's thread had begun or ended when the add-on went depends on timing.
        {"relay-before", Mapped::EitherWay, true}, {"relay-during", Mapped::Yes, true}, {"relay-after", Mapped::EitherWay, false},
        {"report-before", Mapped::EitherWay, true}, {"report-during", Mapped::Yes, true}, {"report-after", Mapped::EitherWay, false},
        // Asio has run on the relay thread or on the main thread, and nothing runs any more.
        {"relay-ended", Mapped::No, false}, {"report-ended", Mapped::No, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        const Outcome outcome = RunDriver(c.scenario);
        ExpectCleanUnload(outcome, c.mapped);
        if (c.heldAtUnload) {
            EXPECT_TRUE(Says(outcome, kHeldThrough)) << outcome.output;
        }
        if (std::string(c.scenario).find("-before") == std::string::npos) {
            EXPECT_TRUE(Says(outcome, "lookups begun before: 1")) << outcome.output;
        }
    }
}

// When the loader will not keep the module for a lookup that still runs, the unload still does not
// wait for it, and the host's debug log says why the host may later crash.
TEST(Unload, ALoaderThatWillNotKeepTheModuleForALookupIsLogged)
{
    const Outcome outcome = RunDriver("relay-refused");
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_TRUE(Says(outcome, kHeldThrough)) << outcome.output;
    EXPECT_TRUE(Says(outcome, kNotKept)) << outcome.output;
}

// The system opener, started by the first relay task on the relay thread and by a later one on the
// main thread, runs until the driver lets it go after the unload: neither the menu nor the unload
// waits for it, and each opener got the page's address.
TEST(Unload, AnOpenerThatStillRunsHoldsUpNeitherTheMainThreadNorTheUnload)
{
    const Outcome outcome = RunDriver("opener");
    ExpectCleanUnload(outcome, Mapped::EitherWay);
    EXPECT_TRUE(Says(outcome, "menu returned with the openers held: yes")) << outcome.output;
    EXPECT_TRUE(Says(outcome, kHeldThrough)) << outcome.output;
    const std::string opened = "opened: https://generator.example.com/nl-be/generator?source=addon&download=https://relay.example.com/download/"
                               "3F2504E0-4F89-11D3-9A0C-0305E82C3301/?download&PluginVersion=";
    const auto first = outcome.output.find(opened);
    EXPECT_NE(first, std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(opened, first + 1), std::string::npos) << "two openers, one per task\n" << outcome.output;
}

// Every save looks up the report's host on a thread of its own. A finished lookup's thread is
// joined by the next lookup, so the process does not grow by a thread's stack per save; the bound
// leaves room for half of them.
TEST(Unload, ManySavesKeepNoStackOfTheirFinishedLookups)
{
    const Outcome outcome = RunDriver("saves");
    ExpectCleanUnload(outcome, Mapped::EitherWay);
    const long long saves = Figure(outcome, "saves: ");
    const long long stack = Figure(outcome, "a thread's stack: ");
    ASSERT_GT(saves, 0) << outcome.output;
    ASSERT_GT(stack, 0) << outcome.output;
    EXPECT_GE(Figure(outcome, "lookups: "), saves) << outcome.output;
    EXPECT_LT(Figure(outcome, "grew by "), saves * stack / 2) << outcome.output;
}

}  // namespace
