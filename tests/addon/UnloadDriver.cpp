// The stand-in host as a process of its own, for the unload tests: loads the add-on, lets the
// first relay task start the surface timer (the relay itself unreachable), unloads the add-on and
// ends the process, which destroys whatever of the module is still alive. Usage:
//   addon_unload_driver <folder> waiting|queued
// "waiting": the timer is in its period when the add-on is unloaded; "queued": its tick is
// queued on the main loop, never run, when the add-on is unloaded. Prints what it saw; exit 0
// when every step went as the host expects.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "NetSettings.hpp"
#include "hostsim/AddOn.hpp"
#include "hostsim/Folders.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/MainLoop.hpp"

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    const std::filesystem::path folder = argv[1];
    const std::string scenario = argv[2];
    for (const char* sub : {"settings", "temp", "Embedded"}) std::filesystem::create_directories(folder / sub);
    hostsim::SetMainThread();
    hostsim::ResetProject();
    hostsim::SetSpecialFolder(9, folder / "settings");
    hostsim::SetSpecialFolder(12, folder / "temp");
    hostsim::SetSpecialFolder(13, folder / "temp");
    hostsim::SetEmbeddedLibrary(folder / "Embedded");
    // Every host, the relay's included, goes to a closed loopback port.
    setenv(netsettings::kConnectToVariable, "::127.0.0.1:1", 1);

    std::string error;
    auto addOn = hostsim::AddOnModule::Open(TB_ADDON_MODULE, TB_ADDON_RESOURCE_FILE, &error);
    if (!addOn || !addOn->Start(&error)) {
        std::printf("load failed: %s\n", error.c_str());
        return 1;
    }
    if (hostsim::ChooseMenuItem(32501, 1) != NoError) return 1;
    if (scenario == "queued") {
        // The first tick comes after the timer's period; it is left in the queue.
        if (!hostsim::RunUntil([] { return hostsim::QueuedCommands() == 1; })) return 1;
        std::printf("tick queued\n");
    }
    if (addOn->Unload() != NoError) return 1;
    std::printf("unloaded; lists left: %zu; queued left: %zu\n", hostsim::LiveParameterLists(), hostsim::QueuedCommands());
    void* still = dlopen(TB_ADDON_MODULE, RTLD_NOW | RTLD_NOLOAD);
    std::printf("module mapped after unload: %s\n", still != nullptr ? "yes" : "no");
    if (still != nullptr) dlclose(still);
    hostsim::RunPending();
    std::fflush(stdout);
    return hostsim::LiveParameterLists() == 0 && hostsim::QueuedCommands() == 0 ? 0 : 1;
}
