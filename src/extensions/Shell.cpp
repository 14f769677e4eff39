#include "extensions/Shell.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

// fork() for a child of a threaded process. glibc's fork runs the handlers registered for forks,
// which need not be async-signal-safe; its _Fork runs none. Elsewhere fork() is the
// async-signal-safe one.
pid_t ForkFromChild()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return ::_Fork();
#else
    return ::fork();
#endif
}

}  // namespace

// The opener is started as a grandchild: the child forks it and ends at once, and is reaped here
// at once, so the caller waits neither for the opener nor for the program it opens, and no child
// of the caller is left behind to become a zombie (the opener ends as a child of the system). The
// caller may be a thread of a threaded host, so between fork and exec only async-signal-safe
// calls run: everything the exec needs is made before the first fork.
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

    const pid_t child = ::fork();
    if (child == -1) return;
    if (child == 0) {
        if (ForkFromChild() == 0) {
            ::execve(path, argv, environment);
            ::_exit(127);
        }
        ::_exit(0);
    }
    while (::waitpid(child, nullptr, 0) == -1 && errno == EINTR) {
    }
}

}  // namespace pemtrix::extensions
