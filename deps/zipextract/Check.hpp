// The check that stands before libzip: the directory libzip will unpack, read the way libzip
// reads it, and whether it is sound, at a cost linear in the archive's size.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "zipextract/ArchiveFile.hpp"
#include "zipextract/DosClock.hpp"
#include "zipextract/Records.hpp"

namespace zipextract {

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
    const Local* Read(std::uint64_t offset, bool* shared);
    std::uint64_t Parsed() const { return parsed; }

private:
    using Map = std::map<std::uint64_t, Local>;
    // Whether the header at `next` starts before `end`.
    bool Reaches(Map::const_iterator next, std::uint64_t end) const { return next != byOffset.end() && next->first < end; }

    const ArchiveFile& file;
    Map byOffset;
    std::uint64_t parsed = 0;
};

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
    bool ReadSoundDirectory(std::vector<Header>* entries);

    std::uint64_t LocalHeadersParsed() const { return locals.Parsed(); }

private:
    // The directory libzip unpacks, and its entries. It tries the end records in the tail front
    // to back and keeps the first directory it can read, unless a later one measures wider: so
    // the empty directory of a stored zip at the end of an archive loses to the archive's own.
    Verdict ChooseDirectory(Directory* chosen, std::vector<Header>* entries);
    // Reads every entry of `dir` as libzip does, into `entries`.
    Weight WalkDirectory(const Directory& dir, std::vector<Header>* entries);
    // Whether libzip, weighing `dir`, takes the local header of `h` for its entry's (Valid) or
    // not (Invalid), after widening the span of the entries weighed so far.
    Verdict Weigh(const Directory& dir, const Header& h, Span* span, bool* uncertainTime);
    // Whether libzip takes the local header for its directory entry's. Info-ZIP writes real
    // values beside a data descriptor flag, which libzip lets pass only when the local ones are
    // all 0.
    bool Agree(const Header& central, const Header& local, bool* uncertainTime);
    // Whether the entry `h` of the chosen directory is sound by itself; adds the span of its
    // local record.
    bool IsSound(const Header& h, const Directory& dir, std::vector<std::pair<std::uint64_t, std::uint64_t>>* spans);

    const ArchiveFile& file;
    LocalHeaders locals;
    DosClock clock;
};

}  // namespace zipextract
