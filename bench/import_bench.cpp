// Importing a realistic texture package (five 2048 x 2048 JPEG maps, metadata, hatch) from a
// loopback HTTPS server, beside `curl -o` + `unzip` + `cp` of the same package from the same
// server. Each run is its own process, so wall time and peak memory are the whole job's. The
// import's own time is split into the stand-in host's work (picture conversion and master-script
// runs, from the stand-in's tally), the network (`curl -o` of the same package alone) and the rest,
// the add-on's own work.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "common/ScopedEnv.hpp"
#include "common/StandInWork.hpp"
#include "common/TempDir.hpp"
#include "hostsim/Folders.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/WorkTally.hpp"
#include "net/NetSettings.hpp"
#include "package/PackageMaker.hpp"
#include "services/DownloadHandler.hpp"
#include "tls/Certificates.hpp"
#include "tls/TlsServer.hpp"

// Children get this environment through posix_spawnp, so the CA variable set in main reaches the
// import child.
extern char** environ;
namespace fs = std::filesystem;

namespace {

const char* kHost = "textures.example.com";

// seconds is wall time around spawn and wait. maxRssKb is the child's own peak from wait4. status
// is the raw wait status.
struct Run {
    double seconds;
    long maxRssKb;
    int status;
};

// Takes args by value so data() can hand out the mutable char* that argv needs. It returns status
// -1 when the process cannot start. Any nonzero exit code or a signal also leaves status nonzero.
Run Spawn(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {0, 0, -1};
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, usage.ru_maxrss, status};
}

// For an even count this picks the upper middle value: 4 values give index 2. Callers pass at
// least one value, since rounds is never below 1.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The child: one import into a fresh stand-in project below `work`. Writes to `times` the seconds
// of the import itself and of the stand-in's picture conversions and master-script runs in it.
int ImportOnce(const std::string& address, const fs::path& work, const fs::path& times)
{
    fs::create_directories(work / "lib");
    fs::create_directories(work / "tmp");
    hostsim::ResetProject();
    hostsim::SetEmbeddedLibrary(work / "lib");
    hostsim::SetSpecialFolder(12, work / "tmp");
    // The import's own printing goes to /dev/null instead of the benchmark's report, which shares
    // this child's inherited stdout.
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    // This first take discards whatever the tally held before, so the second take covers only the
    // import.
    hostsim::TakeWorkTally();
    const auto start = std::chrono::steady_clock::now();
    const bool imported = korvelin::downloads::DownloadHandler::ProcessDownload(GS::UniString(address.c_str()));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const hostsim::WorkTally host = hostsim::TakeWorkTally();
    // Writes three space-separated numbers that main reads back in the same order.
    std::ofstream(times) << seconds << ' ' << std::chrono::duration<double>(host.pictureConversion).count() << ' '
                         << std::chrono::duration<double>(host.masterScripts).count() << '\n';
    // main treats any nonzero status as a failed round and stops.
    return imported ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Child mode: main runs this binary again through /proc/self/exe with these four arguments.
    if (argc == 5 && std::string(argv[1]) == "--import-once") return ImportOnce(argv[2], argv[3], argv[4]);

    // The default is 5 rounds. atoi returns 0 for non-numeric text, which the max then lifts to 1.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const tbtools::TempDir workDir;
    const fs::path& work = workDir.path();

    tbtools::PackageSample sample;
    sample.imageSize = 2048;
    sample.imageRoles = {"albedo texture", "diffuse texture", "normal texture", "ao texture", "alpha texture"};
    // The package is built once in memory, and every request is answered with the same bytes.
    const std::string package = tbtools::MakePackage(sample);

    tbtools::Certificates certs;
    tbtools::TlsServer server(certs.leaf({kHost}), [&](const tbtools::RecordedRequest&) {
        tbtools::ServerReply reply;
        reply.body = package;
        return reply;
    });
    const tbtools::LoopbackRoutes routes({server.connectTo(kHost)});
    // Set before any child is spawned, so both the import children and curl run in this
    // environment.
    const tbtools::ScopedEnv roots(netsettings::kExtraCaFileVariable, certs.caFile().string());
    const std::string address = std::string("https://") + kHost + "/packages/sample.zip";

    // --connect-to sends kHost:443 to the loopback server's port, and --cacert trusts the test CA.
    // -f makes an HTTP error a failing exit.
    const std::string curl = "curl -s -f --cacert '" + certs.caFile().string() + "' --connect-to " + kHost + ":443:127.0.0.1:" +
                             std::to_string(server.port()) + " '" + address + "'";
    std::vector<double> ours, theirs, inside, pictures, scripts, network;
    long oursRss = 0, theirsRss = 0;
    for (int i = 0; i < rounds; ++i) {
        const fs::path mine = work / ("import-" + std::to_string(i));
        const fs::path times = work / ("times-" + std::to_string(i));
        const Run a = Spawn({"/proc/self/exe", "--import-once", address, mine.string(), times.string()});
        if (a.status != 0) { std::cerr << "import failed\n"; return 1; }
        ours.push_back(a.seconds);
        double importSeconds = 0, pictureSeconds = 0, scriptSeconds = 0;
        // If the child wrote no file, all three values stay 0 for this round.
        std::ifstream(times) >> importSeconds >> pictureSeconds >> scriptSeconds;
        inside.push_back(importSeconds);
        pictures.push_back(pictureSeconds);
        scripts.push_back(scriptSeconds);

        // curl -o on its own stands for the network share; its time includes starting sh and curl.
        const Run n = Spawn({"sh", "-c", curl + " -o '" + (work / ("n-" + std::to_string(i) + ".zip")).string() + "'"});
        if (n.status != 0) { std::cerr << "curl -o failed\n"; return 1; }
        network.push_back(n.seconds);
        // Peak memory is the highest over all rounds, not a median.
        oursRss = std::max(oursRss, a.maxRssKb);

        const fs::path other = work / ("curl-" + std::to_string(i));
        // cp needs its destination folder to exist beforehand.
        fs::create_directories(other / "lib" / "korvelin" / "rawimages");
        // Joined with &&, so a failure in any step fails the whole command and its round.
        const std::string script = curl + " -o '" + (other / "p.zip").string() + "' && unzip -q -o '" + (other / "p.zip").string() + "' -d '" + (other / "x").string() +
                                   "' && cp '" + (other / "x").string() + "'/*.jpg '" + (other / "lib" / "korvelin" / "rawimages").string() + "'";
        const Run b = Spawn({"sh", "-c", script});
        if (b.status != 0) { std::cerr << "curl + unzip + cp failed\n"; return 1; }
        theirs.push_back(b.seconds);
        theirsRss = std::max(theirsRss, b.maxRssKb);
    }
    // Shares of the median import: the stand-in's work, the network, and what is left.
    const double host = Median(pictures) + Median(scripts);
    // Subtracts medians taken from separate series and clamps the result at zero. For example, 900
    // ms inside minus 300 ms host minus 700 ms network would give −100, which is printed as 0.
    const double addOn = std::max(0.0, Median(inside) - host - Median(network));
    const double shell = Median(theirs);
    const auto ms = [](double seconds) { return seconds * 1000; };
    std::cout << "package: " << package.size() / 1024 << " KiB, " << rounds << " rounds\n"
              << "import (download, unpack, images, library part, preview): median " << ms(Median(ours)) << " ms as a process, "
              << ms(Median(inside)) << " ms inside it, peak RSS " << oursRss / 1024 << " MiB\n"
              << "  stand-in host: " << ms(host) << " ms (picture conversion " << ms(Median(pictures)) << ", master scripts "
              << ms(Median(scripts)) << ")\n"
              << "  network (curl -o alone): " << ms(Median(network)) << " ms\n"
              << "  add-on's own: " << ms(addOn) << " ms\n"
              << "curl -o + unzip + cp: median " << ms(shell) << " ms, peak RSS " << theirsRss / 1024 << " MiB\n"
              << "ratio (add-on's own + network) / shell: " << (addOn + Median(network)) / shell << " (goal within 1.3)\n"
              << "ratio whole import process / shell: " << Median(ours) / shell << "\n";
    return 0;
}
