#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "extensions/FolderExtensions.hpp"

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

}  // namespace

void Shell::OpenProcessNoWait(const std::string& command, const std::string& argument)
{
    if (command.empty() || (!argument.empty() && argument[0] == '-')) return;
    std::string program = command;
    std::string address = argument;
    char* argv[] = {program.data(), address.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, Environment()) != 0) return;
    int status = 0;
    while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
    }
}

}  // namespace pemtrix::extensions
