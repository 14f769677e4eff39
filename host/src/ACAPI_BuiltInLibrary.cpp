#include "ACAPI/BuiltInLibrary.hpp"

namespace BL {

GS::UniString LibPartUnID::ToUniString() const
{
    return "{" + mainGuid.ToUniString() + "}-{" + revGuid.ToUniString() + "}";
}

bool LibPartUnID::Parse(const GS::UniString& text, LibPartUnID* result)
{
    // "{" 36 "}-{" 36 "}"
    if (text.GetLength() != 77 || text[0] != u'{' || text[37] != u'}' || text[38] != u'-' || text[39] != u'{' || text[76] != u'}')
        return false;
    const GS::UniString mainText = text.GetSubstring(1, 36);
    const GS::UniString revText = text.GetSubstring(40, 36);
    const GS::Guid main(mainText), rev(revText);
    // The GUID reader gives the null GUID for text it cannot read; only a written null is null.
    const GS::UniString nullText = GS::Guid().ToUniString();
    if ((main.IsNull() && !mainText.IsEqual(nullText, GS::UniString::CaseInsensitive)) ||
        (rev.IsNull() && !revText.IsEqual(nullText, GS::UniString::CaseInsensitive)))
        return false;
    if (result != nullptr) *result = LibPartUnID{main, rev};
    return true;
}

const BuiltInLibraryMainGuidContainer& BuiltInLibraryMainGuidContainer::GetInstance()
{
    static const BuiltInLibraryMainGuidContainer instance;
    return instance;
}

GS::Guid BuiltInLibraryMainGuidContainer::GetMainGuid(Int32 builtInId) const
{
    // The stand-in's built-in library knows one part: the parent of texture parts.
    if (builtInId == 186) return GS::Guid("6C1F0E52-93A4-4B7D-8E25-D04A7B39F1C6");
    throw GS::GeneralException("unknown built-in library part " + std::to_string(builtInId));
}

LibPartUnID BuiltInLibraryMainGuidContainer::GetUnIDWithNullRevGuid(Int32 builtInId) const
{
    return LibPartUnID{GetMainGuid(builtInId), GS::Guid()};
}

}  // namespace BL
