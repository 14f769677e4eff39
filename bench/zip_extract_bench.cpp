// What unpacking costs for archives whose names are built to be expensive: one very deep name,
// many deep folders, and names near the length bound, beside a texture-sized archive. Each case
// runs in a child process of its own, so its wall time and peak memory are the unpacking's
// alone (the baseline row shows what an almost empty run costs); a case still running after a
// minute is stopped and shown as such.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/TempDir.hpp"
#include "zipextract/zip_extract.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kLimitSeconds = 60;

// A stored archive of empty files with these names, written by libzip.
void WriteArchive(const fs::path& path, const std::vector<std::string>& names)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("cannot create " + path.string());
    for (const std::string& name : names) {
        zip_source_t* source = zip_source_buffer(archive, "", 0, 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW);
        if (index < 0) throw std::runtime_error("cannot add an entry");
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + path.string());
}

std::string Repeat(const std::string& part, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

struct Case {
    const char* what;
    std::vector<std::string> names;
};

struct Outcome {
    double seconds;
    long maxRssKb;
    std::string result;
};

Outcome Run(const fs::path& archive, const fs::path& folder)
{
    fs::create_directories(folder);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(kLimitSeconds);
        _exit(-zip_extract(archive.c_str(), folder.c_str(), nullptr, nullptr));
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string result = WIFEXITED(status) ? std::to_string(-WEXITSTATUS(status))
                         : WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM ? "stopped after " + std::to_string(kLimitSeconds) + " s"
                                                                             : "crashed";
    return {seconds, usage.ru_maxrss, result};
}

}  // namespace

int main()
{
    tbtools::TempDir dir;
    std::vector<Case> cases = {{"baseline: one small file", {"meta.json"}}};
    cases.push_back({"one name \"a/\" x 32766 + \"f\" (64 KiB)", {Repeat("a/", 32766) + "f"}});
    for (int count : {10, 30}) {
        Case c{count == 10 ? "10 names \"<i>/\" + \"a/\" x 1900 + \"f\"" : "30 names \"<i>/\" + \"a/\" x 1900 + \"f\"", {}};
        for (int i = 0; i < count; ++i) c.names.push_back(std::to_string(i) + "/" + Repeat("a/", 1900) + "f");
        cases.push_back(c);
    }
    for (int count : {19, 21}) {
        Case c{count == 19 ? "19 names \"<ii>/\" + \"a/\" x 498 + \"f\" (9,481 folders)" : "21 names \"<ii>/\" + \"a/\" x 498 + \"f\" (10,479 folders)", {}};
        for (int i = 0; i < count; ++i) c.names.push_back((i < 10 ? "0" : "") + std::to_string(i) + "/" + Repeat("a/", 498) + "f");
        cases.push_back(c);
    }
    cases.push_back({"one name of 1,024 bytes in 5 parts", {Repeat(std::string(204, 'x') + "/", 4) + std::string(204, 'x')}});
    cases.push_back({"one name of 65,535 bytes in one part", {std::string(65535, 'x')}});

    std::printf("%-58s %10s %12s  %s\n", "archive", "seconds", "peak KiB", "result");
    int n = 0;
    for (const Case& c : cases) {
        const fs::path archive = dir.path() / ("case" + std::to_string(n) + ".zip");
        WriteArchive(archive, c.names);
        const Outcome o = Run(archive, dir.path() / ("out" + std::to_string(n++)));
        std::printf("%-58s %10.3f %12ld  %s (archive %ju bytes)\n", c.what, o.seconds, o.maxRssKb, o.result.c_str(),
                    static_cast<std::uintmax_t>(fs::file_size(archive)));
    }
    return 0;
}
