#include "zipextract/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum : int {
    kCannotOpen = ZIP_EXTRACT_CANNOT_OPEN,
    kRefused = ZIP_EXTRACT_REFUSED,
    kCannotWrite = ZIP_EXTRACT_CANNOT_WRITE,
    kStopped = ZIP_EXTRACT_STOPPED,
};

constexpr std::uint32_t kLocalHeader = 0x04034b50u, kDirectoryEntry = 0x02014b50u, kEndRecord = 0x06054b50u,
                        kZip64EndRecord = 0x06064b50u, kZip64Locator = 0x07064b50u;
constexpr std::uint64_t kEndRecordLength = 22, kLocatorLength = 20, kZip64RecordLength = 56, kEntryLength = 46, kLocalLength = 30;
// libzip looks for end records in this many bytes at the end of the file.
constexpr std::uint64_t kTail = 65536 + kEndRecordLength + kLocatorLength;
// Every end record in the tail that names a readable place costs a walk of its directory. A
// package whose last entries are archives themselves has a few; more cost work for nothing.
constexpr int kMaxEndRecords = 16;
constexpr std::uint64_t kMaxOffset = INT64_MAX;
constexpr std::uint16_t kZip64Field = 0x0001, kUtf8NameField = 0x7075;
constexpr std::uint16_t kAesMethod = 99;
constexpr std::uint16_t kDataDescriptorFlag = 0x0008, kUtf8Flag = 0x0800;

std::uint64_t U16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint64_t U32(const unsigned char* p) { return U16(p) | (U16(p + 2) << 16); }
std::uint64_t U64(const unsigned char* p) { return U32(p) | (U32(p + 4) << 32); }

class ArchiveFile {
public:
    explicit ArchiveFile(const char* path) : fd(::open(path, O_RDONLY | O_CLOEXEC))
    {
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
    }
    ~ArchiveFile()
    {
        if (fd >= 0) ::close(fd);
    }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    bool IsOpen() const { return fd >= 0; }
    std::uint64_t Size() const { return size; }

    // All `length` bytes at `offset`, or false.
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

private:
    int fd;
    std::uint64_t size = 0;
};

// Reads [from, limit) front to back through a buffer, so that a directory of any size costs
// little memory.
class Cursor {
public:
    Cursor(const ArchiveFile& file, std::uint64_t from, std::uint64_t limit) : file(file), at(from), start(from), limit(limit) {}

    // The next `length` bytes, valid until the next call; null when they pass the limit.
    const unsigned char* Take(std::size_t length)
    {
        static const unsigned char kNothing = 0;
        if (length > limit - at) return nullptr;
        if (length == 0) return &kNothing;
        if (at < start || at + length > start + buffer.size()) {
            buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(length, 1 << 16), limit - at)));
            start = at;
            if (!file.Read(at, buffer.data(), buffer.size())) {
                buffer.clear();
                return nullptr;
            }
        }
        const unsigned char* p = buffer.data() + (at - start);
        at += length;
        return p;
    }
    bool AtEnd() const { return at == limit; }

private:
    const ArchiveFile& file;
    std::uint64_t at, start, limit;
    std::vector<unsigned char> buffer;
};

// What the walk makes of an end record, a directory or an entry: libzip reads it, libzip does
// not, or the archive is refused whatever libzip would do (it would cost too much, or libzip
// would take the entry's method from a field).
enum class Verdict { Valid, Invalid, Refused };

// From here to ChooseDirectory: a directory and its local headers read the way libzip 1.7 reads
// them, field by field, so that the walk decides on the same directory.

enum class Encoding { Ascii, Utf8, Cp437 };

Encoding GuessEncoding(std::string_view s)
{
    Encoding found = Encoding::Ascii;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c > 31 && c < 128) || c == '\r' || c == '\n' || c == '\t') continue;
        found = Encoding::Utf8;
        std::size_t more = 0;
        if ((c & 0xE0) == 0xC0) more = 1;
        else if ((c & 0xF0) == 0xE0) more = 2;
        else if ((c & 0xF8) == 0xF0) more = 3;
        else return Encoding::Cp437;
        if (i + more >= s.size()) return Encoding::Cp437;
        for (std::size_t j = 1; j <= more; ++j)
            if ((static_cast<unsigned char>(s[i + j]) & 0xC0) != 0x80) return Encoding::Cp437;
        i += more;
    }
    return found;
}

struct Field {
    std::uint16_t id;
    const unsigned char* data;
    std::size_t length;
};

// Fields one after another; up to three zero bytes may pad the end.
bool ParseFields(const unsigned char* p, std::size_t length, std::vector<Field>* fields)
{
    std::size_t at = 0;
    while (length - at >= 4) {
        const std::size_t id = U16(p + at), size = U16(p + at + 2);
        if (length - at - 4 < size) return false;
        fields->push_back({static_cast<std::uint16_t>(id), p + at + 4, size});
        at += 4 + size;
    }
    return std::all_of(p + at, p + length, [](unsigned char c) { return c == 0; });
}

const Field* FirstField(const std::vector<Field>& fields, std::uint16_t id)
{
    for (const Field& f : fields)
        if (f.id == id) return &f;
    return nullptr;
}

// A directory entry or a local header, as libzip holds it.
struct Header {
    std::uint16_t versionNeeded = 0, flags = 0, method = 0, time = 0, date = 0;
    std::uint32_t crc = 0, disk = 0;
    std::uint64_t compSize = 0, uncompSize = 0, offset = 0;
    std::string rawName;  // as stored
    std::string name;     // as libzip names the entry: NUL read as a blank, or the UTF-8 name of a field
};

// The UTF-8 name field replaces the name when its checksum is the name's.
std::string NameFromField(std::string name, const std::vector<Field>& fields)
{
    const Field* f = FirstField(fields, kUtf8NameField);
    if (f == nullptr || f->length < 5 || f->data[0] != 1) return name;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size()));
    if (crc != U32(f->data + 1)) return name;
    std::string utf8(f->data + 5, f->data + f->length);
    return utf8.empty() || GuessEncoding(utf8) == Encoding::Cp437 ? name : utf8;
}

// The zip64 field holds each marked value in turn (a local header both sizes). A field longer
// than that passes only in the 24 and 28 byte forms whose values agree.
bool ReadZip64(const std::vector<Field>& fields, bool local, Header* h)
{
    constexpr std::uint64_t kMarker = 0xFFFFFFFFu;
    if (h->uncompSize != kMarker && h->compSize != kMarker && h->offset != kMarker) return true;
    const Field* f = FirstField(fields, kZip64Field);
    if (f == nullptr) return false;
    std::size_t at = 0;
    bool ok = true;
    auto get = [&](std::size_t width) -> std::uint64_t {
        if (!ok || f->length - at < width) {
            ok = false;
            return 0;
        }
        const std::uint64_t v = width == 8 ? U64(f->data + at) : U32(f->data + at);
        at += width;
        return v;
    };
    if (h->uncompSize == kMarker) h->uncompSize = get(8);
    else if (local) {
        ok = f->length - at >= 8;
        if (ok) at += 8;
    }
    if (h->compSize == kMarker) h->compSize = get(8);
    if (!local) {
        if (h->offset == kMarker) h->offset = get(8);
        if (h->disk == 0xFFFF) h->disk = static_cast<std::uint32_t>(get(4));
    }
    if (ok && at == f->length) return true;
    bool agree = f->length == 24 || f->length == 28;
    ok = true;
    if (f->length == 28) {
        at = 24;
        agree = h->disk == get(4);
    }
    if (agree) {
        at = 0;
        agree = h->uncompSize == get(8) && h->compSize == get(8) && h->offset == get(8);
    }
    return agree;
}

// Name, extra fields and comment after a header's fixed part.
Verdict ReadVariablePart(const unsigned char* p, std::size_t nameLength, std::size_t extraLength, std::size_t commentLength, bool local, Header* h)
{
    h->rawName.assign(p, p + nameLength);
    std::string name = h->rawName;
    std::replace(name.begin(), name.end(), '\0', ' ');
    if ((h->flags & kUtf8Flag) != 0 && GuessEncoding(name) == Encoding::Cp437) return Verdict::Invalid;
    std::vector<Field> fields;
    if (!ParseFields(p + nameLength, extraLength, &fields)) return Verdict::Invalid;
    const std::string_view comment(reinterpret_cast<const char*>(p + nameLength + extraLength), commentLength);
    if ((h->flags & kUtf8Flag) != 0 && GuessEncoding(comment) == Encoding::Cp437) return Verdict::Invalid;
    h->name = NameFromField(std::move(name), fields);
    if (!ReadZip64(fields, local, h) || h->offset > kMaxOffset) return Verdict::Invalid;
    return h->method == kAesMethod ? Verdict::Refused : Verdict::Valid;
}

Verdict ReadDirectoryEntry(Cursor* in, Header* h)
{
    const unsigned char* p = in->Take(kEntryLength);
    if (p == nullptr || U32(p) != kDirectoryEntry) return Verdict::Invalid;
    h->versionNeeded = static_cast<std::uint16_t>(U16(p + 6));
    h->flags = static_cast<std::uint16_t>(U16(p + 8));
    h->method = static_cast<std::uint16_t>(U16(p + 10));
    h->time = static_cast<std::uint16_t>(U16(p + 12));
    h->date = static_cast<std::uint16_t>(U16(p + 14));
    h->crc = static_cast<std::uint32_t>(U32(p + 16));
    h->compSize = U32(p + 20);
    h->uncompSize = U32(p + 24);
    const std::size_t nameLength = U16(p + 28), extraLength = U16(p + 30), commentLength = U16(p + 32);
    h->disk = static_cast<std::uint32_t>(U16(p + 34));
    h->offset = U32(p + 42);
    const unsigned char* variable = in->Take(nameLength + extraLength + commentLength);
    if (variable == nullptr) return Verdict::Invalid;
    return ReadVariablePart(variable, nameLength, extraLength, commentLength, false, h);
}

// The local header at `offset`, false when it cannot be read; `verdict`: how libzip takes its
// fields. `dataStart`: where the entry's data starts, after the local name and extra fields.
bool ReadLocalHeader(const ArchiveFile& file, std::uint64_t offset, Header* h, std::uint64_t* dataStart, Verdict* verdict)
{
    unsigned char p[kLocalLength];
    if (!file.Read(offset, p, sizeof p) || U32(p) != kLocalHeader) return false;
    h->versionNeeded = static_cast<std::uint16_t>(U16(p + 4));
    h->flags = static_cast<std::uint16_t>(U16(p + 6));
    h->method = static_cast<std::uint16_t>(U16(p + 8));
    h->time = static_cast<std::uint16_t>(U16(p + 10));
    h->date = static_cast<std::uint16_t>(U16(p + 12));
    h->crc = static_cast<std::uint32_t>(U32(p + 14));
    h->compSize = U32(p + 18);
    h->uncompSize = U32(p + 22);
    const std::size_t nameLength = U16(p + 26), extraLength = U16(p + 28);
    std::vector<unsigned char> variable(nameLength + extraLength);
    if (!file.Read(offset + kLocalLength, variable.data(), variable.size())) return false;
    *dataStart = offset + kLocalLength + nameLength + extraLength;
    *verdict = ReadVariablePart(variable.data(), nameLength, extraLength, 0, true, h);
    return true;
}

std::time_t DosTime(std::uint16_t time, std::uint16_t date)
{
    std::tm tm{};
    tm.tm_isdst = -1;
    tm.tm_year = ((date >> 9) & 127) + 1980 - 1900;
    tm.tm_mon = ((date >> 5) & 15) - 1;
    tm.tm_mday = date & 31;
    tm.tm_hour = (time >> 11) & 31;
    tm.tm_min = (time >> 5) & 63;
    tm.tm_sec = (time << 1) & 62;
    return std::mktime(&tm);
}

// Whether libzip takes the local header for its directory entry's. Info-ZIP writes real values
// beside a data descriptor flag, which libzip lets pass only when the local ones are all 0.
bool Agree(const Header& central, const Header& local)
{
    if (central.versionNeeded < local.versionNeeded || central.method != local.method ||
        DosTime(central.time, central.date) != DosTime(local.time, local.date) || central.name != local.name)
        return false;
    if (central.crc == local.crc && central.compSize == local.compSize && central.uncompSize == local.uncompSize) return true;
    return (local.flags & kDataDescriptorFlag) != 0 && local.crc == 0 && local.compSize == 0 && local.uncompSize == 0;
}

struct Directory {
    std::uint64_t offset = 0, size = 0, count = 0;
    std::uint64_t end = 0;  // where its end record, or the zip64 record it leads to, starts
};

// The directory that the end record at `at` names, when libzip can take it for one. A zip64
// locator before the record leads to the zip64 record, whose values count instead.
bool ReadEndRecord(const ArchiveFile& file, std::uint64_t tailStart, std::uint64_t at, Directory* dir)
{
    unsigned char record[kEndRecordLength], locator[kLocatorLength];
    if (!file.Read(at, record, sizeof record)) return false;
    if (at - tailStart >= kLocatorLength && file.Read(at - kLocatorLength, locator, sizeof locator) && U32(locator) == kZip64Locator) {
        std::uint64_t disks = U16(locator + 4), directoryDisk = U16(locator + 6);
        const std::uint64_t where = U64(locator + 8);
        unsigned char zip64[kZip64RecordLength];
        if (where > kMaxOffset || where + kZip64RecordLength > at - kLocatorLength) return false;
        if (!file.Read(where, zip64, sizeof zip64) || U32(zip64) != kZip64EndRecord) return false;
        if (disks == 0xFFFF) disks = U32(zip64 + 16);
        if (directoryDisk == 0xFFFF) directoryDisk = U32(zip64 + 20);
        if (disks != 0 || directoryDisk != 0 || U64(zip64 + 24) != U64(zip64 + 32)) return false;
        dir->count = U64(zip64 + 32);
        dir->size = U64(zip64 + 40);
        dir->offset = U64(zip64 + 48);
        // libzip measures the zip64 record's place from the start of its tail buffer here; the
        // test against the end record below is the one that binds.
        if (dir->offset > kMaxOffset || dir->offset + dir->size < dir->offset || dir->offset + dir->size > tailStart + where) return false;
        if (dir->count > dir->size / kEntryLength) return false;
        dir->end = where;
    } else {
        if (U32(record + 4) != 0 || U16(record + 8) != U16(record + 10)) return false;
        dir->count = U16(record + 10);
        dir->size = U32(record + 12);
        dir->offset = U32(record + 16);
        dir->end = at;
    }
    return dir->offset + dir->size <= at && U16(record + 20) <= file.Size() - at - kEndRecordLength;
}

// Reads every entry of `dir` as libzip does, giving each to `each` (when set; false refuses).
// `consistency`: libzip's measure of a directory, the span its entries' local records cover, or
// -1 when one lies outside the space before the directory or disagrees with its local header.
Verdict WalkDirectory(const ArchiveFile& file, const Directory& dir, std::int64_t* consistency, const std::function<bool(const Header&)>& each)
{
    Cursor in(file, dir.offset, dir.offset + dir.size);
    std::uint64_t count = 0, low = 0, high = 0;
    bool consistent = true;
    while (!in.AtEnd()) {
        // No directory of more entries is unpacked; reading one to its end may cost any time.
        if (count == ZIP_EXTRACT_MAX_ENTRIES) return Verdict::Refused;
        Header h;
        const Verdict v = ReadDirectoryEntry(&in, &h);
        if (v != Verdict::Valid) return v;
        if (count++ == 0) low = high = h.offset;
        if (consistency != nullptr && consistent) {
            low = std::min(low, h.offset);
            high = std::max(high, h.offset + h.compSize + h.name.size() + kLocalLength);
            Header local;
            std::uint64_t dataStart = 0;
            Verdict lv = Verdict::Invalid;
            if (low <= dir.offset && high <= dir.offset && !ReadLocalHeader(file, h.offset, &local, &dataStart, &lv)) lv = Verdict::Invalid;
            if (lv == Verdict::Refused) return lv;
            consistent = lv == Verdict::Valid && Agree(h, local);
        }
        if (each && !each(h)) return Verdict::Refused;
    }
    if (count != dir.count) return Verdict::Invalid;
    if (consistency != nullptr) *consistency = consistent ? static_cast<std::int64_t>(std::min<std::uint64_t>(high - low, INT64_MAX)) : -1;
    return Verdict::Valid;
}

// The directory libzip unpacks. It tries the end records in the tail front to back and keeps
// the first directory it can read, unless a later one measures wider (WalkDirectory): so the
// empty directory of a stored zip at the end of an archive loses to the archive's own.
Verdict ChooseDirectory(const ArchiveFile& file, Directory* chosen)
{
    const std::uint64_t size = file.Size();
    if (size < kEndRecordLength) return Verdict::Invalid;
    const std::uint64_t tailLength = std::min(size, kTail), tailStart = size - tailLength;
    std::vector<unsigned char> tail(static_cast<std::size_t>(tailLength));
    if (!file.Read(tailStart, tail.data(), tail.size())) return Verdict::Invalid;
    bool found = false;
    std::int64_t best = -1, chosenMeasure = 0;
    int records = 0;
    for (std::uint64_t at = tailStart + (tailLength == kTail ? kLocatorLength : 0); at + kEndRecordLength <= size; ++at) {
        Directory dir;
        if (U32(&tail[static_cast<std::size_t>(at - tailStart)]) != kEndRecord || !ReadEndRecord(file, tailStart, at, &dir)) continue;
        if (++records > kMaxEndRecords) return Verdict::Refused;
        std::int64_t measure = 0;
        const Verdict v = WalkDirectory(file, dir, &measure, {});
        if (v == Verdict::Refused) return v;
        if (v == Verdict::Invalid) continue;
        if (!found) {
            found = true;
            best = 0;
            *chosen = dir;
            chosenMeasure = measure;
            continue;
        }
        if (best <= 0) best = chosenMeasure;
        if (best < measure) {
            *chosen = dir;
            chosenMeasure = best = measure;
        }
    }
    return found && best >= 0 ? Verdict::Valid : Verdict::Invalid;
}

bool HasControlCharacter(const std::string& name)
{
    return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The entries of the directory that libzip unpacks, when it is sound: it ends where its end
// record starts, each entry's local header names the same file with the same method, and each
// entry's local record lies wholly before the directory, apart from every other. libzip does
// not say where entries lie, and entries that share bytes, or a directory that names other
// files than the local headers, are how a small archive unpacks into an endless stream of
// bytes; the caller then compares every entry with libzip's.
bool ReadSoundDirectory(const ArchiveFile& file, std::vector<Header>* entries)
{
    Directory dir;
    if (ChooseDirectory(file, &dir) != Verdict::Valid || dir.offset + dir.size != dir.end) return false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    const auto check = [&](const Header& h) {
        if (h.rawName.size() > ZIP_EXTRACT_MAX_NAME_LENGTH || HasControlCharacter(h.rawName)) return false;
        // libzip would name the entry after a UTF-8 name field, which the caller refuses too;
        // refused here, the names kept stay within the length bound.
        if (h.name != h.rawName) return false;
        // Only the local header's place and fixed fields count here: libzip reads no more of it to
        // unpack the entry.
        Header local;
        std::uint64_t dataStart = 0;
        Verdict ignored = Verdict::Valid;
        if (!ReadLocalHeader(file, h.offset, &local, &dataStart, &ignored)) return false;
        if (local.method != h.method || local.rawName != h.rawName) return false;
        if (h.compSize > file.Size() || dataStart + h.compSize > dir.offset) return false;
        spans.emplace_back(h.offset, dataStart + h.compSize);
        entries->push_back(h);
        return true;
    };
    if (WalkDirectory(file, dir, nullptr, check) != Verdict::Valid) return false;
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) return false;
    return true;
}

// Whether libzip unpacks the entries that the walk checked: for each index the same raw name
// (libzip may take a name from an extra field), method and sizes.
bool SameAsChecked(zip_t* archive, const std::vector<Header>& checked)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) != checked.size()) return false;
    for (zip_uint64_t i = 0; i < checked.size(); ++i) {
        const char* name = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
        zip_stat_t st;
        if (name == nullptr || zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &st) != 0) return false;
        constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
        if ((st.valid & kNeeded) != kNeeded) return false;
        const Header& e = checked[i];
        if (e.rawName != name || st.comp_method != e.method || st.size != e.uncompSize || st.comp_size != e.compSize) return false;
    }
    return true;
}

struct Entry {
    zip_uint64_t index;
    std::string name;  // inside the folder, "/" between parts
    bool isFolder;
    zip_uint64_t size;  // as declared
    std::vector<std::size_t> newFolders;  // ends of the prefixes of `name` that are folders no entry before needed
};

// The entry's path inside the folder with "." and empty parts dropped. False when the name
// leaves the folder, could be read as another place on some system, or has a part that no
// system holds as one name.
bool NormalName(const std::string& raw, std::string* out)
{
    if (raw.empty() || raw[0] == '/' || raw.find('\\') != std::string::npos) return false;
    if (raw.size() >= 2 && raw[1] == ':') return false;
    std::string result;
    std::size_t start = 0;
    while (start <= raw.size()) {
        std::size_t end = raw.find('/', start);
        if (end == std::string::npos) end = raw.size();
        const std::string_view part(raw.data() + start, end - start);
        // A part longer than the system holds would fail only while writing.
        if (part == ".." || part.size() > ZIP_EXTRACT_MAX_NAME_PART_LENGTH) return false;
        if (!part.empty() && part != ".") {
            if (!result.empty()) result += '/';
            result += part;
        }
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

// Every folder and file that the archive makes, each once, found by its parent and its own
// name: a name costs time in its length, however deep it goes.
class Tree {
public:
    // Adds the folders of `name` and the entry itself. False when a file would stand where
    // another entry or a folder must go, when a folder is listed twice, or when the archive
    // makes more files and folders than the bound.
    bool Add(const std::string& name, bool isFolder, std::vector<std::size_t>* newFolders)
    {
        std::size_t parent = 0, start = 0;
        for (;;) {
            std::size_t end = name.find('/', start);
            const bool last = end == std::string::npos;
            if (last) end = name.size();
            std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
            key.append(name, start, end - start);
            const Kind kind = !last ? Kind::Folder : isFolder ? Kind::ListedFolder : Kind::File;
            const auto [it, added] = nodes.try_emplace(std::move(key), kinds.size() + 1);
            if (added) {
                if (kinds.size() == ZIP_EXTRACT_MAX_ENTRIES) return false;
                kinds.push_back(kind);
                if (kind != Kind::File) newFolders->push_back(end);
            } else {
                Kind& found = kinds[it->second - 1];
                if (found == Kind::File || (last && (kind == Kind::File || found == Kind::ListedFolder))) return false;
                if (last) found = kind;
            }
            if (last) return true;
            parent = it->second;
            start = end + 1;
        }
    }

private:
    enum class Kind { Folder, ListedFolder, File };
    std::unordered_map<std::string, std::size_t> nodes;  // parent's number and name: the node's number (0: the folder itself)
    std::vector<Kind> kinds;                             // by number - 1
};

bool ListEntries(zip_t* archive, std::vector<Entry>* entries)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || count > ZIP_EXTRACT_MAX_ENTRIES) return false;
    Tree tree;
    zip_uint64_t total = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* raw = zip_get_name(archive, i, ZIP_FL_ENC_GUESS);
        zip_stat_t st;
        if (raw == nullptr || zip_stat_index(archive, i, 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) return false;
        if (st.size > ZIP_EXTRACT_MAX_TOTAL_BYTES - total) return false;
        total += st.size;

        // The stored name passed the same bounds; read as UTF-8 it may have grown.
        const std::string rawName = raw;
        if (rawName.size() > ZIP_EXTRACT_MAX_NAME_LENGTH) return false;
        Entry entry{i, {}, !rawName.empty() && rawName.back() == '/', st.size, {}};
        if (!NormalName(rawName, &entry.name) || IsLink(archive, i)) return false;
        if (entry.name.empty()) {
            if (!entry.isFolder) return false;
            continue;  // "./": the folder itself, which is there already
        }
        if (!tree.Add(entry.name, entry.isFolder, &entry.newFolders)) return false;
        entries->push_back(std::move(entry));
    }
    return true;
}

// What one call has written, so that a failure can take all of it back. Paths are kept as
// text: a path object holds each of its parts apart, which costs a deep path its depth again.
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
    void Add(const std::string& p) { paths.push_back(p); }
    bool keep = false;

    // A folder that is there already counts only when it is a folder, not a link to one.
    bool MakeFolder(const std::string& folder)
    {
        std::error_code ec;
        if (fs::create_directory(folder, ec)) Add(folder);
        else if (ec || !fs::is_directory(fs::symlink_status(folder, ec))) return false;
        return true;
    }

private:
    std::vector<std::string> paths;
};

int WriteFile(zip_t* archive, const Entry& entry, const std::string& target, Written* written)
{
    zip_file_t* in = zip_fopen_index(archive, entry.index, 0);
    if (in == nullptr) return kRefused;
    // O_EXCL and O_NOFOLLOW: never write through something that was already there.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out >= 0) written->Add(target);
    int result = out >= 0 ? 0 : kCannotWrite;
    std::vector<char> buffer(1 << 16);
    zip_uint64_t total = 0;
    while (result == 0) {
        const zip_int64_t n = zip_fread(in, buffer.data(), buffer.size());
        if (n == 0) break;
        // The declared size bounded the whole archive; an entry that unpacks to more is lying.
        if (n < 0 || static_cast<zip_uint64_t>(n) > entry.size - total) {
            result = kRefused;
            break;
        }
        total += static_cast<zip_uint64_t>(n);
        for (zip_int64_t done = 0; done < n && result == 0;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w <= 0) result = kCannotWrite;
            else done += w;
        }
    }
    if (result == 0 && total != entry.size) result = kRefused;
    if (out >= 0 && ::close(out) != 0 && result == 0) result = kCannotWrite;
    zip_fclose(in);
    return result;
}

}  // namespace

extern "C" int zip_extract(const char* zipname, const char* dir, int (*on_extract_entry)(const char* filename, void* arg), void* arg)
{
    if (zipname == nullptr || dir == nullptr || *zipname == '\0' || *dir == '\0') return kCannotOpen;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return kCannotOpen;
    const std::string root = std::string(dir) + (std::string_view(dir).back() == '/' ? "" : "/");

    // The walk goes first: it is bounded, and libzip's own reading of a directory is not.
    std::vector<Header> checked;
    {
        const ArchiveFile file(zipname);
        if (!file.IsOpen()) return kCannotOpen;
        if (!ReadSoundDirectory(file, &checked)) return kRefused;
    }
    int error = 0;
    // Not ZIP_CHECKCONS: libzip's own check refuses Info-ZIP's zip64 archives, whose local
    // headers carry sizes the directory does not; the walk compares what matters.
    zip_t* archive = zip_open(zipname, ZIP_RDONLY, &error);
    if (archive == nullptr) return kRefused;

    std::vector<Entry> entries;
    int result = SameAsChecked(archive, checked) && ListEntries(archive, &entries) ? 0 : kRefused;
    Written written;
    for (const Entry& entry : entries) {
        if (result != 0) break;
        for (const std::size_t end : entry.newFolders) {
            if (!written.MakeFolder(root + entry.name.substr(0, end))) {
                result = kCannotWrite;
                break;
            }
        }
        const std::string target = root + entry.name;
        if (result == 0 && !entry.isFolder) result = WriteFile(archive, entry, target, &written);
        if (result == 0 && on_extract_entry != nullptr && on_extract_entry(target.c_str(), arg) != 0) result = kStopped;
    }
    written.keep = result == 0;
    zip_discard(archive);
    return result;
}
