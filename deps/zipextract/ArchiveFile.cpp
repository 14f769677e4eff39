/*
 * ArchiveFile reads a file opened read-only, fixing its size at opening. Read returns all the
 * requested bytes or fails, and counts each call and the bytes that arrived. ReadUpTo reads with
 * pread, retries reads interrupted by a signal and stops early where the file ends. Cursor::Take
 * hands out the next bytes through one buffer, refilling it only when a request passes its end.
 */
#include "zipextract/ArchiveFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zipextract {

ArchiveFile::ArchiveFile(const char* path) : fd(::open(path, O_RDONLY | O_CLOEXEC))
{
    struct stat st;
    // If fstat fails, size stays 0, so Read refuses every nonzero length.
    if (fd >= 0 && ::fstat(fd, &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
}

ArchiveFile::~ArchiveFile()
{
    if (fd >= 0) ::close(fd);
}

bool ArchiveFile::Read(std::uint64_t offset, void* buffer, std::size_t length) const
{
    // Comparing length with size - offset, rather than offset + length with size, cannot overflow.
    if (fd < 0 || offset > size || length > size - offset) return false;
    // A short read still counts as a read.
    ++reads;
    const std::int64_t n = ReadUpTo(offset, buffer, length);
    if (n > 0) bytesRead += static_cast<std::uint64_t>(n);
    return n == static_cast<std::int64_t>(length);
}

std::int64_t ArchiveFile::ReadUpTo(std::uint64_t offset, void* buffer, std::size_t length) const
{
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (offset >= size) return 0;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size - offset));
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        // The file has shrunk since it was opened: what it holds is all there is.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

const unsigned char* Cursor::Take(std::size_t length)
{
    static const unsigned char kNothing = 0;
    if (length > limit - at) return nullptr;
    // A zero length gets a pointer to a static byte, so a caller can tell it from failure.
    if (length == 0) return &kNothing;
    if (at + length > start + buffer.size()) {
        // What is left of the buffer moves to its front; only what follows it is read.
        const auto kept = static_cast<std::size_t>(start + buffer.size() - at);
        buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(kept));
        // A refill reads at least 64 KiB, but never past the limit: with length 30 and 1,000 bytes
        // left, the buffer becomes 1,000 bytes.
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

}  // namespace zipextract
