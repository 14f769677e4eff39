#include "zipextract/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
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
// Writers put a few extra fields in a header. libzip, when it weighs several directories, merges
// each local header's fields into its directory entry's, comparing every field with every one
// kept: a header of thousands of fields costs it most of a second.
constexpr std::size_t kMaxExtraFields = 64;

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
    // What the reads so far cost: the check's cost is counted here, where every byte comes in.
    std::uint64_t Reads() const { return reads; }
    std::uint64_t BytesRead() const { return bytesRead; }

    // All `length` bytes at `offset`, or false.
    bool Read(std::uint64_t offset, void* buffer, std::size_t length) const
    {
        if (fd < 0 || offset > size || length > size - offset) return false;
        ++reads;
        auto* out = static_cast<char*>(buffer);
        while (length > 0) {
            const ssize_t n = ::pread(fd, out, length, static_cast<off_t>(offset));
            if (n <= 0) return false;
            bytesRead += static_cast<std::uint64_t>(n);
            out += n;
            offset += static_cast<std::uint64_t>(n);
            length -= static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd;
    std::uint64_t size = 0;
    mutable std::uint64_t reads = 0, bytesRead = 0;
};

// Reads [from, limit) front to back through a buffer, each byte once, so that a directory of any
// size costs little memory.
class Cursor {
public:
    Cursor(const ArchiveFile& file, std::uint64_t from, std::uint64_t limit) : file(file), at(from), start(from), limit(limit) {}

    // The next `length` bytes, valid until the next call; null when they pass the limit.
    const unsigned char* Take(std::size_t length)
    {
        static const unsigned char kNothing = 0;
        if (length > limit - at) return nullptr;
        if (length == 0) return &kNothing;
        if (at + length > start + buffer.size()) {
            // What is left of the buffer moves to its front; only what follows it is read.
            const auto kept = static_cast<std::size_t>(start + buffer.size() - at);
            buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(kept));
            buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(length, 1 << 16), limit - at)));
            start = at;
            if (!file.Read(at + kept, buffer.data() + kept, buffer.size() - kept)) {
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

// The last bytes of the file, where libzip looks for end records; read once, since every place in
// them may start one.
struct Tail {
    std::uint64_t start = 0;
    std::vector<unsigned char> bytes;

    bool Read(const ArchiveFile& file)
    {
        const std::uint64_t length = std::min(file.Size(), kTail);
        start = file.Size() - length;
        bytes.resize(static_cast<std::size_t>(length));
        return file.Read(start, bytes.data(), bytes.size());
    }
    // The `length` bytes at `offset` when they lie in the tail, else null.
    const unsigned char* At(std::uint64_t offset, std::uint64_t length) const
    {
        if (offset < start || offset - start > bytes.size() || length > bytes.size() - (offset - start)) return nullptr;
        return bytes.data() + (offset - start);
    }
};

// What the walk makes of an end record, a directory or an entry: libzip reads it, libzip does
// not, or the archive is refused whatever libzip would do (it would cost too much, or libzip
// would take the entry's method from a field).
enum class Verdict { Valid, Invalid, Refused };

// From here to Check: a directory and its local headers read the way libzip 1.7 reads them,
// field by field, so that the check decides on the same directory.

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
    return h->method == kAesMethod || fields.size() > kMaxExtraFields ? Verdict::Refused : Verdict::Valid;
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

// A local header as the check read it, once.
struct Local {
    bool readable = false;  // libzip can read its name and extra fields
    Verdict verdict = Verdict::Invalid;
    Header header;
    std::uint64_t end = 0;  // of its name and extra fields, where the entry's data starts
};

// The fields of the local header at `offset`, whose fixed part `p` holds; false when its name and
// extra fields cannot be read.
bool ReadLocalHeader(const ArchiveFile& file, std::uint64_t offset, const unsigned char* p, Local* local)
{
    Header* h = &local->header;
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
    local->verdict = ReadVariablePart(variable.data(), nameLength, extraLength, 0, true, h);
    return true;
}

// Every local header that the check reads, read and parsed once however many entries of however
// many directories point at it. Entries that point at one local header, or at local headers nested
// in one another's extra fields, are how a small archive makes a reader read the same large
// extra field again and again: a header that would share bytes with another is refused before it
// is read. (Entries that share one header are refused later, with the data they share.)
class LocalHeaders {
public:
    explicit LocalHeaders(const ArchiveFile& file) : file(file) {}

    // The local header at `offset`, null when libzip cannot read it or when `*shared` is set: it
    // would share bytes with another header.
    const Local* Read(std::uint64_t offset, bool* shared)
    {
        const auto next = byOffset.lower_bound(offset);
        *shared = false;
        if (next != byOffset.end() && next->first == offset) return next->second.readable ? &next->second : nullptr;
        const bool reachedInto = next != byOffset.begin() && std::prev(next)->second.end > offset;
        *shared = reachedInto || Reaches(next, offset + kLocalLength);
        if (*shared) return nullptr;
        Local local;
        local.end = offset + kLocalLength;
        unsigned char fixed[kLocalLength];
        if (file.Read(offset, fixed, sizeof fixed) && U32(fixed) == kLocalHeader) {
            local.end += U16(fixed + 26) + U16(fixed + 28);
            *shared = Reaches(next, local.end);
            if (*shared) return nullptr;
            ++parsed;
            local.readable = ReadLocalHeader(file, offset, fixed, &local);
        }
        const Local& kept = byOffset.emplace_hint(next, offset, std::move(local))->second;
        return kept.readable ? &kept : nullptr;
    }
    std::uint64_t Parsed() const { return parsed; }

private:
    using Map = std::map<std::uint64_t, Local>;
    // Whether the header at `next` starts before `end`.
    bool Reaches(Map::const_iterator next, std::uint64_t end) const { return next != byOffset.end() && next->first < end; }

    const ArchiveFile& file;
    Map byOffset;
    std::uint64_t parsed = 0;
};

// Seconds from 1970 of a date and time read as UTC. A month of -1 to 14, a day of 0 to 31 and
// hours and minutes past their range carry over, as mktime carries them.
std::int64_t WallSeconds(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour, std::int64_t minute, std::int64_t second)
{
    year += month >= 0 ? month / 12 : (month - 11) / 12;
    month = (month % 12 + 12) % 12;
    // Days to the first of the month, counting years from March so that a leap day ends them.
    const std::int64_t y = year - (month < 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t dayOfYear = (153 * ((month + 10) % 12) + 2) / 5;
    const std::int64_t days = era * 146097 + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear - 719468;
    return ((days + day - 1) * 24 + hour) * 3600 + minute * 60 + second;
}

// What libzip's mktime makes of DOS dates and times, found without mktime. With tm_isdst -1,
// glibc's mktime starts from the offset of its last answer, so for an hour that the local clock
// repeats or skips its answer depends on the calls before (the check's, libzip's, the host's),
// and another C library answers by rules of its own: such a time is uncertain. Every other time
// is one instant, in every C library whatever ran before.
class Clock {
public:
    // mktime reads the zone anew on every call; localtime_r may keep the one it read first.
    Clock() { ::tzset(); }

    struct Stamp {
        std::int64_t seconds;
        bool certain;
    };
    Stamp Of(std::uint16_t time, std::uint16_t date)
    {
        const auto [it, added] = known.try_emplace(static_cast<std::uint32_t>(date) << 16 | time, Stamp{0, false});
        if (added) it->second = Convert(time, date);
        return it->second;
    }

private:
    // Every answer lies within 26 hours of the time read as UTC, no zone being further from it;
    // no zone changes its clock twice within two days, so the offsets in effect over that span
    // are those at its ends and its middle.
    static constexpr std::int64_t kAround = 26 * 3600;

    static bool OffsetAt(std::int64_t instant, std::int64_t* offset)
    {
        const auto t = static_cast<std::time_t>(instant);
        std::tm tm{};
        if (::localtime_r(&t, &tm) == nullptr) return false;
        *offset = WallSeconds(tm.tm_year + 1900LL, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec) - instant;
        return true;
    }

    static Stamp Convert(std::uint16_t time, std::uint16_t date)
    {
        // glibc's mktime takes a second past 59 as 59 and adds the rest to its answer.
        const int second = (time << 1) & 62;
        const std::int64_t wall =
            WallSeconds(1980 + ((date >> 9) & 127), ((date >> 5) & 15) - 1, date & 31, (time >> 11) & 31, (time >> 5) & 63, std::min(second, 59));
        std::int64_t offsets[3];
        if (!OffsetAt(wall - kAround, &offsets[0]) || !OffsetAt(wall, &offsets[1]) || !OffsetAt(wall + kAround, &offsets[2])) return {0, false};
        std::sort(std::begin(offsets), std::end(offsets));
        // The instants whose local time is `wall`: one for each offset in effect at it.
        std::vector<std::int64_t> answers;
        for (auto offset = std::begin(offsets); offset != std::unique(std::begin(offsets), std::end(offsets)); ++offset) {
            std::int64_t there = 0;
            if (!OffsetAt(wall - *offset, &there)) return {0, false};
            if (there == *offset) answers.push_back(wall - *offset);
        }
        if (answers.size() != 1) return {0, false};
        return {answers.front() + std::max(second - 59, 0), true};
    }

    std::unordered_map<std::uint32_t, Stamp> known;  // by date and time
};

struct Directory {
    std::uint64_t offset = 0, size = 0, count = 0;
    std::uint64_t end = 0;  // where its end record, or the zip64 record it leads to, starts
};

// The directory that the end record at `at` names, when libzip can take it for one. A zip64
// locator before the record leads to the zip64 record, whose values count instead.
bool ReadEndRecord(const ArchiveFile& file, const Tail& tail, std::uint64_t at, Directory* dir)
{
    const unsigned char* record = tail.At(at, kEndRecordLength);
    const unsigned char* locator = at - tail.start >= kLocatorLength ? tail.At(at - kLocatorLength, kLocatorLength) : nullptr;
    if (record == nullptr) return false;
    if (locator != nullptr && U32(locator) == kZip64Locator) {
        std::uint64_t disks = U16(locator + 4), directoryDisk = U16(locator + 6);
        const std::uint64_t where = U64(locator + 8);
        if (where > kMaxOffset || where + kZip64RecordLength > at - kLocatorLength) return false;
        unsigned char read[kZip64RecordLength];
        const unsigned char* zip64 = tail.At(where, kZip64RecordLength);
        if (zip64 == nullptr && file.Read(where, read, sizeof read)) zip64 = read;
        if (zip64 == nullptr || U32(zip64) != kZip64EndRecord) return false;
        if (disks == 0xFFFF) disks = U32(zip64 + 16);
        if (directoryDisk == 0xFFFF) directoryDisk = U32(zip64 + 20);
        if (disks != 0 || directoryDisk != 0 || U64(zip64 + 24) != U64(zip64 + 32)) return false;
        dir->count = U64(zip64 + 32);
        dir->size = U64(zip64 + 40);
        dir->offset = U64(zip64 + 48);
        // libzip measures the zip64 record's place from the start of its tail buffer here; the
        // test against the end record below is the one that binds.
        if (dir->offset > kMaxOffset || dir->offset + dir->size < dir->offset || dir->offset + dir->size > tail.start + where) return false;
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

// What libzip makes of a directory: whether it reads it, and its measure of it, the span its
// entries' local records cover, or -1 when one lies outside the space before the directory or
// disagrees with its local header. `uncertainTime`: the measure leans on a time that mktime may
// read either way.
struct Weight {
    Verdict verdict = Verdict::Invalid;
    std::int64_t measure = -1;
    bool uncertainTime = false;
};

// Where the local records of a directory's entries lie, as libzip reckons it while weighing them.
struct Span {
    std::uint64_t low = 0, high = 0;
};

bool HasControlCharacter(const std::string& name)
{
    return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The check of one archive: the directory libzip will unpack, read the way libzip reads it, at a
// cost linear in the archive's size. Each local header is read at most once (LocalHeaders); each
// directory once however many end records name it, so that at most kMaxEndRecords directories
// are read, each at most once.
class Check {
public:
    explicit Check(const ArchiveFile& file) : file(file), locals(file) {}

    // The entries of the directory that libzip unpacks, when it is sound: it ends where its end
    // record starts, each entry's local header names the same file with the same method, and
    // each entry's local record lies wholly before the directory, apart from every other. libzip
    // does not say where entries lie, and entries that share bytes, or a directory that names
    // other files than the local headers, are how a small archive unpacks into an endless stream
    // of bytes; the caller then compares every entry with libzip's.
    bool ReadSoundDirectory(std::vector<Header>* entries)
    {
        Directory dir;
        if (ChooseDirectory(&dir, entries) != Verdict::Valid || dir.offset + dir.size != dir.end) return false;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
        for (const Header& h : *entries) {
            if (!IsSound(h, dir, &spans)) return false;
        }
        std::sort(spans.begin(), spans.end());
        for (std::size_t i = 1; i < spans.size(); ++i)
            if (spans[i].first < spans[i - 1].second) return false;
        return true;
    }

    std::uint64_t LocalHeadersParsed() const { return locals.Parsed(); }

private:
    // The directory libzip unpacks, and its entries. It tries the end records in the tail front
    // to back and keeps the first directory it can read, unless a later one measures wider: so
    // the empty directory of a stored zip at the end of an archive loses to the archive's own.
    Verdict ChooseDirectory(Directory* chosen, std::vector<Header>* entries)
    {
        Tail tail;
        if (file.Size() < kEndRecordLength || !tail.Read(file)) return Verdict::Invalid;
        // A directory that an earlier end record named weighs the same again, and never wins:
        // the best measure so far is at least its own.
        std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>, Weight> weighed;
        std::vector<Header> walked;
        bool found = false, uncertainTime = false;
        std::int64_t best = -1, chosenMeasure = 0;
        int records = 0, readable = 0;
        for (std::uint64_t at = tail.start + (tail.bytes.size() == kTail ? kLocatorLength : 0); at + kEndRecordLength <= file.Size(); ++at) {
            Directory dir;
            if (U32(tail.At(at, 4)) != kEndRecord || !ReadEndRecord(file, tail, at, &dir)) continue;
            if (++records > kMaxEndRecords) return Verdict::Refused;
            const auto key = std::make_tuple(dir.offset, dir.size, dir.count);
            auto known = weighed.find(key);
            if (known == weighed.end()) known = weighed.emplace(key, WalkDirectory(dir, &walked)).first;
            const Weight w = known->second;
            if (w.verdict == Verdict::Refused) return w.verdict;
            if (w.verdict == Verdict::Invalid) continue;
            ++readable;
            uncertainTime = uncertainTime || w.uncertainTime;
            const auto choose = [&] {
                *chosen = dir;
                chosenMeasure = w.measure;
                entries->swap(walked);
            };
            if (!found) {
                found = true;
                best = 0;
                choose();
                continue;
            }
            if (best <= 0) best = chosenMeasure;
            if (best < w.measure) {
                best = w.measure;
                choose();
            }
        }
        // libzip weighs the directories only when it can read more than one.
        if (readable > 1 && uncertainTime) return Verdict::Refused;
        return found && best >= 0 ? Verdict::Valid : Verdict::Invalid;
    }

    // Reads every entry of `dir` as libzip does, into `entries`.
    Weight WalkDirectory(const Directory& dir, std::vector<Header>* entries)
    {
        entries->clear();
        Weight w;
        Cursor in(file, dir.offset, dir.offset + dir.size);
        Span span;
        bool consistent = true;
        while (!in.AtEnd()) {
            // No directory of more entries is unpacked; reading one to its end may cost any time.
            if (entries->size() == ZIP_EXTRACT_MAX_ENTRIES) return {Verdict::Refused};
            Header h;
            const Verdict v = ReadDirectoryEntry(&in, &h);
            if (v != Verdict::Valid) return {v};
            if (entries->empty()) span = {h.offset, h.offset};
            if (consistent) {
                const Verdict local = Weigh(dir, h, &span, &w.uncertainTime);
                if (local == Verdict::Refused) return {local};
                consistent = local == Verdict::Valid;
            }
            entries->push_back(std::move(h));
        }
        if (entries->size() != dir.count) return {Verdict::Invalid};
        w.verdict = Verdict::Valid;
        w.measure = consistent ? static_cast<std::int64_t>(std::min<std::uint64_t>(span.high - span.low, INT64_MAX)) : -1;
        return w;
    }

    // Whether libzip, weighing `dir`, takes the local header of `h` for its entry's (Valid) or
    // not (Invalid), after widening the span of the entries weighed so far.
    Verdict Weigh(const Directory& dir, const Header& h, Span* span, bool* uncertainTime)
    {
        span->low = std::min(span->low, h.offset);
        span->high = std::max(span->high, h.offset + h.compSize + h.name.size() + kLocalLength);
        if (span->low > dir.offset || span->high > dir.offset) return Verdict::Invalid;
        bool shared = false;
        const Local* local = locals.Read(h.offset, &shared);
        if (shared) return Verdict::Refused;
        if (local == nullptr || local->verdict != Verdict::Valid) return local == nullptr ? Verdict::Invalid : local->verdict;
        return Agree(h, local->header, uncertainTime) ? Verdict::Valid : Verdict::Invalid;
    }

    // Whether libzip takes the local header for its directory entry's. Info-ZIP writes real
    // values beside a data descriptor flag, which libzip lets pass only when the local ones are
    // all 0.
    bool Agree(const Header& central, const Header& local, bool* uncertainTime)
    {
        const Clock::Stamp centralTime = clock.Of(central.time, central.date), localTime = clock.Of(local.time, local.date);
        if (!centralTime.certain || !localTime.certain) *uncertainTime = true;
        if (central.versionNeeded < local.versionNeeded || central.method != local.method || centralTime.seconds != localTime.seconds ||
            central.name != local.name)
            return false;
        if (central.crc == local.crc && central.compSize == local.compSize && central.uncompSize == local.uncompSize) return true;
        return (local.flags & kDataDescriptorFlag) != 0 && local.crc == 0 && local.compSize == 0 && local.uncompSize == 0;
    }

    // Whether the entry `h` of the chosen directory is sound by itself; adds the span of its
    // local record.
    bool IsSound(const Header& h, const Directory& dir, std::vector<std::pair<std::uint64_t, std::uint64_t>>* spans)
    {
        if (h.rawName.size() > ZIP_EXTRACT_MAX_NAME_LENGTH || HasControlCharacter(h.rawName)) return false;
        // libzip would name the entry after a UTF-8 name field, which the caller refuses too;
        // refused here, the names kept stay within the length bound.
        if (h.name != h.rawName) return false;
        // Of the local header only its place, method and name count here (and a header refused
        // wherever it stands): libzip reads no more of it to unpack the entry.
        bool shared = false;
        const Local* local = locals.Read(h.offset, &shared);
        if (local == nullptr || local->verdict == Verdict::Refused) return false;
        if (local->header.method != h.method || local->header.rawName != h.rawName) return false;
        if (h.compSize > file.Size() || local->end + h.compSize > dir.offset) return false;
        spans->emplace_back(h.offset, local->end + h.compSize);
        return true;
    }

    const ArchiveFile& file;
    LocalHeaders locals;
    Clock clock;
};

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

#if TB_TEST_SEAMS
thread_local zip_extract_check_cost lastCheckCost{};
#endif

}  // namespace

#if TB_TEST_SEAMS
extern "C" zip_extract_check_cost zip_extract_last_check_cost(void) { return lastCheckCost; }
#endif

extern "C" int zip_extract(const char* zipname, const char* dir, int (*on_extract_entry)(const char* filename, void* arg), void* arg)
{
#if TB_TEST_SEAMS
    lastCheckCost = {};
#endif
    if (zipname == nullptr || dir == nullptr || *zipname == '\0' || *dir == '\0') return kCannotOpen;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return kCannotOpen;
    const std::string root = std::string(dir) + (std::string_view(dir).back() == '/' ? "" : "/");

    // The check goes first: it is bounded, and libzip's own reading of a directory is not.
    std::vector<Header> checked;
    {
        const ArchiveFile file(zipname);
        if (!file.IsOpen()) return kCannotOpen;
        Check check(file);
        const bool sound = check.ReadSoundDirectory(&checked);
#if TB_TEST_SEAMS
        lastCheckCost = {file.Reads(), file.BytesRead(), check.LocalHeadersParsed()};
#endif
        if (!sound) return kRefused;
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
