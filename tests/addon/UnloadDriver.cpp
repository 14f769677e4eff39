// The stand-in host as a process of its own, for the unload tests: loads the add-on, lets it start
// work, unloads it and ends the process, which destroys whatever of the module is still alive.
// Usage:
//   addon_unload_driver <folder> <scenario>
// The surface timer, with the relay unreachable: "waiting" unloads while the timer is in its
// period; "queued" while its tick is queued on the main loop, never run.
// A name lookup held by this program's getaddrinfo, which every lookup of the module calls:
// "<lookup>-<moment>", where <lookup> is "relay" (the relay connection's, started by menu 32501)
// or "report" (the HTTPS request of the project report that a save sends), and <moment> says when
// the add-on is unloaded: "before" (right after the lookup was asked for, usually before it has
// begun), "during" (while it is held; the report's request has given up on it at its time limit)
// or "after" (right after getaddrinfo has returned to the module), or "ended" (once the lookup's
// thread and the relay's have ended). The lookup is then let go and the host lives on until every
// thread the add-on started has ended.
// Prints what it saw; exit 0 when every step went as the host expects.
#include <dirent.h>
#include <dlfcn.h>
#include <netdb.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "NetSettings.hpp"
#include "hostsim/AddOn.hpp"
#include "hostsim/Folders.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/MainLoop.hpp"
#include "hostsim/Project.hpp"

namespace {

// Every wait of this program gives up after this; a fault then shows as a failed step.
constexpr std::chrono::seconds kWaitLimit{20};

// The lookups this program holds: while `holding`, getaddrinfo waits until `released`.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    int begun = 0;     // lookups that have entered getaddrinfo
    int returned = 0;  // lookups that getaddrinfo has returned from

    template <typename Predicate>
    bool WaitFor(Predicate done)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kWaitLimit, done);
    }
    void Update(const std::function<void()>& change)
    {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }
};

Gate& TheGate()
{
    // Never destroyed: a lookup thread may still be inside getaddrinfo when the process ends.
    static Gate* gate = new Gate;
    return *gate;
}

// Threads of this process now.
int ThreadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.' ? 1 : 0;
        closedir(tasks);
    }
    return count;
}

// The names of this process's threads, for a report.
std::string ThreadNames()
{
    std::string names;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            std::string name;
            std::getline(std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/comm"), name);
            names += " " + std::string(entry->d_name) + ":" + name;
        }
        closedir(tasks);
    }
    return names;
}

// A thread's task stays in /proc/self/task for a moment after join() has returned (the kernel
// clears the id that join waits on before the task leaves its group): counting then would take
// that thread for one that stays.
bool WaitUntilTaskGone(long tid)
{
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::filesystem::exists(task)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool WaitForThreadCount(int count)
{
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (ThreadCount() != count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

// The module's lookups come here first: this program exports it, and a program's own symbols
// precede every library's.
extern "C" int getaddrinfo(const char* __restrict node, const char* __restrict service, const addrinfo* __restrict hints,
                           addrinfo** __restrict result)
{
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    Gate& gate = TheGate();
    {
        std::unique_lock lock(gate.mutex);
        if (gate.holding) {
            ++gate.begun;
            gate.changed.notify_all();
            gate.changed.wait(lock, [&] { return gate.released; });
        }
    }
    const int outcome = real(node, service, hints, result);
    gate.Update([&] { ++gate.returned; });
    return outcome;
}

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    const std::filesystem::path folder = argv[1];
    const std::string scenario = argv[2];
    const auto dash = scenario.find('-');
    const std::string lookup = dash == std::string::npos ? "" : scenario.substr(0, dash);
    const std::string moment = dash == std::string::npos ? "" : scenario.substr(dash + 1);
    for (const char* sub : {"settings/Korvelin/Archicad", "temp", "Embedded"}) std::filesystem::create_directories(folder / sub);
    hostsim::SetMainThread();
    hostsim::ResetProject();
    hostsim::SetSpecialFolder(9, folder / "settings");
    hostsim::SetSpecialFolder(12, folder / "temp");
    hostsim::SetSpecialFolder(13, folder / "temp");
    hostsim::SetEmbeddedLibrary(folder / "Embedded");
    // Every host, the relay's included, goes to a closed loopback port.
    setenv(netsettings::kConnectToVariable, "::127.0.0.1:1", 1);
    if (lookup == "report") {
        // The report needs consent and a credential; its request gives up on the held lookup at
        // once ("before") or soon.
        std::ofstream(folder / "settings/Korvelin/Archicad/service-credential.txt") << "dGVzdDp0ZXN0\n";
        const std::int32_t given = 1;
        hostsim::SetModuleData("", hostsim::ModuleDataRecord{1, 0x6D6D, std::string(reinterpret_cast<const char*>(&given), 4)});
        setenv(netsettings::kLookupLimitVariable, moment == "before" ? "0" : "200", 1);
    }

    std::string error;
    auto addOn = hostsim::AddOnModule::Open(TB_ADDON_MODULE, TB_ADDON_RESOURCE_FILE, &error);
    if (!addOn || !addOn->Start(&error)) {
        std::printf("load failed: %s\n", error.c_str());
        return 1;
    }
    // A sanitizer's runtime starts a thread of its own with the first thread of the process; one
    // made and joined here keeps it out of the count.
    long startedTid = 0;
    std::thread([&] { startedTid = syscall(SYS_gettid); }).join();
    if (!WaitUntilTaskGone(startedTid)) {
        std::printf("a joined thread never left\n");
        return 1;
    }
    const int threadsBefore = ThreadCount();
    Gate& gate = TheGate();
    if (!lookup.empty()) gate.Update([&] { gate.holding = true; });
    const auto release = [&] { gate.Update([&] { gate.released = true; }); };

    std::thread releaser;
    if (lookup == "relay") {
        if (hostsim::ChooseMenuItem(32501, 1) != NoError) return 1;
    } else if (lookup == "report") {
        if (moment == "after" || moment == "ended") {
            // The save waits for its report, so the lookup is let go from here meanwhile.
            releaser = std::thread([&] {
                if (gate.WaitFor([&] { return gate.begun > 0; })) release();
            });
        }
        hostsim::RaiseProjectEvent(APINotify_Save);
        if (releaser.joinable()) releaser.join();
    }
    if (moment == "during" && !gate.WaitFor([&] { return gate.begun > 0; })) {
        std::printf("the lookup never began\n");
        return 1;
    }
    if (moment == "after" || moment == "ended") {
        release();
        if (!gate.WaitFor([&] { return gate.returned > 0; })) {
            std::printf("the lookup never returned\n");
            return 1;
        }
    }
    // Only the surface timer, which the relay's menu starts, is left running.
    if (moment == "ended" && !WaitForThreadCount(threadsBefore + (lookup == "relay" ? 1 : 0))) {
        std::printf("the add-on's threads did not end: %d, before: %d;%s\n", ThreadCount(), threadsBefore, ThreadNames().c_str());
        return 1;
    }
    if (scenario == "queued") {
        if (hostsim::ChooseMenuItem(32501, 1) != NoError) return 1;
        // The first tick comes after the timer's period; it is left in the queue.
        if (!hostsim::RunUntil([] { return hostsim::QueuedCommands() == 1; })) return 1;
        std::printf("tick queued\n");
    } else if (scenario == "waiting") {
        if (hostsim::ChooseMenuItem(32501, 1) != NoError) return 1;
    }

    int begunAtUnload = 0;
    gate.Update([&] { begunAtUnload = gate.begun; });
    const auto unloadStart = std::chrono::steady_clock::now();
    if (addOn->Unload() != NoError) return 1;
    const auto unloadTook = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - unloadStart);
    std::printf("unloaded in %lld ms; lookups begun before: %d\n", static_cast<long long>(unloadTook.count()), begunAtUnload);
    std::printf("unloaded; lists left: %zu; queued left: %zu\n", hostsim::LiveParameterLists(), hostsim::QueuedCommands());
    void* still = dlopen(TB_ADDON_MODULE, RTLD_NOW | RTLD_NOLOAD);
    std::printf("module mapped after unload: %s\n", still != nullptr ? "yes" : "no");
    if (still != nullptr) dlclose(still);
    std::fflush(stdout);

    // The host lives on: a lookup still held returns now, and its thread ends.
    release();
    const bool threadsEnded = WaitForThreadCount(threadsBefore);
    std::printf("threads of the add-on ended: %s\n", threadsEnded ? "yes" : "no");
    if (!threadsEnded) std::printf("threads: %d, before: %d;%s\n", ThreadCount(), threadsBefore, ThreadNames().c_str());
    hostsim::RunPending();
    std::fflush(stdout);
    return threadsEnded && hostsim::LiveParameterLists() == 0 && hostsim::QueuedCommands() == 0 ? 0 : 1;
}
