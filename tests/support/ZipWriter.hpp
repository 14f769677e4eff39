// Writes zip archives byte by byte (entries stored, not compressed), so tests can make any
// archive a hostile server might send: odd names, duplicates, links.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

// Keeps entries in order and lays out the archive only in Bytes, so one writer can be written more
// than once.
class ZipWriter {
public:
    // A file entry; `unixMode` goes into the external attributes (0120777 makes a link whose
    // target is the content).
    void Add(const std::string& name, const std::string& content, std::uint32_t unixMode = 0100644)
    {
        entries.push_back({name, content, unixMode});
    }
    // Mode 040755 marks a directory; with empty content its sizes are 0.
    void AddFolder(const std::string& name) { entries.push_back({name, "", 040755}); }

    std::string Bytes() const
    {
        std::string out, central;
        for (const auto& e : entries) {
            // Offset of this entry's local header: 30 bytes plus name plus content each, so "a"
            // holding "xy" puts the next at 33.
            const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
            const std::uint32_t crc = Crc32(e.content);
            const auto size = static_cast<std::uint32_t>(e.content.size());
            // Local header with method 0 (stored), so both sizes are equal; time and date are
            // fixed.
            out += U32(0x04034b50) + U16(20) + U16(0) + U16(0) + U16(0) + U16(0x21) + U32(crc) + U32(size) + U32(size) +
                   U16(static_cast<std::uint16_t>(e.name.size())) + U16(0) + e.name + e.content;
            // Made-by 0x0314 has upper byte 3 (Unix), so readers take unixMode from the high half
            // of the external attributes.
            central += U32(0x02014b50) + U16(0x0314) + U16(20) + U16(0) + U16(0) + U16(0) + U16(0x21) + U32(crc) + U32(size) +
                       U32(size) + U16(static_cast<std::uint16_t>(e.name.size())) + U16(0) + U16(0) + U16(0) + U16(0) +
                       U32(e.unixMode << 16) + U32(offset) + e.name;
        }
        const auto count = static_cast<std::uint16_t>(entries.size());
        // The central directory starts at out.size(), right after the last entry.
        const std::string end = U32(0x06054b50) + U16(0) + U16(0) + U16(count) + U16(count) +
                                U32(static_cast<std::uint32_t>(central.size())) + U32(static_cast<std::uint32_t>(out.size())) + U16(0);
        return out + central + end;
    }

    void WriteTo(const std::string& path) const { std::ofstream(path, std::ios::binary) << Bytes(); }

private:
    struct Entry {
        std::string name, content;
        std::uint32_t unixMode;
    };

    // Little-endian: U16(0x0314) gives 0x14 then 0x03.
    static std::string U16(std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
    static std::string U32(std::uint32_t v) { return U16(static_cast<std::uint16_t>(v & 0xFFFF)) + U16(static_cast<std::uint16_t>(v >> 16)); }
    static std::uint32_t Crc32(const std::string& data)
    {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char c : data) {
            crc ^= c;
            // Reflected CRC-32; 0u - (crc & 1u) is all ones or zero, masking the polynomial
            // without a branch.
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    }

    std::vector<Entry> entries;
};

}  // namespace testsupport
