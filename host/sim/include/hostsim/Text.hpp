// The stand-in host's text conversion: whether GS::UniString::ToCStr keeps a U+0000 of the text
// as a 0 byte (the default) or ends its bytes there, as a host whose conversion gives a C string
// may do; and whether the default code page (CC_Default) is UTF-8 (the default) or Latin-1, as a
// host whose system code page is not UTF-8 has it. Tests switch them to show that the add-on
// loses no text and judges texts alike either way.
#pragma once

namespace hostsim {

void SetDefaultCodePageLatin1(bool latin1);
bool DefaultCodePageLatin1();

void SetCStrStopsAtNul(bool stops);
bool CStrStopsAtNul();

// Turns one of the switches above on or off for a scope and back off after it.
template <void (*Set)(bool)>
class SwitchScope {
public:
    explicit SwitchScope(bool on) { Set(on); }
    ~SwitchScope() { Set(false); }
    SwitchScope(const SwitchScope&) = delete;
    SwitchScope& operator=(const SwitchScope&) = delete;
};

using DefaultCodePageScope = SwitchScope<SetDefaultCodePageLatin1>;
using CStrStopsAtNulScope = SwitchScope<SetCStrStopsAtNul>;

}  // namespace hostsim
