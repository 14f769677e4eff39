// Whole-process benchmark of the package download: a 50 MB body fetched with the file form of
// SSLWebRequest::Get from a loopback HTTPS server, beside `curl -o` against the same server in the
// same run. The server runs in a child process and so does each download, so that a download's
// wall time and peak memory (ru_maxrss of its process) are its own: a process started from a large
// one would inherit that one's peak. Runs of the two clients alternate.
//
//   net_download_bench [--runs N] [--megabytes M]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "net/NetSettings.hpp"
#include "net/SSLWebRequest.hpp"
#include "tls/TlsServer.hpp"

extern char** environ;

namespace {

constexpr const char* kHost = "packages.example.test";
constexpr const char* kTarget = "/packages/texture-package.zip";

struct Run {
    double seconds = 0;
    long maxRssKiB = 0;
    int exitCode = -1;
};

// Starts args[0] (searched in PATH); when given, its standard input and output are these pipes.
pid_t spawn(const std::vector<std::string>& args, int stdinFd = -1, int stdoutFd = -1)
{
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(error));
        std::exit(1);
    }
    return pid;
}

Run spawn_and_measure(const std::vector<std::string>& args)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawn(args);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.maxRssKiB = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int client(const char* path, std::size_t expected)
{
    auto [body, status, headers] = SSLWebRequest{kHost, kTarget, "443", 11}.Get(path);
    if (status != 200 || body.size() != expected) {
        std::fprintf(stderr, "download failed: status %d, %zu bytes: %.200s\n", status, body.size(), body.c_str());
        return 1;
    }
    return 0;
}

// Serves the body until standard input closes; writes the port to standard output first.
int serve(const char* certFile, const char* keyFile, std::size_t size)
{
    auto slurp = [](const char* path) {
        std::string text;
        if (FILE* f = std::fopen(path, "rb")) {
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
            std::fclose(f);
        }
        return text;
    };
    tbtools::CertKeyPair cert{slurp(certFile), slurp(keyFile), certFile, keyFile};
    tbtools::ServerReply reply;
    // Shared, so that serving it costs no copy of the whole body per request: a server-side constant
    // in both clients' times would hide the difference between them.
    auto body = std::make_shared<std::string>(size, '\0');
    for (std::size_t i = 0; i < size; ++i) (*body)[i] = static_cast<char>((i * 2654435761u) >> 13);
    reply.sharedBody = body;
    reply.headers = {{"Content-Type", "application/zip"}};
    tbtools::TlsServer server{cert, [&reply](const tbtools::RecordedRequest&) { return reply; }};
    std::printf("%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    std::size_t megabytes = 50;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--client") && i + 2 < argc) return client(argv[i + 1], std::strtoull(argv[i + 2], nullptr, 10));
        if (!std::strcmp(argv[i], "--serve") && i + 3 < argc)
            return serve(argv[i + 1], argv[i + 2], std::strtoull(argv[i + 3], nullptr, 10));
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        if (!std::strcmp(argv[i], "--megabytes") && i + 1 < argc) megabytes = std::strtoull(argv[++i], nullptr, 10);
    }
    const std::size_t size = megabytes * 1000 * 1000;

    tbtools::Certificates certs;
    const auto leaf = certs.leaf({kHost});
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    int toServer[2], fromServer[2];
    if (::pipe2(toServer, O_CLOEXEC) != 0 || ::pipe2(fromServer, O_CLOEXEC) != 0) return 1;
    const pid_t serverPid = spawn({self, "--serve", leaf.certFile.string(), leaf.keyFile.string(), std::to_string(size)},
                                  toServer[0], fromServer[1]);
    ::close(toServer[0]);
    ::close(fromServer[1]);
    char portText[16] = {};
    if (::read(fromServer[0], portText, sizeof portText - 1) <= 0) return 1;
    const std::string connectTo = std::string{kHost} + ":443:127.0.0.1:" + std::to_string(std::atoi(portText));
    ::setenv(netsettings::kConnectToVariable, connectTo.c_str(), 1);
    ::setenv(netsettings::kExtraCaFileVariable, certs.caFile().c_str(), 1);

    const std::string ours = (certs.folder() / "ours.zip").string();
    const std::string theirs = (certs.folder() / "curl.zip").string();
    std::vector<double> oursTime, curlTime;
    long oursRss = 0, curlRss = 0;
    for (int r = 0; r < runs; ++r) {
        const Run a = spawn_and_measure({self, "--client", ours, std::to_string(size)});
        const Run b = spawn_and_measure({"curl", "-sS", "--fail", "-o", theirs, "--cacert", certs.caFile().string(),
                                         "--connect-to", connectTo, std::string{"https://"} + kHost + kTarget});
        if (a.exitCode != 0 || b.exitCode != 0 || std::filesystem::file_size(ours) != size ||
            std::filesystem::file_size(theirs) != size) {
            std::fprintf(stderr, "run %d failed (ours exit %d, curl exit %d)\n", r, a.exitCode, b.exitCode);
            return 1;
        }
        oursTime.push_back(a.seconds);
        curlTime.push_back(b.seconds);
        oursRss = std::max(oursRss, a.maxRssKiB);
        curlRss = std::max(curlRss, b.maxRssKiB);
    }
    ::close(toServer[1]);  // the server ends when its input closes
    ::waitpid(serverPid, nullptr, 0);
    const double o = median(oursTime), c = median(curlTime);
    std::printf("download of %zu MB over loopback TLS, median of %d runs (whole process)\n", megabytes, runs);
    std::printf("  SSLWebRequest::Get(path): %7.3f s  %7.1f MB/s  peak RSS %6.1f MiB\n", o, size / o / 1e6, oursRss / 1024.0);
    std::printf("  curl -o                  : %7.3f s  %7.1f MB/s  peak RSS %6.1f MiB\n", c, size / c / 1e6, curlRss / 1024.0);
    std::printf("  time ratio (ours / curl) : %.2f\n", o / c);
    return 0;
}
