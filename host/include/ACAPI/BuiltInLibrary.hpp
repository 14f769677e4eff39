// The host's built-in library parts, known by number, and the unique-id text of a library part.
#pragma once

#include "GSRoot/GSRoot.hpp"

namespace BL {

// A library part's unique id: its main GUID and its revision GUID.
struct LibPartUnID {
    GS::Guid mainGuid;
    GS::Guid revGuid;

    // "{MAIN}-{REVISION}", both GUIDs in the host's GUID text.
    GS::UniString ToUniString() const;
    // Reads that text (either case); false for anything else.
    static bool Parse(const GS::UniString& text, LibPartUnID* result);
};

class BuiltInLibraryMainGuidContainer {
public:
    static const BuiltInLibraryMainGuidContainer& GetInstance();

    // The main GUID of built-in part `builtInId`; throws GS::GeneralException for a number the
    // host does not know.
    GS::Guid GetMainGuid(Int32 builtInId) const;
    // Its unique id with the null GUID as revision.
    LibPartUnID GetUnIDWithNullRevGuid(Int32 builtInId) const;

private:
    BuiltInLibraryMainGuidContainer() = default;
};

}  // namespace BL
