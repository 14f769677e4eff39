// Importing a realistic texture package (five 2048 x 2048 JPEG maps, metadata, hatch) from a
// loopback HTTPS server, beside `curl -o` + `unzip` + `cp` of the same package from the same
// server. Each run is its own process, so wall time and peak memory are the whole job's.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "PackageMaker.hpp"
#include "hostsim/Folders.hpp"
#include "hostsim/Library.hpp"
#include "services/DownloadHandler.hpp"
#include "support/TestCerts.hpp"
#include "support/TlsServer.hpp"

extern char** environ;
namespace fs = std::filesystem;

namespace {

const char* kHost = "textures.example.com";

struct Run {
    double seconds;
    long maxRssKb;
    int status;
};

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

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The child: one import into a fresh stand-in project below `work`.
int ImportOnce(const std::string& address, const fs::path& work)
{
    fs::create_directories(work / "lib");
    fs::create_directories(work / "tmp");
    hostsim::ResetProject();
    hostsim::SetEmbeddedLibrary(work / "lib");
    hostsim::SetSpecialFolder(12, work / "tmp");
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    return korvelin::downloads::DownloadHandler::ProcessDownload(GS::UniString(address.c_str())) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--import-once") return ImportOnce(argv[2], argv[3]);

    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path work = fs::temp_directory_path() / ("tb-import-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);

    tbtools::PackageSpec sample;
    sample.imageSize = 2048;
    sample.imageRoles = {"albedo texture", "diffuse texture", "normal texture", "ao texture", "alpha texture"};
    const std::string package = tbtools::MakePackage(sample);

    testsupport::TestCerts certs;
    testsupport::TlsServer server(certs.leaf({kHost}), [&](const testsupport::RecordedRequest&) {
        testsupport::ServerReply reply;
        reply.body = package;
        return reply;
    });
    ::setenv("KORVELIN_CONNECT_TO", (server.connectTo(kHost) + ",::127.0.0.1:1").c_str(), 1);
    ::setenv("KORVELIN_EXTRA_CA_FILE", certs.caFile().c_str(), 1);
    const std::string address = std::string("https://") + kHost + "/packages/sample.zip";

    std::vector<double> ours, theirs;
    long oursRss = 0, theirsRss = 0;
    for (int i = 0; i < rounds; ++i) {
        const fs::path mine = work / ("import-" + std::to_string(i));
        const Run a = Spawn({"/proc/self/exe", "--import-once", address, mine.string()});
        if (a.status != 0) { std::cerr << "import failed\n"; return 1; }
        ours.push_back(a.seconds);
        oursRss = std::max(oursRss, a.maxRssKb);

        const fs::path other = work / ("curl-" + std::to_string(i));
        fs::create_directories(other / "lib" / "korvelin" / "rawimages");
        const std::string script = "curl -s -f -o '" + (other / "p.zip").string() + "' --cacert '" + certs.caFile().string() +
                                   "' --connect-to " + kHost + ":443:127.0.0.1:" + std::to_string(server.port()) + " '" + address +
                                   "' && unzip -q -o '" + (other / "p.zip").string() + "' -d '" + (other / "x").string() +
                                   "' && cp '" + (other / "x").string() + "'/*.jpg '" + (other / "lib" / "korvelin" / "rawimages").string() + "'";
        const Run b = Spawn({"sh", "-c", script});
        if (b.status != 0) { std::cerr << "curl + unzip + cp failed\n"; return 1; }
        theirs.push_back(b.seconds);
        theirsRss = std::max(theirsRss, b.maxRssKb);
    }
    std::cout << "package: " << package.size() / 1024 << " KiB, " << rounds << " rounds\n"
              << "import (download, unpack, images, library part, preview): median " << Median(ours) * 1000 << " ms, peak RSS "
              << oursRss / 1024 << " MiB\n"
              << "curl -o + unzip + cp: median " << Median(theirs) * 1000 << " ms, peak RSS " << theirsRss / 1024 << " MiB\n"
              << "time ratio import / shell: " << Median(ours) / Median(theirs) << "\n";
    fs::remove_all(work);
    return 0;
}
