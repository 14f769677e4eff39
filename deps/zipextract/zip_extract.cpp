#include "zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum : int {
    kCannotOpen = -1,
    kRefused = -2,
    kCannotWrite = -3,
    kStopped = -4,
};

struct Entry {
    zip_uint64_t index;
    std::string name;  // without a trailing "/"
    bool isFolder;
};

// A name stays inside the folder when it is relative, uses only "/" and has no empty, "." or
// ".." part.
bool IsSafeName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

bool IsLink(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

bool ListEntries(zip_t* archive, std::vector<Entry>* entries)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::set<std::string> seen;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (raw == nullptr) return false;
        std::string name = raw;
        const bool isFolder = !name.empty() && name.back() == '/';
        if (isFolder) name.pop_back();
        if (!IsSafeName(name) || IsLink(archive, static_cast<zip_uint64_t>(i))) return false;
        if (!seen.insert(name).second) return false;
        entries->push_back({static_cast<zip_uint64_t>(i), name, isFolder});
    }
    // A file may not stand where another entry needs a folder ("a" and "a/b").
    for (const auto& e : *entries) {
        for (fs::path p = fs::path(e.name).parent_path(); !p.empty(); p = p.parent_path()) {
            if (seen.count(p.string()) != 0) {
                for (const auto& other : *entries)
                    if (other.name == p.string() && !other.isFolder) return false;
            }
        }
    }
    return true;
}

bool WriteFile(zip_t* archive, const Entry& entry, const fs::path& target)
{
    zip_file_t* in = zip_fopen_index(archive, entry.index, 0);
    if (in == nullptr) return false;
    // O_EXCL and O_NOFOLLOW: never write through something that was already there.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool ok = out >= 0;
    std::vector<char> buffer(1 << 16);
    while (ok) {
        const zip_int64_t n = zip_fread(in, buffer.data(), buffer.size());
        if (n < 0) { ok = false; break; }
        if (n == 0) break;
        for (zip_int64_t written = 0; written < n;) {
            const ssize_t w = ::write(out, buffer.data() + written, static_cast<std::size_t>(n - written));
            if (w <= 0) { ok = false; break; }
            written += w;
        }
    }
    if (out >= 0 && ::close(out) != 0) ok = false;
    zip_fclose(in);
    return ok;
}

}  // namespace

extern "C" int zip_extract(const char* zipname, const char* dir, int (*on_extract_entry)(const char* filename, void* arg), void* arg)
{
    if (zipname == nullptr || dir == nullptr) return kCannotOpen;
    int error = 0;
    zip_t* archive = zip_open(zipname, ZIP_RDONLY, &error);
    if (archive == nullptr) return kCannotOpen;

    std::vector<Entry> entries;
    int result = ListEntries(archive, &entries) ? 0 : kRefused;
    const fs::path root(dir);
    for (const Entry& entry : entries) {
        if (result != 0) break;
        const fs::path target = root / fs::path(entry.name);
        std::error_code ec;
        fs::create_directories(entry.isFolder ? target : target.parent_path(), ec);
        if (ec || (!entry.isFolder && !WriteFile(archive, entry, target))) {
            result = kCannotWrite;
            break;
        }
        if (on_extract_entry != nullptr && on_extract_entry(target.c_str(), arg) != 0) result = kStopped;
    }
    zip_discard(archive);
    return result;
}
