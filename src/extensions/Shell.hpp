// Starting the system's opener on one address, for the menu's pages and the links a page opens.
#pragma once

#include <string>

namespace pemtrix::extensions {

// Starts the system's opener on one address.
class Shell {
public:
    Shell() = delete;

    // Starts the program `command`, found on the search path, with `argument` as its one and
    // only argument, and returns once it has been started: the caller (the relay thread, whose
    // end the unload waits for, or the host's main thread) never waits for it, and no child
    // process of the caller is left behind. Whether it starts and how it ends is not reported.
    // No command interpreter sees either text. Of what the caller holds, the program inherits
    // only its standard input, output and error and its environment, besides what every program
    // gets from the process that starts it (working folder, file-creation mask, resource limits,
    // user and process group): no other descriptor, whatever its number, every signal at its
    // default action and none blocked. The calling thread's signal mask is as it was when the
    // call returns. An argument that starts with "-" could be read as an option by the program,
    // so it is not passed at all.
    static void OpenProcessNoWait(const std::string& command, const std::string& argument);
};

}  // namespace pemtrix::extensions
