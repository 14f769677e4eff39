/*
 * Parses, generates and formats 16-byte GUIDs held in a byte array. Text is read as 8-4-4-4-12 hex
 * groups, case-insensitively and optionally in braces, and is written in upper case without
 * braces. Generated values are random version-4 GUIDs.
 */
#include "GSRoot/Guid.hpp"

#include <random>

namespace GS {

namespace {

int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

Guid::Guid(const UniString& text) : bytes{}
{
    std::u16string t = text.Units();
    // Braces are stripped only when both are present on a 38-unit text. Any other length, a
    // misplaced hyphen or a non-hex digit leaves every byte at zero.
    if (t.size() == 38 && t.front() == u'{' && t.back() == u'}') t = t.substr(1, 36);
    if (t.size() != 36) return;
    std::array<std::uint8_t, 16> parsed{};
    int nibble = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (t[i] != u'-') return;
            continue;
        }
        int v = HexValue(t[i]);
        if (v < 0) return;
        // Even nibbles fill the high half of a byte, so "A1" at the start gives byte 0 = 0xA1.
        parsed[nibble / 2] = static_cast<std::uint8_t>(parsed[nibble / 2] | (nibble % 2 == 0 ? v << 4 : v));
        ++nibble;
    }
    bytes = parsed;
}

Guid Guid::Generate()
{
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::array<std::uint8_t, 16> b{};
    for (auto& x : b) x = static_cast<std::uint8_t>(engine());
    // Sets the version-4 and variant bits that RFC 4122 prescribes for random UUIDs.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    return Guid(b);
}

UniString Guid::ToUniString() const
{
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0F];
    }
    return UniString(out.c_str(), CC_UTF8);
}

bool Guid::IsNull() const
{
    for (auto b : bytes) if (b != 0) return false;
    return true;
}

}  // namespace GS
