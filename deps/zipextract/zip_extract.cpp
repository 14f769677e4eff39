#include "zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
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
    std::string name;  // inside the folder, "/" between parts; empty: the folder itself
    bool isFolder;
    zip_uint64_t size;  // as declared
};

// The entry's path inside the folder with "." and empty parts dropped. False when the name
// leaves the folder or could be read as another place on some system.
bool NormalName(const std::string& raw, std::string* out)
{
    if (raw.empty() || raw[0] == '/' || raw.find('\\') != std::string::npos) return false;
    if (raw.size() >= 2 && raw[1] == ':') return false;
    std::string result;
    std::size_t start = 0;
    while (start <= raw.size()) {
        std::size_t end = raw.find('/', start);
        if (end == std::string::npos) end = raw.size();
        const std::string part = raw.substr(start, end - start);
        if (part == "..") return false;
        if (!part.empty() && part != ".") result += (result.empty() ? "" : "/") + part;
        start = end + 1;
    }
    *out = result;
    return true;
}

bool IsLink(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Reads the archive's own bytes. libzip does not say where entries lie, and overlapping
// entries, or a directory that names other files than the local headers, are how a small
// archive unpacks into an endless stream of bytes; so the directory is walked here once more.
class RawArchive {
public:
    explicit RawArchive(const char* path) : fd(::open(path, O_RDONLY | O_CLOEXEC))
    {
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
    }
    ~RawArchive()
    {
        if (fd >= 0) ::close(fd);
    }
    RawArchive(const RawArchive&) = delete;
    RawArchive& operator=(const RawArchive&) = delete;

    // True when the central directory lists `expected` entries that lie one after another,
    // each wholly before the directory, each local header agreeing with its directory entry.
    bool IsConsistent(std::uint64_t expected)
    {
        std::uint64_t count = 0, cdSize = 0, cdOffset = 0;
        if (!FindDirectory(&count, &cdSize, &cdOffset) || count != expected) return false;
        if (cdOffset > size || cdSize > size - cdOffset) return false;
        std::vector<unsigned char> cd(static_cast<std::size_t>(cdSize));
        if (!Read(cdOffset, cd.data(), cd.size())) return false;

        std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
        std::size_t at = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (cd.size() - at < 46 || U32(&cd[at]) != 0x02014b50u) return false;
            std::uint64_t compSize = U32(&cd[at + 20]), uncompSize = U32(&cd[at + 24]), offset = U32(&cd[at + 42]);
            const std::size_t nameLength = U16(&cd[at + 28]), extraLength = U16(&cd[at + 30]), commentLength = U16(&cd[at + 32]);
            const std::size_t next = at + 46 + nameLength + extraLength + commentLength;
            if (next > cd.size()) return false;
            if (!Zip64Sizes(&cd[at + 46 + nameLength], extraLength, &uncompSize, &compSize, &offset)) return false;

            // The local header must name the same file with the same method as the directory.
            unsigned char local[30];
            if (offset > size || !Read(offset, local, sizeof local) || U32(local) != 0x04034b50u) return false;
            if (U16(&local[8]) != U16(&cd[at + 10]) || U16(&local[26]) != nameLength) return false;
            std::vector<unsigned char> localName(nameLength);
            if (!Read(offset + 30, localName.data(), nameLength) || !std::equal(localName.begin(), localName.end(), &cd[at + 46])) return false;
            const std::uint64_t dataStart = offset + 30 + U16(&local[26]) + U16(&local[28]);
            if (compSize > size || dataStart + compSize > cdOffset) return false;
            spans.emplace_back(offset, dataStart + compSize);
            at = next;
        }
        std::sort(spans.begin(), spans.end());
        for (std::size_t i = 1; i < spans.size(); ++i)
            if (spans[i].first < spans[i - 1].second) return false;
        return true;
    }

private:
    static std::uint64_t U16(const unsigned char* p) { return p[0] | (p[1] << 8); }
    static std::uint64_t U32(const unsigned char* p) { return U16(p) | (U16(p + 2) << 16); }
    static std::uint64_t U64(const unsigned char* p) { return U32(p) | (U32(p + 4) << 32); }

    bool Read(std::uint64_t offset, void* buffer, std::size_t length) const
    {
        if (fd < 0 || offset > size || length > size - offset) return false;
        auto* out = static_cast<char*>(buffer);
        while (length > 0) {
            const ssize_t n = ::pread(fd, out, length, static_cast<off_t>(offset));
            if (n <= 0) return false;
            out += n;
            offset += static_cast<std::uint64_t>(n);
            length -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // The end record (the last one, read back from the end), and its zip64 form when a value
    // does not fit the plain one.
    bool FindDirectory(std::uint64_t* count, std::uint64_t* cdSize, std::uint64_t* cdOffset) const
    {
        const std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(size, 22 + 0xFFFF));
        if (tail < 22) return false;
        std::vector<unsigned char> buffer(tail);
        const std::uint64_t tailStart = size - tail;
        if (!Read(tailStart, buffer.data(), tail)) return false;
        for (std::size_t i = tail - 22 + 1; i-- > 0;) {
            if (U32(&buffer[i]) != 0x06054b50u || i + 22 + U16(&buffer[i + 20]) > tail) continue;
            *count = U16(&buffer[i + 10]);
            *cdSize = U32(&buffer[i + 12]);
            *cdOffset = U32(&buffer[i + 16]);
            if (*count != 0xFFFF && *cdSize != 0xFFFFFFFFu && *cdOffset != 0xFFFFFFFFu) return true;
            const std::uint64_t eocd = tailStart + i;
            unsigned char locator[20], record[56];
            if (eocd < 20 || !Read(eocd - 20, locator, sizeof locator) || U32(locator) != 0x07064b50u) return false;
            if (!Read(U64(&locator[8]), record, sizeof record) || U32(record) != 0x06064b50u) return false;
            *count = U64(&record[32]);
            *cdSize = U64(&record[40]);
            *cdOffset = U64(&record[48]);
            return true;
        }
        return false;
    }

    // The zip64 extra field holds, in this order, each of the three values that did not fit.
    static bool Zip64Sizes(const unsigned char* extra, std::size_t length, std::uint64_t* uncomp, std::uint64_t* comp, std::uint64_t* offset)
    {
        for (std::size_t at = 0; at + 4 <= length;) {
            const std::size_t id = U16(&extra[at]), fieldLength = U16(&extra[at + 2]);
            if (at + 4 + fieldLength > length) return false;
            if (id == 0x0001) {
                std::size_t p = at + 4;
                for (std::uint64_t* value : {uncomp, comp, offset}) {
                    if (*value != 0xFFFFFFFFu) continue;
                    if (p + 8 > at + 4 + fieldLength) return false;
                    *value = U64(&extra[p]);
                    p += 8;
                }
            }
            at += 4 + fieldLength;
        }
        return true;
    }

    int fd;
    std::uint64_t size = 0;
};

bool ListEntries(zip_t* archive, std::vector<Entry>* entries)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || count > ZIP_EXTRACT_MAX_ENTRIES) return false;
    std::set<std::string> seen;
    zip_uint64_t total = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* raw = zip_get_name(archive, i, ZIP_FL_ENC_GUESS);
        zip_stat_t st;
        if (raw == nullptr || zip_stat_index(archive, i, 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) return false;
        if (st.size > ZIP_EXTRACT_MAX_TOTAL_BYTES - total) return false;
        total += st.size;

        const std::string rawName = raw;
        const bool isFolder = !rawName.empty() && rawName.back() == '/';
        std::string name;
        if (!NormalName(rawName, &name) || IsLink(archive, i)) return false;
        if (name.empty()) {
            if (!isFolder) return false;
            continue;  // "./": the folder itself, which is there already
        }
        if (!seen.insert(name).second) return false;
        entries->push_back({i, name, isFolder, st.size});
    }
    // A file may not stand where another entry needs a folder ("a" and "a/b").
    std::set<std::string> files;
    for (const auto& e : *entries)
        if (!e.isFolder) files.insert(e.name);
    for (const auto& e : *entries)
        for (fs::path p = fs::path(e.name).parent_path(); !p.empty(); p = p.parent_path())
            if (files.count(p.string()) != 0) return false;
    return true;
}

// What one call has written, so that a failure can take all of it back.
class Written {
public:
    ~Written()
    {
        if (keep) return;
        for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
            std::error_code ec;
            fs::remove(*it, ec);
        }
    }
    void Add(const fs::path& p) { paths.push_back(p); }
    bool keep = false;

    // Every missing folder from `root` down to `folder`, each recorded.
    bool MakeFolders(const fs::path& root, const fs::path& relative)
    {
        fs::path at = root;
        for (const auto& part : relative) {
            at /= part;
            std::error_code ec;
            if (fs::create_directory(at, ec)) Add(at);
            else if (ec || !fs::is_directory(fs::symlink_status(at, ec))) return false;
        }
        return true;
    }

private:
    std::vector<fs::path> paths;
};

bool WriteFile(zip_t* archive, const Entry& entry, const fs::path& target, Written* written)
{
    zip_file_t* in = zip_fopen_index(archive, entry.index, 0);
    if (in == nullptr) return false;
    // O_EXCL and O_NOFOLLOW: never write through something that was already there.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out >= 0) written->Add(target);
    bool ok = out >= 0;
    std::vector<char> buffer(1 << 16);
    zip_uint64_t total = 0;
    while (ok) {
        const zip_int64_t n = zip_fread(in, buffer.data(), buffer.size());
        if (n < 0) { ok = false; break; }
        if (n == 0) break;
        // The declared size bounded the whole archive; an entry that unpacks to more is lying.
        if (static_cast<zip_uint64_t>(n) > entry.size - total) { ok = false; break; }
        total += static_cast<zip_uint64_t>(n);
        for (zip_int64_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w <= 0) { ok = false; break; }
            done += w;
        }
    }
    if (total != entry.size) ok = false;
    if (out >= 0 && ::close(out) != 0) ok = false;
    zip_fclose(in);
    return ok;
}

}  // namespace

extern "C" int zip_extract(const char* zipname, const char* dir, int (*on_extract_entry)(const char* filename, void* arg), void* arg)
{
    if (zipname == nullptr || dir == nullptr || *zipname == '\0' || *dir == '\0') return kCannotOpen;
    const fs::path root(dir);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return kCannotOpen;
    int error = 0;
    // Not ZIP_CHECKCONS: libzip's own check refuses Info-ZIP's zip64 archives, whose local
    // headers carry sizes the directory does not; IsConsistent compares what matters.
    zip_t* archive = zip_open(zipname, ZIP_RDONLY, &error);
    if (archive == nullptr) return kCannotOpen;

    std::vector<Entry> entries;
    int result = kRefused;
    if (ListEntries(archive, &entries) && RawArchive(zipname).IsConsistent(static_cast<std::uint64_t>(zip_get_num_entries(archive, 0))))
        result = 0;
    Written written;
    for (const Entry& entry : entries) {
        if (result != 0) break;
        const fs::path relative(entry.name);
        const fs::path target = root / relative;
        if (!written.MakeFolders(root, entry.isFolder ? relative : relative.parent_path()) ||
            (!entry.isFolder && !WriteFile(archive, entry, target, &written))) {
            result = kCannotWrite;
            break;
        }
        if (on_extract_entry != nullptr && on_extract_entry(target.c_str(), arg) != 0) result = kStopped;
    }
    written.keep = result == 0;
    zip_discard(archive);
    return result;
}
