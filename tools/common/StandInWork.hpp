// The stand-in host made ready for the add-on in a work folder, with every host the add-on asks
// for sent to loopback: the surroundings that the road, the benchmarks, the unload driver and the
// add-on fixture load the module into. The connection settings are named by the add-on's own
// constants (net/NetSettings.hpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/ScopedEnv.hpp"

namespace tbtools {

// Where the add-on's connections go, for the object's lifetime: each route ("HOST:443:ADDR:PORT",
// as a loopback server's connectTo(host) gives it) to its server, and every other host to a closed
// port on 127.0.0.1, so that no connection leaves the machine and no name server is asked. The
// earlier setting comes back afterwards. Not for use while other threads read the environment.
class LoopbackRoutes {
public:
    explicit LoopbackRoutes(const std::vector<std::string>& routes = {});

    // The connection setting's text for `routes`: the routes in order, then the entry that takes
    // every other host.
    static std::string Rules(const std::vector<std::string>& routes);

private:
    ScopedEnv setting;
};

// A fresh stand-in host working below `work`, an existing folder that the caller owns and removes
// (a TempDir's, or the road's work folder). On construction the host forgets the records of any
// earlier add-on (main loop, commands and menus, project, windows and page scripts, reports), the
// calling thread becomes its main thread, and below `work` stand the folders of kEntries:
// special folder 9 is settings/ (with the add-on's settings folder in it), 12 is temp/, 13 is
// temp2/, Embedded/ is the embedded library, and bin/ comes first on PATH, where the system opener
// "Open" goes. Every host goes to loopback (LoopbackRoutes) until Route says otherwise.
// When the object goes, the environment settings it made come back to what they were and the
// host lets go of the folders. Not for use while other threads read the environment.
class StandInWork {
public:
    // The folders made below the work folder, all that the stand-in's use puts there.
    static constexpr const char* kEntries[] = {"settings", "temp", "temp2", "Embedded", "bin"};

    explicit StandInWork(std::filesystem::path work);
    ~StandInWork();
    StandInWork(const StandInWork&) = delete;
    StandInWork& operator=(const StandInWork&) = delete;

    // From now on the hosts of `routes` reach their servers; every other host still goes to loopback.
    void Route(const std::vector<std::string>& routes);
    // Trusts the roots of the PEM file `caFile` besides the built-in ones.
    void TrustRoots(const std::filesystem::path& caFile);
    // Writes the service credential where the add-on's settings keep it, for its owner alone.
    void WriteCredential(const std::string& credential) const;
    // Makes `script` the system opener, bin/Open, runnable by its owner.
    void InstallOpener(const std::string& script) const;

    const std::filesystem::path& Folder() const { return work; }
    static std::filesystem::path SettingsFolder(const std::filesystem::path& work);  // special folder 9
    static std::filesystem::path SettingsFile(const std::filesystem::path& work);    // the add-on's settings file
    static std::filesystem::path EmbeddedLibrary(const std::filesystem::path& work);
    static std::filesystem::path BinFolder(const std::filesystem::path& work);

private:
    std::filesystem::path work;
    std::optional<LoopbackRoutes> routes;
    std::optional<ScopedEnv> extraRoots;
    std::optional<ScopedEnv> path;
};

}  // namespace tbtools
