// What a page may have the system opener open. The opener also starts programs and opens local
// files and network shares, so only web and mail addresses pass, judged on the address's UTF-8
// form: the caller hands the opener only bytes that read back as the very characters judged.
#pragma once

#include <string_view>

namespace pemtrix::controllers {

// True for an absolute "http" or "https" address that names a host, and for a "mailto" address
// with something after the colon (the schemes in any letter case). The bytes must be well-formed
// UTF-8 without a control character (C0, DEL or C1; a NUL included). The host, the part between
// "//" and the first '/', '?' or '#' without user information and port, must hold at least one
// character and no space, line or paragraph separator, format character, default-ignorable code
// point (a Hangul filler, a variation selector, a joiner) or U+FFFD (which stands for a character
// the conversion could not carry): an opener may read an address whose host is blank or invisible
// as a local path, or show it as another host.
bool IsAddressForThePage(std::string_view address);

}  // namespace pemtrix::controllers
