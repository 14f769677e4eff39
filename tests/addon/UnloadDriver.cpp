// The stand-in host as a process of its own, for the unload tests: loads the add-on, lets it start
// work, unloads it and ends the process, which destroys whatever of the module is still alive.
// Usage:
//   addon_unload_driver <folder> <scenario>
// The surface timer, with the relay unreachable: "waiting" unloads while the timer is in its
// period (the add-on's own five seconds); "queued" while its tick, after a period shortened to
// milliseconds, is queued on the main loop, never run.
// A name lookup held by this program's getaddrinfo, which every lookup of the module calls:
// "<lookup>-<moment>", where <lookup> is "relay" (the relay connection's, started by menu 32501)
// or "report" (the HTTPS request of the project report that a save sends), and <moment> says when
// the add-on is unloaded: "before" (right after the lookup was asked for, usually before it has
// begun), "during" (while it is held; the report's request has given up on it at its time limit)
// or "after" (right after getaddrinfo has returned to the module), or "ended" (once the lookup's
// thread and the relay's have ended). The lookup is then let go and the host lives on until every
// thread the add-on started has ended. "relay-refused" is "relay-during" with a loader that
// refuses to keep the module mapped; the lookup is never let go, since its thread would return
// into unmapped code.
// "opener": a local relay gives its id, and the system opener that the add-on starts runs until
// this program lets it go: started once on the relay thread (the first relay task) and once on
// the main thread (menu 32501 again, the id known); both are let go only after the unload.
// "saves": many saves, each of which looks up the report's host; says how much the process grew.
// Whatever is held is let go after kWaitLimit at the latest, so that a step that waits for it
// ends and says so. Prints what it saw, the time the unload took among it; exit 0 when every step
// went as the host expects.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "addon/sev_SurfaceTimer.hpp"
#include "common/BuildSpeed.hpp"
#include "common/StandInWork.hpp"
#include "hostsim/AddOn.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/MainLoop.hpp"
#include "hostsim/Project.hpp"
#include "net/NetSettings.hpp"
#include "relay/RelayServer.hpp"
#include "support/AdoptedOpeners.hpp"
#include "tls/Certificates.hpp"

namespace {

// Every wait of this program gives up after this; a fault then shows as a failed step. A step
// that does not wait takes at most a second or two under a sanitizer on a loaded machine.
constexpr std::chrono::seconds kWaitLimit{20 * tbtools::kSlowdown};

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

// Runs step; should it not have returned within kWaitLimit, calls letGo, so that a step that waits
// for something this program holds returns all the same. True when it returned without that.
bool ReturnsWhileHeld(const std::function<void()>& step, const std::function<void()>& letGo)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    bool letGone = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, kWaitLimit, [&] { return returned; })) return;
        letGone = true;
        lock.unlock();
        letGo();
    });
    step();
    {
        std::lock_guard lock(mutex);
        returned = true;
    }
    changed.notify_all();
    watchdog.join();
    return !letGone;
}

// System openers that run until this program lets them go: each appends its argument to `opened`,
// writes a line to `started` and waits to read from `release`, which this program holds open for
// writing (so no opener sees its end) until it lets them go.
class HeldOpeners {
public:
    explicit HeldOpeners(const tbtools::StandInWork& standIn) : opened(standIn.Folder() / "opened")
    {
        const auto started = standIn.Folder() / "started";
        const auto release = standIn.Folder() / "release";
        ::mkfifo(started.c_str(), 0600);
        ::mkfifo(release.c_str(), 0600);
        // Not inherited: an opener that held `release` open for writing would never see its end.
        startedFd = ::open(started.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        releaseFd = ::open(release.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        standIn.InstallOpener("#!/bin/sh\nexec 3< '" + release.string() + "'\nprintf '%s\\n' \"$1\" >> '" + opened.string() +
                              "'\necho > '" + started.string() + "'\nread line <&3\n");
    }
    ~HeldOpeners()
    {
        LetGo();
        ::close(startedFd);
    }

    // Waits until `count` openers in all have started; false when they did not within the limit.
    bool WaitUntilStarted(int count)
    {
        const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        while (startedCount < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{startedFd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[64];
            const ssize_t got = ::read(startedFd, buffer, sizeof buffer);
            for (ssize_t i = 0; i < got; ++i) startedCount += buffer[i] == '\n' ? 1 : 0;
        }
        return true;
    }

    void LetGo()
    {
        const int fd = releaseFd.exchange(-1);
        if (fd != -1) ::close(fd);
    }

    std::vector<std::string> Opened() const
    {
        std::ifstream in(opened);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    std::filesystem::path opened;
    int startedFd = -1;
    std::atomic<int> releaseFd{-1};
    int startedCount = 0;
};

// The process's address space now (VmSize), in KiB.
long long VmSizeKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7));
    }
    return -1;
}

// The stack that a thread started without attributes gets, in KiB.
long long ThreadStackKiB()
{
    pthread_attr_t attributes;
    std::size_t size = 0;
    if (pthread_getattr_default_np(&attributes) != 0) return -1;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return static_cast<long long>(size / 1024);
}

// While set, the loader refuses to keep a module mapped for good.
std::atomic<bool> refuseToKeepMapped{false};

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

// So does the module's request to keep itself mapped (dlopen with RTLD_NODELETE).
extern "C" void* dlopen(const char* file, int mode)
{
    using Real = void* (*)(const char*, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "dlopen"));
    if ((mode & RTLD_NODELETE) != 0 && refuseToKeepMapped) return nullptr;
    return real(file, mode);
}

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    const std::filesystem::path folder = argv[1];
    const std::string scenario = argv[2];
    const auto dash = scenario.find('-');
    const std::string lookup = dash == std::string::npos ? "" : scenario.substr(0, dash);
    const std::string moment = dash == std::string::npos ? "" : scenario.substr(dash + 1);
    // The lookup is held while the add-on goes, as in "during", and stays held.
    const bool refused = moment == "refused";
    // Every host, the relay's included, goes to a closed loopback port.
    tbtools::StandInWork standIn(folder);
    if (lookup == "report" || scenario == "saves") {
        // The report needs consent and a credential; its request gives up on the held lookup at
        // once ("before") or soon.
        standIn.WriteCredential("dGVzdDp0ZXN0");
        const std::int32_t given = 1;
        hostsim::SetModuleData("", hostsim::ModuleDataRecord{1, 0x6D6D, std::string(reinterpret_cast<const char*>(&given), 4)});
        if (lookup == "report") setenv(netsettings::kLookupLimitVariable, moment == "before" ? "0" : "200", 1);
    }
    // The relay host reaches a relay of this program's, and the system opener is one it holds.
    std::unique_ptr<tbtools::Certificates> certs;
    std::unique_ptr<tbtools::RelayServer> relay;
    std::unique_ptr<HeldOpeners> openers;
    std::unique_ptr<testsupport::AdoptedOpeners> adopted;
    if (scenario == "opener") {
        certs = std::make_unique<tbtools::Certificates>();
        relay = std::make_unique<tbtools::RelayServer>(certs->leaf({"relay.example.com"}), tbtools::RelayServer::Options{});
        standIn.TrustRoots(certs->caFile());
        standIn.Route({relay->connectTo("relay.example.com")});
        openers = std::make_unique<HeldOpeners>(standIn);
        adopted = std::make_unique<testsupport::AdoptedOpeners>();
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
    // Everything this program holds.
    std::atomic<bool> letGone{false};
    const auto letGo = [&] {
        letGone = true;
        release();
        if (openers) openers->LetGo();
    };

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
    if ((moment == "during" || refused) && !gate.WaitFor([&] { return gate.begun > 0; })) {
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
        // The first tick comes after the timer's period, shortened; it is left in the queue.
        setenv(pemtrix::services::kPeriodVariable, "50", 1);
        if (hostsim::ChooseMenuItem(32501, 1) != NoError) return 1;
        // The relay fails at its closed port; once its lookup's thread and its own have ended,
        // only the timer runs, and nothing keeps the module mapped.
        if (!WaitForThreadCount(threadsBefore + 1)) {
            std::printf("the relay's threads did not end: %d, before: %d;%s\n", ThreadCount(), threadsBefore, ThreadNames().c_str());
            return 1;
        }
        if (!hostsim::RunUntil([] { return hostsim::QueuedCommands() == 1; })) return 1;
        std::printf("tick queued\n");
    } else if (scenario == "waiting") {
        if (hostsim::ChooseMenuItem(32501, 1) != NoError) return 1;
    } else if (scenario == "opener") {
        if (hostsim::ChooseMenuItem(32501, 1) != NoError) return 1;
        if (!relay->waitForUpgrade()) {
            std::printf("the add-on did not reach the relay\n");
            return 1;
        }
        relay->send("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
        if (!relay->receive() || !openers->WaitUntilStarted(1)) {
            std::printf("no opener started on the relay thread\n");
            return 1;
        }
        // The relay id is known now: the item opens the page from this thread.
        GSErrCode chosen = NoError;
        const bool menuReturned = ReturnsWhileHeld([&] { chosen = hostsim::ChooseMenuItem(32501, 1); }, letGo);
        std::printf("menu returned with the openers held: %s\n", menuReturned ? "yes" : "no");
        if (chosen != NoError || !openers->WaitUntilStarted(2)) {
            std::printf("no opener started on the main thread\n");
            return 1;
        }
    } else if (scenario == "saves") {
        constexpr int kWarmUp = 10;
        constexpr int kSaves = 50;
        for (int i = 0; i < kWarmUp; ++i) hostsim::RaiseProjectEvent(APINotify_Save);
        const long long sizeBefore = VmSizeKiB();
        int lookupsBefore = 0;
        gate.Update([&] { lookupsBefore = gate.returned; });
        for (int i = 0; i < kSaves; ++i) hostsim::RaiseProjectEvent(APINotify_Save);
        int lookups = 0;
        gate.Update([&] { lookups = gate.returned - lookupsBefore; });
        std::printf("saves: %d; lookups: %d; grew by %lld KiB; a thread's stack: %lld KiB\n", kSaves, lookups, VmSizeKiB() - sizeBefore,
                    ThreadStackKiB());
    }

    int begunAtUnload = 0;
    bool lookupHeld = false;
    gate.Update([&] {
        begunAtUnload = gate.begun;
        lookupHeld = gate.holding && !gate.released;
    });
    // Held from before the unload to after it: the lookup ("before", "during", "refused"), the
    // openers.
    const bool holding = lookupHeld || (openers && !letGone);
    const std::size_t loggedBefore = hostsim::DebugLog().size();
    refuseToKeepMapped = refused;
    GSErrCode unloaded = NoError;
    const auto unloadStart = std::chrono::steady_clock::now();
    const bool unloadReturned = ReturnsWhileHeld([&] { unloaded = addOn->Unload(); }, letGo);
    const auto unloadTook = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - unloadStart);
    refuseToKeepMapped = false;
    if (unloaded != NoError) return 1;
    std::printf("unloaded in %lld ms; lookups begun before: %d\n", static_cast<long long>(unloadTook.count()), begunAtUnload);
    if (holding) std::printf("unload returned with everything held: %s\n", unloadReturned ? "yes" : "no");
    std::printf("unloaded; lists left: %zu; queued left: %zu\n", hostsim::LiveParameterLists(), hostsim::QueuedCommands());
    const auto logged = hostsim::DebugLog();
    for (std::size_t i = loggedBefore; i < logged.size(); ++i) std::printf("debug log: %s\n", logged[i].c_str());
    void* still = dlopen(TB_ADDON_MODULE, RTLD_NOW | RTLD_NOLOAD);
    std::printf("module mapped after unload: %s\n", still != nullptr ? "yes" : "no");
    if (still != nullptr) dlclose(still);
    std::fflush(stdout);

    if (refused) {
        // Let go, the lookup's thread would return into code that may be gone; the process ends
        // with it held.
        std::printf("lookup left held\n");
        return hostsim::LiveParameterLists() == 0 && hostsim::QueuedCommands() == 0 ? 0 : 1;
    }
    // The host lives on: what is still held is let go now, and the add-on's threads end.
    letGo();
    if (openers) {
        adopted->Wait();
        for (const auto& address : openers->Opened()) std::printf("opened: %s\n", address.c_str());
    }
    // The relay's thread, counted before, ends with the relay.
    const int relayThreads = relay ? 1 : 0;
    relay.reset();
    const bool threadsEnded = WaitForThreadCount(threadsBefore - relayThreads);
    std::printf("threads of the add-on ended: %s\n", threadsEnded ? "yes" : "no");
    if (!threadsEnded) std::printf("threads: %d, before: %d;%s\n", ThreadCount(), threadsBefore - relayThreads, ThreadNames().c_str());
    hostsim::RunPending();
    std::fflush(stdout);
    return threadsEnded && hostsim::LiveParameterLists() == 0 && hostsim::QueuedCommands() == 0 ? 0 : 1;
}
