// The stand-in host's text conversion: whether GS::UniString::ToCStr keeps a U+0000 of the text
// as a 0 byte (the default) or ends its bytes there, as a host whose conversion gives a C string
// may do; and whether the default code page (CC_Default) is UTF-8 (the default) or Latin-1, as a
// host whose system code page is not UTF-8 has it. Tests switch them to show that the add-on
// loses no text and judges texts alike either way.
#pragma once

namespace hostsim {

void SetDefaultCodePageLatin1(bool latin1);
bool DefaultCodePageLatin1();

// Sets the default code page for one scope and restores UTF-8 after it.
class DefaultCodePageScope {
public:
    explicit DefaultCodePageScope(bool latin1) { SetDefaultCodePageLatin1(latin1); }
    ~DefaultCodePageScope() { SetDefaultCodePageLatin1(false); }
    DefaultCodePageScope(const DefaultCodePageScope&) = delete;
    DefaultCodePageScope& operator=(const DefaultCodePageScope&) = delete;
};

void SetCStrStopsAtNul(bool stops);
bool CStrStopsAtNul();

// Sets the conversion for one scope and restores the default after it.
class CStrStopsAtNulScope {
public:
    explicit CStrStopsAtNulScope(bool stops) { SetCStrStopsAtNul(stops); }
    ~CStrStopsAtNulScope() { SetCStrStopsAtNul(false); }
    CStrStopsAtNulScope(const CStrStopsAtNulScope&) = delete;
    CStrStopsAtNulScope& operator=(const CStrStopsAtNulScope&) = delete;
};

}  // namespace hostsim
