/*
 * Helpers every writer of the script uses, so all pieces share one code page, one number spelling
 * and one string rule.
 */
#include "library/GdlText.hpp"

#include "GSRoot/GSException.hpp"

namespace pemtrix::library::gdl {

GSErrCode WriteText(GS::OChannel* channel, const GS::UniString& text)
{
    const GS::UniString::CStr bytes = text.ToCStr(CC_Default);
    return channel->Write(bytes.Get(), static_cast<USize>(bytes.GetLength()));
}

GS::UniString FormatDouble(double value)
{
    return GS::UniString(std::to_string(value));
}

void RequireStringContent(const GS::UniString& value, GS::UniChar delimiter, const GS::UniString& what)
{
    // Each UTF-16 unit is compared, so an empty value always passes.
    for (GS::UniChar c : value.Units()) {
        if (c == delimiter || c == u'\r' || c == u'\n' || c == u'\0') {
            throw GS::GeneralException(what + " cannot be written as a GDL string: it holds a delimiter, a line break or a NUL");
        }
    }
}

}  // namespace pemtrix::library::gdl
