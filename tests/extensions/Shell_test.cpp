#include "extensions/Shell.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/BuildSpeed.hpp"
#include "common/ScopedEnv.hpp"
#include "common/TempDir.hpp"
#include "support/AdoptedOpeners.hpp"

namespace {

namespace fs = std::filesystem;
using pemtrix::extensions::Shell;

// Longer than starting a shell script takes on a busy machine under a sanitizer, many times over.
constexpr std::chrono::seconds kLimit{30 * tbtools::kSlowdown};

// The opener's arguments as it records them: their number, then each, NUL-separated.
const char* const kRecord = "printf '%s\\0' \"$#\" \"$@\"";

std::vector<std::string> SplitRecord(const std::string& text)
{
    std::vector<std::string> out;
    std::string::size_type start = 0;
    for (auto end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

void WriteScript(const fs::path& file, const std::string& body)
{
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(file, fs::perms::owner_all);
}

// A recording program named "Open" first on the search path, and this process adopting the
// openers so that it can wait until they have written.
class ShellTest : public ::testing::Test {
protected:
    ShellTest() { WriteScript(dir.path() / "Open", std::string(kRecord) + " >> '" + log.string() + "'"); }

    std::vector<std::string> Recorded() const
    {
        openers.Wait();
        std::ifstream in(log, std::ios::binary);
        return SplitRecord(std::string(std::istreambuf_iterator<char>(in), {}));
    }

    tbtools::TempDir dir;
    fs::path log = dir.path() / "log";
    tbtools::ScopedEnv path{"PATH", dir.path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")};
    testsupport::AdoptedOpeners openers;
};

TEST_F(ShellTest, TheAddressArrivesAsOneUntouchedArgument)
{
    const std::string marker = (dir.path() / "pwned").string();
    const std::string kAddresses[] = {
        "https://example.com/?a=1&b=2",
        "https://example.com/;touch " + marker,
        "https://example.com/$(touch " + marker + ")",
        "https://example.com/\"quoted\" and blank",
        "https://example.com/`touch " + marker + "`|x",
        // Each ends a single-quoted word: an opener run as sh -c "Open '<address>'" would run touch.
        "https://example.com/x'; touch " + marker + "; echo '",
        "https://example.com/x'$(touch " + marker + ")'",
    };
    for (const auto& address : kAddresses) {
        fs::remove(log);
        Shell::OpenProcessNoWait("Open", address);
        EXPECT_EQ(Recorded(), (std::vector<std::string>{"1", address}));
    }
    EXPECT_FALSE(fs::exists(marker)) << "nothing else ran";
}

TEST_F(ShellTest, AnAddressThatLooksLikeAnOptionIsNotPassed)
{
    Shell::OpenProcessNoWait("Open", "-a Calculator");
    Shell::OpenProcessNoWait("Open", "--help");
    EXPECT_TRUE(Recorded().empty());
}

TEST_F(ShellTest, AMissingProgramHasNoEffect)
{
    Shell::OpenProcessNoWait("NoSuchOpenerHere", "https://example.com/");
    Shell::OpenProcessNoWait("", "https://example.com/");
    EXPECT_TRUE(Recorded().empty());
}

// The program is looked up as the shell looks it up: an entry of that name that cannot be run
// does not hide a later one, and an empty entry of the search path is the current folder.
TEST_F(ShellTest, TheProgramIsTheFirstOnTheSearchPathThatCanRun)
{
    const fs::path first = dir.path() / "first";
    fs::create_directories(first / "Open");  // a folder of that name
    const fs::path second = dir.path() / "second";
    fs::create_directories(second);
    std::ofstream(second / "Open") << "#!/bin/sh\nexit 0\n";  // a file that may not be run
    const std::string recorder = dir.path().string();
    struct Case {
        const char* name;
        std::string searchPath;
        fs::path workingFolder;
    };
    const Case kCases[] = {
        {"a folder and a file that may not be run come first", first.string() + ":" + second.string() + ":" + recorder, first},
        {"an empty entry is the current folder", first.string() + "::" + second.string(), dir.path()},
    };
    const fs::path before = fs::current_path();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove(log);
        tbtools::ScopedEnv searchPath{"PATH", c.searchPath};
        fs::current_path(c.workingFolder);
        Shell::OpenProcessNoWait("Open", "https://example.com/");
        fs::current_path(before);
        EXPECT_EQ(Recorded(), (std::vector<std::string>{"1", "https://example.com/"}));
    }
}

// A FIFO opened for reading without waiting for a writer: Read() gives what the first writer wrote
// once it has closed its end, or nothing when no writer came and went within the limit.
class Fifo {
public:
    explicit Fifo(const fs::path& file, int flags) : file(file)
    {
        ::mkfifo(file.c_str(), 0600);
        fd = ::open(file.c_str(), flags | O_NONBLOCK);
    }
    ~Fifo() { ::close(fd); }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    std::optional<std::string> Read() const
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0) return std::nullopt;
            char buffer[4096];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got == 0) return text;
            if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
            else if (errno != EAGAIN && errno != EINTR) return std::nullopt;
        }
    }
    void Write(const std::string& text) const { EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size())); }

    const fs::path file;
    int fd = -1;
};

// The opener runs for as long as the test holds it: the call returns before that, and leaves the
// caller no child to reap, now or when the opener ends. The caller here is a thread of a process
// with several threads, as in the host.
TEST(ShellOpener, TheCallReturnsOnceTheOpenerHasStartedAndLeavesNoChild)
{
    tbtools::TempDir dir;
    // Opened before the opener runs: it writes to `started` at once, and `release` (held open for
    // writing here, so that the opener's read waits for a line) lets it go on.
    const Fifo started{dir.path() / "started", O_RDONLY};
    const Fifo release{dir.path() / "release", O_RDWR};
    const Fifo ended{dir.path() / "ended", O_RDONLY};
    WriteScript(dir.path() / "Open", std::string(kRecord) + " > '" + started.file.string() + "'\nread line < '" +
                                         release.file.string() + "'\necho ended > '" + ended.file.string() + "'");
    tbtools::ScopedEnv path{"PATH", dir.path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")};
    const std::string address = "https://example.com/?a=1&b=2 \"c\" $d;e|f`g`";

    auto call = std::async(std::launch::async, [&] { Shell::OpenProcessNoWait("Open", address); });
    const bool returned = call.wait_for(kLimit) == std::future_status::ready;
    const pid_t child = ::waitpid(-1, nullptr, WNOHANG);
    const int childError = errno;
    const std::optional<std::string> arguments = started.Read();
    // Only now is the opener let go.
    release.Write("\n");
    call.wait();
    EXPECT_TRUE(returned) << "the call waited for the opener";
    EXPECT_EQ(child, -1) << "a child of the caller was left";
    EXPECT_EQ(childError, ECHILD);
    ASSERT_TRUE(arguments) << "the opener did not start";
    EXPECT_EQ(SplitRecord(*arguments), (std::vector<std::string>{"1", address}));
    EXPECT_EQ(ended.Read(), std::optional<std::string>("ended\n")) << "the opener went on once let go";
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "nor once it ended";
}

// From now on the calling thread, and every process it forks, finds no close_range, as on a kernel
// older than 5.9: the call fails with ENOSYS. The filter stays with the thread until it ends.
// Empty when it is in place, else why no filter could be installed (a kernel without seccomp
// filters, or a sandbox that refuses them).
std::string RefuseCloseRange()
{
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return std::string("no_new_privs cannot be set: ") + std::strerror(errno);
    }
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        return std::string("no seccomp filter can be installed: ") + std::strerror(errno);
    }
    return {};
}

bool CloseRangeIsRefused()
{
    return ::syscall(__NR_close_range, ~0U, 0U, 0U) == -1 && errno == ENOSYS;
}

// The C library's own signal 32 (glibc's thread cancellation), which its sigaction and
// sigprocmask refuse to change, set through the kernel: ignored for the process, as make leaves it
// for the tests it runs, until the object goes. The kernel's sigaction, whatever its layout, starts
// with the handler.
class ReservedSignalIgnored {
public:
    ReservedSignalIgnored()
    {
        unsigned long ignore[8] = {reinterpret_cast<unsigned long>(SIG_IGN)};
        set = ::syscall(SYS_rt_sigaction, kSignal, ignore, before, 8) == 0;
    }
    ~ReservedSignalIgnored()
    {
        if (set) ::syscall(SYS_rt_sigaction, kSignal, before, nullptr, 8);
    }
    bool Set() const { return set; }

    static constexpr int kSignal = 32;

private:
    unsigned long before[8] = {};
    bool set = false;
};

// The calling thread's signal mask as the kernel holds it, one bit per signal (signal n is bit
// n - 1), read and set past the C library, which hides its own signals from both.
using KernelMask = std::uint64_t;

constexpr KernelMask Bit(int sig)
{
    return KernelMask{1} << (sig - 1);
}

KernelMask ThreadMask()
{
    KernelMask mask = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_BLOCK, nullptr, &mask, sizeof mask);
    return mask;
}

bool SetThreadMask(KernelMask mask)
{
    return ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &mask, nullptr, sizeof mask) == 0;
}

// The soft limit on open descriptors set for as long as the object lives; Set() reports whether
// the system took it.
class ScopedSoftLimit {
public:
    ScopedSoftLimit() { got = ::getrlimit(RLIMIT_NOFILE, &before) == 0; }
    ~ScopedSoftLimit()
    {
        if (got) ::setrlimit(RLIMIT_NOFILE, &before);
    }
    ScopedSoftLimit(const ScopedSoftLimit&) = delete;
    ScopedSoftLimit& operator=(const ScopedSoftLimit&) = delete;

    bool Set(rlim_t soft) const
    {
        rlimit limit = before;
        limit.rlim_cur = soft;
        return got && ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }

private:
    rlimit before{};
    bool got = false;
};

// The opener starts clean: of the caller's descriptors it holds only 0, 1 and 2 as they are, not a
// socket the caller holds without close-on-exec; no signal that the calling thread blocks or the
// process ignores is blocked or ignored in it, not even one the C library keeps for itself. Also
// where the system cannot close a range of descriptors at once (macOS, older Linux), and also when
// the socket's number is above the soft limit on open descriptors, which was lowered after it was
// opened (the socket then sits at no bound that the limit gives).
struct InheritCase {
    const char* name;
    bool withoutCloseRange;
    rlim_t softLimit;  // at the call; the socket is at kSocket
};

constexpr int kSocket = 300;

const InheritCase kInheritCases[] = {
    {"RangeClosed", false, 1024},
    {"ClosedOneByOne", true, 1024},
    {"RangeClosedAboveALoweredLimit", false, 256},
    {"ClosedOneByOneAboveALoweredLimit", true, 256},
};

void PrintTo(const InheritCase& c, std::ostream* out)
{
    *out << c.name;
}

class ShellInherit : public ::testing::TestWithParam<InheritCase> {};

TEST_P(ShellInherit, TheOpenerInheritsOnlyStandardDescriptorsAndNoSignalState)
{
    const InheritCase& c = GetParam();
    tbtools::TempDir dir;
    fs::create_symlink(TB_REPORTING_OPENER, dir.path() / "Open");
    tbtools::ScopedEnv path{"PATH", dir.path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")};
    const fs::path report = dir.path() / "inherited";
    tbtools::ScopedEnv reportTo{testsupport::kOpenerReportVariable, report.string()};
    testsupport::AdoptedOpeners openers;

    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const ScopedSoftLimit limit;
    ASSERT_TRUE(limit.Set(1024)) << "the soft limit cannot be set to 1024";
    ASSERT_EQ(::dup2(pair[0], kSocket), kSocket);
    ASSERT_TRUE(limit.Set(c.softLimit)) << "the soft limit cannot be set to " << c.softLimit;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGINT, &ignore, &before), 0);
    const ReservedSignalIgnored reserved;
    ASSERT_TRUE(reserved.Set());

    bool blocked = false;
    std::string noFilter;
    bool refused = false;
    std::thread caller([&] {
        if (!(blocked = SetThreadMask(Bit(SIGTERM) | Bit(ReservedSignalIgnored::kSignal)))) return;
        if (c.withoutCloseRange) {
            noFilter = RefuseCloseRange();
            if (!noFilter.empty() || !(refused = CloseRangeIsRefused())) return;
        }
        Shell::OpenProcessNoWait("Open", "https://example.com/");
    });
    caller.join();
    ::sigaction(SIGINT, &before, nullptr);
    ::close(kSocket);
    ::close(pair[0]);
    ::close(pair[1]);
    ASSERT_TRUE(blocked);
    if (!noFilter.empty()) GTEST_SKIP() << "close_range cannot be taken away: " << noFilter;
    if (c.withoutCloseRange) {
        ASSERT_TRUE(refused) << "the seccomp filter did not take close_range away";
    }
    openers.Wait();
    const auto inherited = testsupport::ReadInherited(report);
    ASSERT_TRUE(inherited) << "the opener did not report";
    EXPECT_EQ(inherited->arguments, std::vector<std::string>{"https://example.com/"});
    EXPECT_EQ(inherited->descriptors, testsupport::StandardDescriptors());
    EXPECT_EQ(inherited->blocked, testsupport::kNoSignals);
    EXPECT_EQ(inherited->ignored, testsupport::kNoSignals);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShellInherit, ::testing::ValuesIn(kInheritCases),
                         [](const ::testing::TestParamInfo<InheritCase>& info) { return std::string(info.param.name); });

// The calling thread (the host's) blocks every signal only while the call forks: afterwards it
// blocks what it blocked before, no more and no less, the C library's own signals included.
TEST_F(ShellTest, TheCallersSignalMaskIsAsItWasAfterTheCall)
{
    struct Case {
        const char* name;
        KernelMask mask;
    };
    const Case kCases[] = {
        {"nothing blocked", 0},
        {"interrupt and terminate blocked", Bit(SIGINT) | Bit(SIGTERM)},
        {"the C library's own signal blocked", Bit(ReservedSignalIgnored::kSignal)},
        {"every signal blocked", ~KernelMask{0} & ~Bit(SIGKILL) & ~Bit(SIGSTOP)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove(log);
        KernelMask before = 1;
        KernelMask after = 1;
        std::thread caller([&] {
            if (!SetThreadMask(c.mask)) return;
            before = ThreadMask();
            Shell::OpenProcessNoWait("Open", "https://example.com/");
            after = ThreadMask();
        });
        caller.join();
        ASSERT_EQ(before, c.mask);
        EXPECT_EQ(after, before);
        EXPECT_EQ(Recorded(), (std::vector<std::string>{"1", "https://example.com/"})) << "the call reached the opener";
    }
}

// What the handler of the test below saw, in memory that every process forked from the test
// shares: whose handler it is, how often it ran there and in other processes, and the last of them.
struct HandlerRuns {
    std::atomic<pid_t> owner{0};
    std::atomic<int> inOwner{0};
    std::atomic<int> inOthers{0};
    std::atomic<pid_t> lastOther{0};
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

HandlerRuns* handlerRuns = nullptr;

void RecordHandlerRun(int)
{
    const pid_t self = ::getpid();
    if (self == handlerRuns->owner.load()) {
        handlerRuns->inOwner.fetch_add(1);
    } else {
        handlerRuns->inOthers.fetch_add(1);
        handlerRuns->lastOther.store(self);
    }
}

// The steps of the scenario below, by the exit status that says it failed there.
const char* const kScenarioSteps[] = {"", "a process group of its own", "the handler", "the signals"};

// A process with a handler for SIGWINCH, blocking no signal, in a process group of its own, as the
// host in a terminal that is resized: one thread sends the signal to the whole group, so to every
// child that the calls fork, while another makes kCalls calls, which start once the handler has
// run. Ends with 0, or with the step that failed.
int CallWhileSignalsArrive()
{
    constexpr int kCalls = 100;
    if (::setpgid(0, 0) != 0) return 1;
    handlerRuns->owner = ::getpid();
    struct sigaction record {};
    record.sa_handler = RecordHandlerRun;
    record.sa_flags = SA_RESTART;
    sigemptyset(&record.sa_mask);
    if (::sigaction(SIGWINCH, &record, nullptr) != 0 || !SetThreadMask(0)) return 2;
    testsupport::AdoptedOpeners openers;
    std::atomic<bool> done{false};
    std::atomic<bool> sent{true};
    std::thread sender([&] {
        while (!done) sent = sent && ::kill(0, SIGWINCH) == 0;
    });
    while (handlerRuns->inOwner == 0 && sent) std::this_thread::yield();
    for (int i = 0; i < kCalls && sent; ++i) Shell::OpenProcessNoWait("true", "https://example.com/");
    done = true;
    sender.join();
    // The last openers may not have started yet: a handler could still run in them before then.
    openers.Wait();
    return sent ? 0 : 3;
}

// The host's handlers are the host's code: none runs in the children that the call forks, even
// when signals reach them before the opener is started (a terminal sends its signals to the whole
// process group). The scenario runs in a child of the test, so that the process group and the
// handler are its own.
TEST(ShellOpener, NoHandlerOfTheCallersRunsInAChild)
{
    void* shared = ::mmap(nullptr, sizeof(HandlerRuns), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    handlerRuns = new (shared) HandlerRuns;
    const pid_t scenario = ::fork();
    if (scenario == 0) ::_exit(CallWhileSignalsArrive());
    ASSERT_NE(scenario, -1);
    int status = 0;
    ASSERT_EQ(::waitpid(scenario, &status, 0), scenario);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    const int step = WEXITSTATUS(status);
    ASSERT_EQ(step, 0) << "the scenario failed at " << (step < 4 ? kScenarioSteps[step] : "an unknown step");
    EXPECT_GT(handlerRuns->inOwner, 0) << "no signal arrived";
    EXPECT_EQ(handlerRuns->inOthers, 0) << "the caller's handler ran in other processes, the last " << handlerRuns->lastOther;
    handlerRuns->~HandlerRuns();
    ::munmap(shared, sizeof(HandlerRuns));
    handlerRuns = nullptr;
}

}  // namespace
