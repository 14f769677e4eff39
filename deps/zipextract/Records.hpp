// The records of a zip archive read the way libzip 1.7 reads them, field by field, so that the
// check decides on the same directory: directory entries, local headers and end records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zipextract/ArchiveFile.hpp"

namespace zipextract {

constexpr std::uint32_t kLocalHeader = 0x04034b50u, kEndRecord = 0x06054b50u;
constexpr std::uint64_t kEndRecordLength = 22, kLocatorLength = 20, kEntryLength = 46, kLocalLength = 30;
// libzip looks for end records in this many bytes at the end of the file.
constexpr std::uint64_t kTail = 65536 + kEndRecordLength + kLocatorLength;
constexpr std::uint16_t kDataDescriptorFlag = 0x0008;

inline std::uint64_t U16(const unsigned char* p) { return p[0] | (p[1] << 8); }
inline std::uint64_t U32(const unsigned char* p) { return U16(p) | (U16(p + 2) << 16); }
inline std::uint64_t U64(const unsigned char* p) { return U32(p) | (U32(p + 4) << 32); }

// What the walk makes of an end record, a directory or an entry: libzip reads it, libzip does
// not, or the archive is refused whatever libzip would do (it would cost too much, or libzip
// would take the entry's method from a field).
enum class Verdict { Valid, Invalid, Refused };

// A directory entry or a local header, as libzip holds it.
struct Header {
    std::uint16_t versionNeeded = 0, flags = 0, method = 0, time = 0, date = 0;
    std::uint32_t crc = 0, disk = 0;
    std::uint64_t compSize = 0, uncompSize = 0, offset = 0;
    std::string rawName;  // as stored
    std::string name;     // as libzip names the entry: NUL read as a blank, or the UTF-8 name of a field
};

// A local header as the check read it, once.
struct Local {
    bool readable = false;  // libzip can read its name and extra fields
    Verdict verdict = Verdict::Invalid;
    Header header;
    std::uint64_t end = 0;  // of its name and extra fields, where the entry's data starts
};

struct Directory {
    std::uint64_t offset = 0, size = 0, count = 0;
    std::uint64_t end = 0;  // where its end record, or the zip64 record it leads to, starts
};

// The last bytes of the file, where libzip looks for end records; read once, since every place in
// them may start one.
struct Tail {
    std::uint64_t start = 0;
    std::vector<unsigned char> bytes;

    bool Read(const ArchiveFile& file);
    // The `length` bytes at `offset` when they lie in the tail, else null.
    const unsigned char* At(std::uint64_t offset, std::uint64_t length) const;
};

// The next directory entry of `in`.
Verdict ReadDirectoryEntry(Cursor* in, Header* h);

// The fields of the local header at `offset`, whose fixed part `p` holds; false when its name and
// extra fields cannot be read.
bool ReadLocalHeader(const ArchiveFile& file, std::uint64_t offset, const unsigned char* p, Local* local);

// The directory that the end record at `at` names, when libzip can take it for one. A zip64
// locator before the record leads to the zip64 record, whose values count instead.
bool ReadEndRecord(const ArchiveFile& file, const Tail& tail, std::uint64_t at, Directory* dir);

}  // namespace zipextract
