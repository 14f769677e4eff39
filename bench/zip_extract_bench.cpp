// What unpacking costs for archives whose names or records are built to be expensive: one very
// deep name, many deep folders, names near the length bound, many entries on one local header
// with a 64 KiB extra field, many end records, a header of thousands of extra fields, junk
// directories that libzip weighs before the real one, beside a texture-sized archive and sound
// archives of the same sizes. Each case runs in a child process of its own, so its wall time and
// peak memory are the unpacking's alone (the baseline row shows what an almost empty run costs),
// with the bytes libzip read; a case still running after a minute is stopped and shown as such.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/TempDir.hpp"
#include "package/ZipWriter.hpp"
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
    std::string what;
    std::function<void(const fs::path&)> write;
};

// A stored archive of empty files with these names, written by libzip.
Case Named(std::string what, std::vector<std::string> names)
{
    return {std::move(what), [names = std::move(names)](const fs::path& path) { WriteArchive(path, names); }};
}

// An archive written byte by byte.
Case Raw(std::string what, std::function<std::string()> bytes)
{
    return {std::move(what), [bytes = std::move(bytes)](const fs::path& path) { std::ofstream(path, std::ios::binary) << bytes(); }};
}

// The shapes whose checking once cost a read of every record they point at, each time they
// point at it.
void AddRecordShapes(std::vector<Case>* cases)
{
    using namespace tbtools::zipbytes;
    std::string emptyFields;
    for (int i = 0; i < 16383; ++i) emptyFields += Le(0x9999, 2) + Le(0, 2);
    const std::string oneField = Le(0x9999, 2) + Le(65528, 2) + std::string(65528, '\0');
    for (const int entries : {1000, 5000, 10000}) {
        cases->push_back(Raw(std::to_string(entries) + " names on one header of 16,383 extra fields, 16 end records",
                             [=] { return SharedLocalHeader(static_cast<std::size_t>(entries), emptyFields, 16); }));
        cases->push_back(Raw(std::to_string(entries) + " names on one header of one 64 KiB field, 16 end records",
                             [=] { return SharedLocalHeader(static_cast<std::size_t>(entries), oneField, 16); }));
    }
    cases->push_back(Raw("16 directories of up to 10,000 entries, one local header each", [] {
        tbtools::ZipWriter z;
        for (int i = 0; i < 10000; ++i) z.Add(std::to_string(i), "");
        return DirectoryTails(z, 16);
    }));
    // libzip, weighing two directories, merges the local header's fields into the directory
    // entry's one by one, comparing each with all kept.
    cases->push_back(Raw("one header of 16,383 distinct extra fields, two end records", [] {
        std::string fields;
        for (int i = 0; i < 16383; ++i) fields += Le(0x1000 + i, 2) + Le(0, 2);
        const std::string local = Le(0x04034b50, 4) + Le(20, 2) + std::string(20, '\0') + Le(1, 2) + Le(fields.size(), 2) + "a" + fields;
        const std::string central = Le(0x02014b50, 4) + Le(0x0314, 2) + Le(20, 2) + std::string(20, '\0') + Le(1, 2) + Le(4, 2) + Le(0, 6) +
                                    Le(0100644u << 16, 4) + Le(0, 4) + "a" + Le(0xCAFE, 2) + Le(0, 2);
        return local + central + EndRecord(1, central.size(), local.size()) + EndRecord(1, central.size(), local.size());
    }));
}

// A sound archive of `size` bytes: a small file and one whose content fills the rest.
std::string SoundOfSize(std::size_t size)
{
    auto archive = [](std::size_t fill) {
        tbtools::ZipWriter z;
        z.Add("meta.json", "{}");
        z.Add("maps/albedo.jpg", std::string(fill, 'x'));
        return z.Bytes();
    };
    return archive(size - archive(0).size());
}

// libzip weighs every directory an end record names, reading the local header of each entry again
// for each: junk directories of 1,000 and 10,000 entries on one header of 64 KiB, named by 15 end
// records, before the real one (16 end records in all); each beside a sound archive of its size.
void AddWeighedShapes(std::vector<Case>* cases)
{
    for (const std::size_t entries : {1000, 10000}) {
        const std::string junk = tbtools::zipbytes::JunkDirectoriesBeforeTheReal(entries, 15);
        cases->push_back(Raw(std::to_string(entries) + " junk entries on one 64 KiB header, 16 end records", [junk] { return junk; }));
        cases->push_back(Raw("a sound archive of the same size", [size = junk.size()] { return SoundOfSize(size); }));
    }
}

struct Outcome {
    double seconds;
    long maxRssKb;
    std::string result;
    unsigned long long libzipBytes;
};

// The call's own time is measured in the child and sent back through a pipe, with the bytes libzip
// read: the fork and the child's exit cost more than checking a small archive.
Outcome Run(const fs::path& archive, const fs::path& folder)
{
    struct Measured {
        double seconds;
        unsigned long long libzipBytes;
    };
    fs::create_directories(folder);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(kLimitSeconds);
        const auto start = std::chrono::steady_clock::now();
        const int result = zip_extract(archive.c_str(), folder.c_str(), nullptr, nullptr);
        const Measured measured{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), zip_extract_last_check_cost().libzip_bytes};
        const bool sent = write(pipeEnds[1], &measured, sizeof measured) == static_cast<ssize_t>(sizeof measured);
        _exit(sent ? -result : 100);
    }
    close(pipeEnds[1]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Measured measured{kLimitSeconds, 0};
    const bool timed = read(pipeEnds[0], &measured, sizeof measured) == static_cast<ssize_t>(sizeof measured);
    close(pipeEnds[0]);
    std::string result = WIFEXITED(status) && timed ? std::to_string(-WEXITSTATUS(status))
                         : WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM ? "stopped after " + std::to_string(kLimitSeconds) + " s"
                                                                             : "crashed";
    return {measured.seconds, usage.ru_maxrss, result, measured.libzipBytes};
}

}  // namespace

int main()
{
    tbtools::TempDir dir;
    std::vector<Case> cases = {Named("baseline: one small file", {"meta.json"})};
    cases.push_back(Named("one name \"a/\" x 32766 + \"f\" (64 KiB)", {Repeat("a/", 32766) + "f"}));
    for (int count : {10, 30}) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) names.push_back(std::to_string(i) + "/" + Repeat("a/", 1900) + "f");
        cases.push_back(Named(std::to_string(count) + " names \"<i>/\" + \"a/\" x 1900 + \"f\"", names));
    }
    for (int count : {19, 21}) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) names.push_back((i < 10 ? "0" : "") + std::to_string(i) + "/" + Repeat("a/", 498) + "f");
        cases.push_back(Named(std::to_string(count) + " names \"<ii>/\" + \"a/\" x 498 + \"f\" (" + (count == 19 ? "9,481" : "10,479") + " folders)", names));
    }
    cases.push_back(Named("one name of 1,024 bytes in 5 parts", {Repeat(std::string(204, 'x') + "/", 4) + std::string(204, 'x')}));
    cases.push_back(Named("one name of 65,535 bytes in one part", {std::string(65535, 'x')}));
    AddRecordShapes(&cases);
    AddWeighedShapes(&cases);

    std::printf("%-66s %10s %12s %12s  %s\n", "archive", "seconds", "peak KiB", "libzip KiB", "result");
    int n = 0;
    for (const Case& c : cases) {
        const fs::path archive = dir.path() / ("case" + std::to_string(n) + ".zip");
        c.write(archive);
        const Outcome o = Run(archive, dir.path() / ("out" + std::to_string(n++)));
        std::printf("%-66s %10.3f %12ld %12llu  %s (archive %ju bytes)\n", c.what.c_str(), o.seconds, o.maxRssKb, o.libzipBytes / 1024, o.result.c_str(),
                    static_cast<std::uintmax_t>(fs::file_size(archive)));
    }
    return 0;
}
