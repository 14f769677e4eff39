// Host text as the byte text that a request, a command parameter or the system opener is given,
// with nothing of the text lost on the way.
#pragma once

#include <string>

#include "GSRoot/UniString.hpp"

namespace pemtrix::text {

// Every character of the text converted with `code` (an 8-bit code: the default code page, UTF-8
// or Latin-1), a U+0000 included as one 0 byte. The host's C-string conversion may end at the
// first U+0000, which would hand the next step only the part before it; here that part and the
// rest both arrive, so a check of the bytes sees all the text.
std::string WholeBytes(const GS::UniString& text, GSCharCode code = CC_Default);

}  // namespace pemtrix::text
