#include "zipextract/Records.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

namespace zipextract {

namespace {

constexpr std::uint32_t kDirectoryEntry = 0x02014b50u, kZip64EndRecord = 0x06064b50u, kZip64Locator = 0x07064b50u;
constexpr std::uint64_t kZip64RecordLength = 56;
constexpr std::uint64_t kMaxOffset = INT64_MAX;
constexpr std::uint16_t kZip64Field = 0x0001, kUtf8NameField = 0x7075;
constexpr std::uint16_t kAesMethod = 99;
constexpr std::uint16_t kUtf8Flag = 0x0800;
// Writers put a few extra fields in a header. libzip, when it weighs several directories, merges
// each local header's fields into its directory entry's, comparing every field with every one
// kept: a header of thousands of fields costs it most of a second.
constexpr std::size_t kMaxExtraFields = 64;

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

// The fields that a directory entry and a local header share, in the same order from the version
// needed to the lengths of the name and the extra fields, which it returns.
std::pair<std::size_t, std::size_t> ReadSharedFields(const unsigned char* p, Header* h)
{
    h->versionNeeded = static_cast<std::uint16_t>(U16(p));
    h->flags = static_cast<std::uint16_t>(U16(p + 2));
    h->method = static_cast<std::uint16_t>(U16(p + 4));
    h->time = static_cast<std::uint16_t>(U16(p + 6));
    h->date = static_cast<std::uint16_t>(U16(p + 8));
    h->crc = static_cast<std::uint32_t>(U32(p + 10));
    h->compSize = U32(p + 14);
    h->uncompSize = U32(p + 18);
    return {U16(p + 22), U16(p + 24)};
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

}  // namespace

bool Tail::Read(const ArchiveFile& file)
{
    const std::uint64_t length = std::min(file.Size(), kTail);
    start = file.Size() - length;
    bytes.resize(static_cast<std::size_t>(length));
    return file.Read(start, bytes.data(), bytes.size());
}

const unsigned char* Tail::At(std::uint64_t offset, std::uint64_t length) const
{
    if (offset < start || offset - start > bytes.size() || length > bytes.size() - (offset - start)) return nullptr;
    return bytes.data() + (offset - start);
}

Verdict ReadDirectoryEntry(Cursor* in, Header* h)
{
    const unsigned char* p = in->Take(kEntryLength);
    if (p == nullptr || U32(p) != kDirectoryEntry) return Verdict::Invalid;
    // A directory entry holds the version that made it before the fields it shares with a local
    // header.
    const auto [nameLength, extraLength] = ReadSharedFields(p + 6, h);
    const std::size_t commentLength = U16(p + 32);
    h->disk = static_cast<std::uint32_t>(U16(p + 34));
    h->offset = U32(p + 42);
    const unsigned char* variable = in->Take(nameLength + extraLength + commentLength);
    if (variable == nullptr) return Verdict::Invalid;
    return ReadVariablePart(variable, nameLength, extraLength, commentLength, false, h);
}

bool ReadLocalHeader(const ArchiveFile& file, std::uint64_t offset, const unsigned char* p, Local* local)
{
    Header* h = &local->header;
    const auto [nameLength, extraLength] = ReadSharedFields(p + 4, h);
    std::vector<unsigned char> variable(nameLength + extraLength);
    if (!file.Read(offset + kLocalLength, variable.data(), variable.size())) return false;
    local->verdict = ReadVariablePart(variable.data(), nameLength, extraLength, 0, true, h);
    return true;
}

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

}  // namespace zipextract
