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

// An entry as the central directory names it, before its name is read as a path.
struct RawEntry {
    std::string name;
    std::uint16_t method;
    std::uint64_t compSize, uncompSize;
};

// Reads the archive's own bytes. libzip does not say where entries lie, and overlapping
// entries, or a directory that names other files than the local headers, are how a small
// archive unpacks into an endless stream of bytes; so the directory is walked here once more.
// The walk is worth something only while it reads the directory that libzip unpacks. An
// archive may hold several end records, or a zip64 locator beside plain values, and two readers
// may each take another; so the tail must hold a single end record, the zip64 record is read
// whenever its locator stands before the end record (as libzip does), the directory must fill
// the space up to its end record, and the caller compares every entry with libzip's.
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

    // The central directory's entries, in order, when they lie one after another, each wholly
    // before the directory, each local header agreeing with its directory entry.
    bool ReadDirectory(std::vector<RawEntry>* entries) const
    {
        std::uint64_t count = 0, cdSize = 0, cdOffset = 0;
        if (!FindDirectory(&count, &cdSize, &cdOffset)) return false;
        std::vector<unsigned char> cd(static_cast<std::size_t>(cdSize));
        if (!Read(cdOffset, cd.data(), cd.size())) return false;

        std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
        const unsigned char* at = cd.data();
        const unsigned char* const end = at + cd.size();
        for (std::uint64_t i = 0; i < count; ++i) {
            if (end - at < 46 || U32(at) != kDirectoryEntry) return false;
            RawEntry entry{{}, static_cast<std::uint16_t>(U16(at + 10)), U32(at + 20), U32(at + 24)};
            std::uint64_t offset = U32(at + 42);
            const std::size_t nameLength = U16(at + 28), extraLength = U16(at + 30), commentLength = U16(at + 32);
            if (static_cast<std::size_t>(end - at) - 46 < nameLength + extraLength + commentLength) return false;
            const unsigned char* const name = at + 46;
            if (!Zip64Sizes(name + nameLength, extraLength, &entry.uncompSize, &entry.compSize, &offset)) return false;
            entry.name.assign(name, name + nameLength);

            // The local header must name the same file with the same method as the directory.
            unsigned char local[30];
            if (offset > size || !Read(offset, local, sizeof local) || U32(local) != kLocalHeader) return false;
            if (U16(&local[8]) != entry.method || U16(&local[26]) != nameLength) return false;
            std::string localName(nameLength, '\0');
            if (!Read(offset + 30, localName.data(), nameLength) || localName != entry.name) return false;
            const std::uint64_t dataStart = offset + 30 + U16(&local[26]) + U16(&local[28]);
            if (entry.compSize > size || dataStart + entry.compSize > cdOffset) return false;
            spans.emplace_back(offset, dataStart + entry.compSize);
            entries->push_back(std::move(entry));
            at = name + nameLength + extraLength + commentLength;
        }
        std::sort(spans.begin(), spans.end());
        for (std::size_t i = 1; i < spans.size(); ++i)
            if (spans[i].first < spans[i - 1].second) return false;
        return true;
    }

private:
    static constexpr std::uint32_t kLocalHeader = 0x04034b50u, kDirectoryEntry = 0x02014b50u, kEndRecord = 0x06054b50u,
                                   kZip64EndRecord = 0x06064b50u, kZip64Locator = 0x07064b50u;
    // libzip looks for the end record in this many bytes at the end: the record, the longest
    // comment, and room for a zip64 locator.
    static constexpr std::uint64_t kTail = 22 + 0xFFFF + 20;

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

    bool HasZip64Locator(std::uint64_t endRecord, unsigned char (&locator)[20]) const
    {
        return endRecord >= sizeof locator && Read(endRecord - sizeof locator, locator, sizeof locator) && U32(locator) == kZip64Locator;
    }

    // Whether a reader could take the end record signature at `at` for the end record: a zip64
    // locator stands before it, or it names a directory before itself that is empty or starts
    // with a directory entry. libzip asks more (the whole directory must read), so no record it
    // would take is missed here; the signature's four bytes met by chance inside an image are.
    bool MayBeEndRecord(std::uint64_t at, const unsigned char* record) const
    {
        unsigned char head[20];
        if (HasZip64Locator(at, head)) return true;
        const std::uint64_t cdSize = U32(record + 12), cdOffset = U32(record + 16);
        if (cdOffset > at || cdSize > at - cdOffset) return false;
        return cdSize == 0 || (Read(cdOffset, head, 4) && U32(head) == kDirectoryEntry);
    }

    // The one end record in the tail, and the directory it names: the zip64 record's whenever
    // a zip64 locator stands before it. The directory ends where its end record starts.
    bool FindDirectory(std::uint64_t* count, std::uint64_t* cdSize, std::uint64_t* cdOffset) const
    {
        const std::size_t tail = static_cast<std::size_t>(std::min(size, kTail));
        if (tail < 22) return false;
        std::vector<unsigned char> buffer(tail);
        const std::uint64_t tailStart = size - tail;
        if (!Read(tailStart, buffer.data(), tail)) return false;
        const unsigned char* record = nullptr;
        for (std::size_t i = 0; i + 22 <= tail; ++i) {
            if (U32(buffer.data() + i) != kEndRecord || !MayBeEndRecord(tailStart + i, buffer.data() + i)) continue;
            if (record != nullptr) return false;
            record = buffer.data() + i;
        }
        if (record == nullptr) return false;
        const std::uint64_t at = tailStart + static_cast<std::uint64_t>(record - buffer.data());
        std::uint64_t directoryEnd = at;
        unsigned char locator[20];
        if (HasZip64Locator(at, locator)) {
            unsigned char record64[56];
            directoryEnd = U64(&locator[8]);
            if (directoryEnd > at - sizeof locator || at - sizeof locator - directoryEnd < sizeof record64) return false;
            if (!Read(directoryEnd, record64, sizeof record64) || U32(record64) != kZip64EndRecord) return false;
            *count = U64(&record64[32]);
            *cdSize = U64(&record64[40]);
            *cdOffset = U64(&record64[48]);
        } else {
            *count = U16(record + 10);
            *cdSize = U32(record + 12);
            *cdOffset = U32(record + 16);
        }
        return *cdOffset <= directoryEnd && *cdSize == directoryEnd - *cdOffset;
    }

    // The zip64 extra field holds, in this order, each of the three values that did not fit.
    static bool Zip64Sizes(const unsigned char* extra, std::size_t length, std::uint64_t* uncomp, std::uint64_t* comp, std::uint64_t* offset)
    {
        for (std::size_t at = 0; at + 4 <= length;) {
            const std::size_t id = U16(extra + at), fieldLength = U16(extra + at + 2);
            if (at + 4 + fieldLength > length) return false;
            if (id == 0x0001) {
                std::size_t p = at + 4;
                for (std::uint64_t* value : {uncomp, comp, offset}) {
                    if (*value != 0xFFFFFFFFu) continue;
                    if (p + 8 > at + 4 + fieldLength) return false;
                    *value = U64(extra + p);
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

// Whether libzip unpacks the entries that the walk checked: for each index the same raw name
// (libzip may take a name from an extra field), method (or from another) and sizes.
bool SameAsChecked(zip_t* archive, const std::vector<RawEntry>& checked)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) != checked.size()) return false;
    for (zip_uint64_t i = 0; i < checked.size(); ++i) {
        const char* name = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
        zip_stat_t st;
        if (name == nullptr || zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &st) != 0) return false;
        constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
        if ((st.valid & kNeeded) != kNeeded) return false;
        const RawEntry& e = checked[i];
        if (e.name != name || st.comp_method != e.method || st.size != e.uncompSize || st.comp_size != e.compSize) return false;
    }
    return true;
}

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
    std::vector<RawEntry> checked;
    if (ListEntries(archive, &entries) && RawArchive(zipname).ReadDirectory(&checked) && SameAsChecked(archive, checked)) result = 0;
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
