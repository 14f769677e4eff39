// The stand-in host's text conversion: whether GS::UniString::ToCStr keeps a U+0000 of the text
// as a 0 byte (the default) or ends its bytes there, as a host whose conversion gives a C string
// may do. Tests switch it to show that the add-on loses no text either way.
#pragma once

namespace hostsim {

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
