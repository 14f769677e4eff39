// The archive's bytes, read through one descriptor: by the check, front to back or at a place,
// each of its reads counted where it comes in, and by libzip through a source of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zipextract {

class ArchiveFile {
public:
    // Opens `path` for reading; the descriptor is not inherited by programs the process starts.
    explicit ArchiveFile(const char* path);
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    bool IsOpen() const { return fd >= 0; }
    // The size when it was opened; no read goes past it.
    std::uint64_t Size() const { return size; }
    // What the reads so far cost: the check's cost is counted here, where every byte comes in.
    std::uint64_t Reads() const { return reads; }
    std::uint64_t BytesRead() const { return bytesRead; }

    // All `length` bytes at `offset`, or false.
    bool Read(std::uint64_t offset, void* buffer, std::size_t length) const;
    // Up to `length` bytes at `offset`, fewer only where the file ends; -1 on an error, with
    // errno set. Not counted here: its caller counts what it hands on.
    std::int64_t ReadUpTo(std::uint64_t offset, void* buffer, std::size_t length) const;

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
    const unsigned char* Take(std::size_t length);
    bool AtEnd() const { return at == limit; }

private:
    const ArchiveFile& file;
    std::uint64_t at, start, limit;
    std::vector<unsigned char> buffer;
};

}  // namespace zipextract
