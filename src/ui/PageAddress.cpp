#include "ui/PageAddress.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace pemtrix::controllers {

namespace {

constexpr char32_t kMalformed = 0xFFFFFFFF;

// The character that starts at `*at`, moving `*at` past it; kMalformed, moving one byte, for bytes
// that are no UTF-8 character: a stray continuation byte, an unfinished sequence, an overlong form,
// a surrogate or a value past U+10FFFF.
char32_t NextCharacter(std::string_view text, std::size_t* at)
{
    const auto lead = static_cast<unsigned char>(text[*at]);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        ++*at;
        return lead;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07u;
    } else {
        ++*at;
        return kMalformed;
    }
    if (text.size() - *at < length) {
        ++*at;
        return kMalformed;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[*at + i]);
        if ((next & 0xC0u) != 0x80u) {
            ++*at;
            return kMalformed;
        }
        c = (c << 6) | (next & 0x3Fu);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        ++*at;
        return kMalformed;
    }
    *at += length;
    return c;
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

struct Range {
    char32_t first;
    char32_t last;
};

// Unicode's spaces (Zs), line and paragraph separators (Zl, Zp), controls (Cc) and format
// characters (Cf), as of Unicode 15.1, and U+FFFD; in order, none touching the next.
constexpr Range kNotInAHost[] = {
    {0x0000, 0x0020},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x1680, 0x1680},
    {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},
    {0x3000, 0x3000},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0xFFFD, 0xFFFD},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// Unicode's Default_Ignorable_Code_Point property (DerivedCoreProperties.txt), as of Unicode 15.1:
// what a renderer shows as nothing, letters among them (the Hangul fillers), the variation
// selectors, and the points the property reserves. A host of them looks blank, and the
// internationalised-name mapping drops several, so the opener may get no host at all. In order,
// none touching the next; it overlaps the list above, which costs nothing.
constexpr Range kDefaultIgnorable[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

template <std::size_t N>
constexpr bool InOrder(const Range (&ranges)[N])
{
    for (std::size_t i = 0; i < N; ++i) {
        if (ranges[i].first > ranges[i].last) return false;
        if (i > 0 && ranges[i - 1].last + 1 >= ranges[i].first) return false;
    }
    return true;
}
static_assert(InOrder(kNotInAHost) && InOrder(kDefaultIgnorable), "the lookup below needs the ranges in order");

template <std::size_t N>
bool InOneOf(const Range (&ranges)[N], char32_t c)
{
    const auto after = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                        [](char32_t value, const Range& range) { return value < range.first; });
    return after != std::begin(ranges) && c <= std::prev(after)->last;
}

bool MayBeInAHost(char32_t c)
{
    return c != kMalformed && !InOneOf(kNotInAHost, c) && !InOneOf(kDefaultIgnorable, c);
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = (text[i] >= 'A' && text[i] <= 'Z') ? char(text[i] - 'A' + 'a') : text[i];
        if (c != prefix[i]) return false;
    }
    return true;
}

// Whether the authority at the start of `rest` names a host: it ends at the first '/', '?' or '#';
// user information before its last '@' and a port after the host are no part of the host.
// "https:// /Applications/x.app", "https://:443/" and "https://@/" name none, and the opener
// could read what follows as a local path.
bool NamesAHost(std::string_view rest)
{
    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    const std::size_t at = host.rfind('@');
    if (at != std::string_view::npos) host.remove_prefix(at + 1);
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        host = host.substr(0, close + 1);  // an IP literal: the port follows its bracket
    } else {
        host = host.substr(0, host.find(':'));
    }
    if (host.empty() || host == "[]") return false;
    for (std::size_t i = 0; i < host.size();) {
        if (!MayBeInAHost(NextCharacter(host, &i))) return false;
    }
    return true;
}

}  // namespace

bool IsAddressForThePage(std::string_view address)
{
    for (std::size_t at = 0; at < address.size();) {
        const char32_t c = NextCharacter(address, &at);
        if (c == kMalformed || IsControl(c)) return false;
    }
    if (StartsWithIgnoringCase(address, "https://")) return NamesAHost(address.substr(8));
    if (StartsWithIgnoringCase(address, "http://")) return NamesAHost(address.substr(7));
    if (StartsWithIgnoringCase(address, "mailto:")) return address.size() > 7;
    return false;
}

}  // namespace pemtrix::controllers
