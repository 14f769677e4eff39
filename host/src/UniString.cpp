/*
 * Holds text as UTF-16 code units and converts to and from byte strings in Latin-1, little-endian
 * UTF-16 or UTF-8, with CC_Default resolved at each call from the host simulation's setting.
 * Malformed UTF-8 input and lone surrogates become U+FFFD instead of failing. Searching, slicing,
 * editing, trimming and comparing work directly on code units, and positions past the end are
 * clamped or give an empty or not-found result rather than throwing. Case mapping goes one unit at
 * a time over ASCII, Latin-1, Latin Extended-A, basic Greek and Cyrillic, and Compare's
 * case-insensitive mode folds both sides through the lowercase mapping.
 */
#include "GSRoot/UniString.hpp"

#include <algorithm>
#include <memory>

#include "hostsim/Text.hpp"

namespace GS {

namespace {

// Written once for each byte that does not start a well-formed sequence and for each lone
// surrogate.
constexpr char16_t kReplacement = 0xFFFD;

// The code page that CC_Default stands for now.
GSCharCode Resolved(GSCharCode code)
{
    if (code != CC_Default) return code;
    // Read on every call, so a change of the simulated setting applies to the next conversion.
    return hostsim::DefaultCodePageLatin1() ? CC_Latin1 : CC_UTF8;
}

// The ASCII whitespace set plus U+00A0; Trim strips only these.
bool IsWhite(UniChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0xA0; }

}  // namespace

// Both conversions write through a pointer into a buffer with room for the longest result, left
// unfilled, and make the string from it in one copy, rather than appending unit by unit: relay
// messages of 16 MiB come through here, and in the unoptimised and sanitizer builds every call of
// an append, or of a fill unit by unit, costs more than the conversion itself.

std::u16string Utf8ToUtf16(const char* bytes, std::size_t length)
{
    const std::unique_ptr<char16_t[]> buffer(new char16_t[length]);  // never more units than bytes
    char16_t* w = buffer.get();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t i = 0;
    while (i < length) {
        unsigned char b = p[i];
        char32_t cp;
        std::size_t need;
        // ASCII maps unit for unit; lead bytes 110x, 1110 and 11110 expect one to three
        // continuation bytes; any other byte, a stray 10xxxxxx or F8-FF, becomes one U+FFFD.
        if (b < 0x80) { *w++ = static_cast<char16_t>(b); ++i; continue; }
        else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; need = 1; }
        else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; need = 2; }
        else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; need = 3; }
        else { *w++ = kReplacement; ++i; continue; }
        bool ok = true;
        for (std::size_t k = 1; k <= need; ++k) {
            // A sequence cut off by the end or broken by a non-continuation byte fails; only the
            // lead byte is consumed, so the breaking byte is read again as a new start, and E2 82
            // at the end gives two U+FFFD.
            if (i + k >= length || (p[i + k] & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are malformed.
        static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // kMin[need] is the smallest code point that needs need+1 bytes: C0 80 decodes to 0, below
        // 0x80, and is rejected, and ED A0 80 gives the surrogate U+D800.
        if (!ok || cp < kMin[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            *w++ = kReplacement;
            ++i;
            continue;
        }
        // The whole sequence is consumed only once it has passed every check.
        i += need + 1;
        if (cp >= 0x10000) {
            // Above U+FFFF the value becomes a pair: U+1F600 less 0x10000 is 0xF600, giving 0xD83D
            // and 0xDE00.
            cp -= 0x10000;
            *w++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *w++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *w++ = static_cast<char16_t>(cp);
        }
    }
    // Only the units actually written are copied out of the buffer.
    return std::u16string(buffer.get(), static_cast<std::size_t>(w - buffer.get()));
}

std::string Utf16ToUtf8(std::u16string_view units)
{
    const std::unique_ptr<char[]> buffer(new char[3 * units.size()]);  // at most three bytes a unit (four for a pair)
    char* w = buffer.get();
    const char16_t* u = units.data();
    const std::size_t n = units.size();
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = u[i];
        // A high surrogate followed by a low one joins into one code point and consumes both
        // units: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600, written as F0 9F 98 80.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;  // a lone surrogate has no UTF-8 form
        }
        if (cp < 0x80) {
            *w++ = static_cast<char>(cp);
        } else if (cp < 0x800) {
            *w++ = static_cast<char>(0xC0 | (cp >> 6));
            *w++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *w++ = static_cast<char>(0xE0 | (cp >> 12));
            *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *w++ = static_cast<char>(0xF0 | (cp >> 18));
            *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return std::string(buffer.get(), static_cast<std::size_t>(w - buffer.get()));
}

UniString::UniString(const char* text, GSCharCode code)
{
    // The length is measured up to the first NUL byte, and the counted constructor does the
    // decoding.
    if (text != nullptr) *this = UniString(text, std::char_traits<char>::length(text), code);
}

UniString::UniString(const char* bytes, std::size_t length, GSCharCode code)
{
    if (bytes == nullptr) return;
    code = Resolved(code);
    if (code == CC_Latin1) {
        // Each byte becomes the code point of the same value.
        for (std::size_t i = 0; i < length; ++i) units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
    } else if (code == CC_UTF16) {
        // Bytes are read in little-endian pairs; an odd final byte is dropped.
        for (std::size_t i = 0; i + 1 < length; i += 2)
            units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    } else {
        // Any code other than Latin-1 and UTF-16 is decoded as UTF-8.
        units = Utf8ToUtf16(bytes, length);
    }
}

UniString::UniString(const char16_t* text)
{
    // Units are copied up to the first zero unit.
    if (text != nullptr) units = text;
}

UniString::CStr UniString::ToCStr(GSCharCode code) const
{
    std::u16string_view text = units;
    // With the simulation's setting on, the output ends at the first zero unit; otherwise zero
    // units are converted and kept.
    if (hostsim::CStrStopsAtNul()) text = text.substr(0, text.find(u'\0'));
    code = Resolved(code);
    if (code == CC_Latin1) {
        std::string out;
        // A unit above U+00FF has no Latin-1 byte and becomes '?', so U+20AC gives '?'.
        for (char16_t c : text) out += c < 0x100 ? static_cast<char>(c) : '?';
        return CStr(out);
    }
    if (code == CC_UTF16) {
        std::string out;
        // Low byte first, the order in which the constructor reads CC_UTF16.
        for (char16_t c : text) { out += static_cast<char>(c & 0xFF); out += static_cast<char>(c >> 8); }
        return CStr(out);
    }
    return CStr(Utf16ToUtf8(text));
}

UniString UniString::GetSubstring(UIndex from, USize length) const
{
    // A start at or past the end gives an empty string; a length running past the end is cut to
    // what remains.
    if (from >= units.size()) return UniString();
    return UniString(units.substr(from, length));
}

UniString UniString::GetSuffix(USize length) const
{
    // Asking for at least the whole length returns a copy of the whole string.
    if (length >= units.size()) return *this;
    return UniString(units.substr(units.size() - length));
}

UIndex UniString::FindFirst(const UniString& what, UIndex from) const
{
    auto pos = units.find(what.units, from);
    // Not found maps to MaxUIndex; an empty pattern is found at `from` whenever `from` is within
    // the size.
    return pos == std::u16string::npos ? MaxUIndex : static_cast<UIndex>(pos);
}

UIndex UniString::FindLast(const UniString& what) const
{
    auto pos = units.rfind(what.units);
    return pos == std::u16string::npos ? MaxUIndex : static_cast<UIndex>(pos);
}

UIndex UniString::FindFirst(UniChar c, UIndex from) const
{
    auto pos = units.find(c, from);
    return pos == std::u16string::npos ? MaxUIndex : static_cast<UIndex>(pos);
}

UIndex UniString::FindLast(UniChar c) const
{
    auto pos = units.rfind(c);
    return pos == std::u16string::npos ? MaxUIndex : static_cast<UIndex>(pos);
}

bool UniString::BeginsWith(const UniString& what) const
{
    // An empty prefix always matches.
    return units.size() >= what.units.size() && units.compare(0, what.units.size(), what.units) == 0;
}

bool UniString::EndsWith(const UniString& what) const
{
    return units.size() >= what.units.size() &&
           units.compare(units.size() - what.units.size(), what.units.size(), what.units) == 0;
}

void UniString::Insert(UIndex at, const UniString& what)
{
    // A position past the end appends.
    units.insert(std::min<std::size_t>(at, units.size()), what.units);
}

void UniString::Delete(UIndex at, USize count)
{
    // A start past the end does nothing; a count running past the end erases up to the end.
    if (at < units.size()) units.erase(at, count);
}

USize UniString::ReplaceAll(const UniString& what, const UniString& with)
{
    // An empty pattern would match at every position without moving on, so it replaces nothing and
    // returns 0.
    if (what.units.empty()) return 0;
    USize n = 0;
    std::size_t pos = 0;
    while ((pos = units.find(what.units, pos)) != std::u16string::npos) {
        units.replace(pos, what.units.size(), with.units);
        // Searching resumes after the inserted text, so a replacement that contains the pattern is
        // not matched again: "a" to "aa" in "aa" gives "aaaa" and returns 2.
        pos += with.units.size();
        ++n;
    }
    return n;
}

void UniString::Trim()
{
    std::size_t b = 0, e = units.size();
    while (b < e && IsWhite(units[b])) ++b;
    while (e > b && IsWhite(units[e - 1])) --e;
    // All-whitespace input leaves b equal to e, and so an empty string.
    units = units.substr(b, e - b);
}

UniString& UniString::ToLowerCase()
{
    // Each unit is mapped on its own, so a surrogate pair is left as it is.
    for (auto& c : units) c = ToLowerUnit(c);
    return *this;
}

UniString& UniString::ToUpperCase()
{
    for (auto& c : units) c = ToUpperUnit(c);
    return *this;
}

UniChar ToLowerUnit(UniChar c)
{
    if (c >= u'A' && c <= u'Z') return c + 32;
    // Latin-1 capitals map by +32, skipping U+00D7, which is left unchanged.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    // The units U+0130, U+0131, U+0138, U+0149 and U+017F are left unchanged by both directions.
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        // Latin Extended-A pairs upper/lower as even/odd, except the block 0x139-0x148 and 0x179-0x17E.
        bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // In these two runs odd is upper: U+0139 gives U+013A.
        if (oddUpper) return (c % 2 == 1) ? c + 1 : c;
        // U+0178 is the one capital here whose lowercase, U+00FF, lies in Latin-1.
        if (c == 0x178) return 0xFF;
        // Elsewhere even is upper: U+0100 gives U+0101, and an odd unit stays as it is.
        return (c % 2 == 0) ? c + 1 : c;
    }
    // Greek capitals map by +32; U+03A2 is skipped, as U+03C2 is in ToUpperUnit.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    // This run sits 80 below its lowercase: U+0401 gives U+0451.
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

UniChar ToUpperUnit(UniChar c)
{
    if (c >= u'a' && c <= u'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    // The reverse of the U+0178 case, which lies outside the +32 rule.
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddUpper) return (c % 2 == 0) ? c - 1 : c;
        return (c % 2 == 1) ? c - 1 : c;
    }
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 32;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

CompareResult UniString::Compare(const UniString& other, CaseComparison mode) const
{
    const std::size_t n = std::min(units.size(), other.units.size());
    for (std::size_t i = 0; i < n; ++i) {
        UniChar a = units[i], b = other.units[i];
        // Both units are folded with ToLowerUnit, so order follows lowercase values: "B" against
        // "a" is Less case-sensitively (0x42 < 0x61) but Greater case-insensitively (0x62 > 0x61).
        if (mode == CaseInsensitive) { a = ToLowerUnit(a); b = ToLowerUnit(b); }
        if (a != b) return a < b ? CompareResult::Less : CompareResult::Greater;
    }
    // On a common prefix the shorter string is Less.
    if (units.size() == other.units.size()) return CompareResult::Equal;
    return units.size() < other.units.size() ? CompareResult::Less : CompareResult::Greater;
}

USize UniString::Split(const UniString& separators, SplitMode mode, Array<UniString>* parts) const
{
    USize added = 0;
    std::u16string current;
    auto flush = [&]() {
        // Parts are pushed after whatever `parts` already holds, and only these are counted: with
        // "," the text "a,,b" adds two parts, or three with KeepEmptyParts, and an empty text adds
        // one empty part only in that mode.
        if (!current.empty() || mode == KeepEmptyParts) { parts->Push(UniString(current)); ++added; }
        current.clear();
    };
    for (char16_t c : units) {
        // Each unit of `separators` splits on its own; the string is not one multi-unit separator.
        if (separators.units.find(c) != std::u16string::npos) flush();
        else current += c;
    }
    flush();
    return added;
}

}  // namespace GS
