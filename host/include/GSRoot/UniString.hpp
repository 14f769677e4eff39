// GS::UniString: the host's Unicode text, held as UTF-16 code units. Lengths, positions and
// cutting count UTF-16 units. Conversions to and from bytes take a character code; the
// default code page of this stand-in is UTF-8.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "GSRoot/Array.hpp"
#include "GSRoot/Definitions.hpp"

namespace GS {

class UniString {
public:
    enum CaseComparison { CaseSensitive, CaseInsensitive };
    enum SplitMode { KeepEmptyParts, SkipEmptyParts };

    // The bytes of a conversion; Get() is NUL-terminated, GetLength() counts bytes without it.
    class CStr {
    public:
        explicit CStr(std::string b) : bytes(std::move(b)) {}
        const char* Get() const { return bytes.c_str(); }
        std::size_t GetLength() const { return bytes.size(); }
        const std::string& Str() const { return bytes; }
    private:
        std::string bytes;
    };

    UniString() = default;
    UniString(const char* text, GSCharCode code = CC_Default);
    UniString(const char* bytes, std::size_t length, GSCharCode code);
    UniString(const std::string& text, GSCharCode code = CC_Default) : UniString(text.data(), text.size(), code) {}
    UniString(const char16_t* text);
    explicit UniString(std::u16string units) : units(std::move(units)) {}

    static UniString FromUtf8(const std::string& bytes) { return UniString(bytes.data(), bytes.size(), CC_UTF8); }

    USize GetLength() const { return static_cast<USize>(units.size()); }
    bool IsEmpty() const { return units.empty(); }
    void Clear() { units.clear(); }
    UniChar operator[](UIndex i) const { return units.at(i); }
    const std::u16string& Units() const { return units; }

    // Whole-text conversion into bytes. Characters that the code cannot hold become '?'.
    // The result is a C string: a U+0000 in the text may end it, the bytes of what follows
    // being lost (the stand-in keeps them unless hostsim::SetCStrStopsAtNul says otherwise).
    // The add-on relies on neither: text that may hold U+0000 is converted piece by piece.
    CStr ToCStr(GSCharCode code = CC_Default) const;
    std::string ToUtf8() const { return ToCStr(CC_UTF8).Str(); }

    UniString GetSubstring(UIndex from, USize length) const;
    UniString GetPrefix(USize length) const { return GetSubstring(0, length); }
    UniString GetSuffix(USize length) const;
    UIndex FindFirst(const UniString& what, UIndex from = 0) const;  // MaxUIndex when absent
    UIndex FindLast(const UniString& what) const;
    UIndex FindFirst(UniChar c, UIndex from = 0) const;
    UIndex FindLast(UniChar c) const;
    bool Contains(const UniString& what) const { return FindFirst(what) != MaxUIndex; }
    bool BeginsWith(const UniString& what) const;
    bool EndsWith(const UniString& what) const;

    UniString& Append(const UniString& other) { units += other.units; return *this; }
    UniString& Append(UniChar c) { units += c; return *this; }
    UniString& operator+=(const UniString& other) { return Append(other); }
    UniString& operator+=(const char* other) { return Append(UniString(other)); }
    UniString& operator+=(UniChar c) { return Append(c); }
    void Insert(UIndex at, const UniString& what);
    void Delete(UIndex at, USize count);
    USize ReplaceAll(const UniString& what, const UniString& with);
    void Trim();  // removes white space at both ends
    UniString& ToLowerCase();
    UniString& ToUpperCase();

    CompareResult Compare(const UniString& other, CaseComparison mode = CaseSensitive) const;
    bool IsEqual(const UniString& other, CaseComparison mode = CaseSensitive) const {
        return Compare(other, mode) == CompareResult::Equal;
    }

    // Splits at each occurrence of one of the separator characters.
    USize Split(const UniString& separators, SplitMode mode, Array<UniString>* parts) const;

    bool operator==(const UniString& o) const { return units == o.units; }
    bool operator!=(const UniString& o) const { return units != o.units; }
    bool operator<(const UniString& o) const { return units < o.units; }
    bool operator==(const char* o) const { return *this == UniString(o); }
    bool operator!=(const char* o) const { return !(*this == o); }

private:
    std::u16string units;
};

inline UniString operator+(const UniString& a, const UniString& b) { UniString r(a); r.Append(b); return r; }
inline UniString operator+(const UniString& a, const char* b) { return a + UniString(b); }
inline UniString operator+(const char* a, const UniString& b) { return UniString(a) + b; }

// Lower-case form of one UTF-16 unit: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic.
UniChar ToLowerUnit(UniChar c);
UniChar ToUpperUnit(UniChar c);

// Byte conversions shared by the host: UTF-8 <-> UTF-16. Malformed UTF-8 gives U+FFFD.
std::u16string Utf8ToUtf16(const char* bytes, std::size_t length);
std::string Utf16ToUtf8(std::u16string_view units);

}  // namespace GS

template <>
struct std::hash<GS::UniString> {
    std::size_t operator()(const GS::UniString& s) const noexcept { return std::hash<std::u16string>()(s.Units()); }
};
