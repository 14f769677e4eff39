#include "extensions/Shell.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <string>

#if defined(__APPLE__)
#include <crt_externs.h>
#else
extern char** environ;
#endif

namespace pemtrix::extensions {

namespace {

// Code in a loadable bundle on macOS cannot link against `environ`; that platform gives
// loadable code the environment through _NSGetEnviron.
char** Environment()
{
#if defined(__APPLE__)
    return *_NSGetEnviron();
#else
    return environ;
#endif
}

bool IsExecutableFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The file that the shell would run for `command`: a name with a slash as it is, any other name
// in the first folder of the search path that holds an executable file of that name (an empty
// entry is the current folder; without a search path, the system's default one). Empty when
// there is none. Done before forking, since the child of a threaded process may not allocate.
std::string FindProgram(const std::string& command)
{
    if (command.find('/') != std::string::npos) return IsExecutableFile(command) ? command : std::string();
    std::string path;
    if (const char* value = std::getenv("PATH")) {
        path = value;
    } else {
        path.resize(::confstr(_CS_PATH, nullptr, 0));
        if (!path.empty()) {
            ::confstr(_CS_PATH, path.data(), path.size());
            path.pop_back();  // the terminator confstr counts and writes
        }
    }
    std::string::size_type start = 0;
    while (true) {
        const auto end = path.find(':', start);
        const std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + command;
        if (IsExecutableFile(candidate)) return candidate;
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
#define PEMTRIX_GLIBC_2_34 1
#else
#define PEMTRIX_GLIBC_2_34 0
#endif

// fork() for a child of a threaded process. glibc's fork runs the handlers registered for forks,
// which need not be async-signal-safe; its _Fork runs none. Elsewhere fork() is the
// async-signal-safe one.
pid_t ForkFromChild()
{
#if PEMTRIX_GLIBC_2_34
    return ::_Fork();
#else
    return ::fork();
#endif
}

// The highest descriptor the process holds, from the system's listing of them (Linux's
// /proc/self/fd, macOS's /dev/fd), the listing's own left out; -1 when neither can be read whole.
int HighestOpenDescriptor()
{
    for (const char* folder : {"/proc/self/fd", "/dev/fd"}) {
        DIR* listing = ::opendir(folder);
        if (!listing) continue;
        const int own = ::dirfd(listing);
        int highest = 2;
        while (true) {
            errno = 0;
            const dirent* entry = ::readdir(listing);
            if (!entry) break;
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && fd != own) highest = std::max(highest, static_cast<int>(fd));
        }
        const bool whole = errno == 0;
        ::closedir(listing);
        if (whole) return highest;
    }
    return -1;
}

// Where closing one descriptor after another stops when the system cannot close a range: one past
// the highest descriptor open now, or the soft limit on open descriptors where that is higher.
// The listing holds every descriptor above the limit (one opened before the limit was lowered, or
// inherited); the limit covers what another thread of the host opens between the listing and the
// fork, which the listing misses but which the system numbers below the soft limit (open, socket,
// dup2 and fcntl alike). Where the limit is unknown or above Linux's default ceiling the listing
// alone bounds the loop, not a million calls to close: only a descriptor that another thread opens
// in that window, above every listed one, could then stay open. Without a listing, the limit, or
// else the ceiling. Taken before forking, since the listing allocates.
int DescriptorBound()
{
    constexpr rlim_t kCeiling = rlim_t{1} << 20;
    const int highest = HighestOpenDescriptor();
    rlimit limit{};
    const bool known =
        ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= kCeiling;
    if (highest < 0) return static_cast<int>(known ? limit.rlim_cur : kCeiling);
    return known ? std::max(highest + 1, static_cast<int>(limit.rlim_cur)) : highest + 1;
}

// The host's descriptors are not close-on-exec (Asio's sockets among them: the relay's TLS
// connection), and whatever the opener starts, a browser that keeps running, would hold them
// after the add-on has closed or unloaded. Standard input, output and error stay as they are.
// Async-signal-safe. macOS has no close_range; Linux has it from 5.9.
void CloseDescriptorsAbove2(int bound)
{
#if PEMTRIX_GLIBC_2_34
    if (::close_range(3, ~0U, 0) == 0) return;
#elif defined(__linux__) && defined(SYS_close_range)
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return;
#endif
    for (int fd = 3; fd < bound; ++fd) ::close(fd);
}

#if defined(__linux__)
// The kernel's sigaction: handler, flags, (restorer,) mask. All zero, whatever the architecture's
// layout, is the default action with no flags and an empty mask; the kernel's signal set is 64
// bits wide.
constexpr std::size_t kKernelSigactionWords = 8;
constexpr std::size_t kKernelSigsetBytes = 8;
#endif

// The C library keeps a few signals for itself (glibc its thread cancellation and set-id signals,
// 32 and 33) and its sigaction refuses to change them, but an ignored one passes to the opener all
// the same (make, which runs the tests, ignores both): the kernel is asked directly.
// Async-signal-safe. Elsewhere sigaction covers every signal.
void ResetReservedSignal([[maybe_unused]] int sig)
{
#if defined(__linux__)
    static const unsigned long kDefaultAction[kKernelSigactionWords] = {};
    ::syscall(SYS_rt_sigaction, sig, kDefaultAction, nullptr, kKernelSigsetBytes);
#endif
}

// Gives the calling thread back the mask that pthread_sigmask reported as it was, whole. glibc's
// pthread_sigmask takes its own two signals (32 and 33) out of every mask it sets, so a caller that
// had one of them blocked would find it unblocked after the call; the kernel takes the mask as it
// is. Elsewhere pthread_sigmask sets what it is given.
void RestoreThreadMask(const sigset_t& callers)
{
#if defined(__linux__)
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &callers, nullptr, kKernelSigsetBytes);
#else
    ::pthread_sigmask(SIG_SETMASK, &callers, nullptr);
#endif
}

// A blocked or ignored signal survives exec, and a handler of the host's would run host code in
// the child: the opener starts as a fresh program would, every signal at its default and none
// blocked. Async-signal-safe; what it sets is made before forking.
void ResetSignals(const struct sigaction& byDefault, const sigset_t& none)
{
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP && ::sigaction(sig, &byDefault, nullptr) != 0) ResetReservedSignal(sig);
    }
    // An empty mask reaches the kernel whole: glibc keeps its own signals only out of a mask that
    // blocks something.
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

// The opener is started as a grandchild: the child forks it and ends at once, and is reaped here
// at once, so the caller waits neither for the opener nor for the program it opens, and no child
// of the caller is left behind to become a zombie (the opener ends as a child of the system). The
// caller may be a thread of a threaded host, so between fork and exec only async-signal-safe
// calls run: everything the exec needs is made before the first fork. Of what the caller holds, the
// opener inherits only standard input, output and error and the environment, besides what every
// program gets from the process that starts it (working folder, file-creation mask, limits).
void Shell::OpenProcessNoWait(const std::string& command, const std::string& argument)
{
    if (command.empty() || (!argument.empty() && argument[0] == '-')) return;
    const std::string program = FindProgram(command);
    if (program.empty()) return;
    const char* path = program.c_str();
    std::string name = command;
    std::string address = argument;
    char* argv[] = {name.data(), address.data(), nullptr};
    char** environment = Environment();
    const int descriptorBound = DescriptorBound();
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigset_t none;
    sigemptyset(&none);
    // Every signal that the C library lets a program block stays blocked from the fork until the
    // grandchild has set the defaults, so no handler of the host's runs in either child.
    sigset_t all;
    sigfillset(&all);
    sigset_t callers;
    ::pthread_sigmask(SIG_SETMASK, &all, &callers);

    const pid_t child = ::fork();
    if (child == 0) {
        if (ForkFromChild() == 0) {
            ResetSignals(byDefault, none);
            CloseDescriptorsAbove2(descriptorBound);
            ::execve(path, argv, environment);
            ::_exit(127);
        }
        ::_exit(0);
    }
    RestoreThreadMask(callers);
    if (child == -1) return;
    while (::waitpid(child, nullptr, 0) == -1 && errno == EINTR) {
    }
}

}  // namespace pemtrix::extensions
