// GS::Guid: a 128-bit identifier with its text form: 32 hexadecimal digits in groups of
// 8-4-4-4-12, written in capitals. Reading accepts either case, with or without braces;
// any other text gives the null GUID.
#pragma once

#include <array>
#include <cstdint>

#include "GSRoot/UniString.hpp"

namespace GS {

class Guid {
public:
    Guid() : bytes{} {}
    explicit Guid(const std::array<std::uint8_t, 16>& b) : bytes(b) {}
    explicit Guid(const UniString& text);
    explicit Guid(const char* text) : Guid(UniString(text)) {}

    static Guid Generate();  // a random (version 4) GUID

    UniString ToUniString() const;
    bool IsNull() const;
    const std::array<std::uint8_t, 16>& Bytes() const { return bytes; }

    bool operator==(const Guid& o) const { return bytes == o.bytes; }
    bool operator!=(const Guid& o) const { return bytes != o.bytes; }
    bool operator<(const Guid& o) const { return bytes < o.bytes; }

private:
    std::array<std::uint8_t, 16> bytes;
};

inline const Guid NULLGuid{};

}  // namespace GS
