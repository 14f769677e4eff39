/*
 * Holds one colour as three doubles and writes it as a GDL array definition and as a reference by
 * name; both use GetName, so they always agree.
 */
#include "library/ColorMatrix.hpp"

#include <string>

#include "library/GdlText.hpp"

namespace pemtrix::library::models {

namespace {

constexpr int kComponentLength = 15;

}  // namespace

ColorMatrix::ColorMatrix(const GS::UniString& name, double red, double green, double blue)
    : name(name), red(red), green(green), blue(blue)
{
}

GS::UniString ColorMatrix::GetName() const
{
    if (!index.HasValue()) return name;
    return name + "_" + GS::UniString(std::to_string(index.Get()));
}

GS::UniString ColorMatrix::WriteDefintionAsString() const
{
    const GS::UniString n = GetName();
    // Example: name C with index 2 and red 0.5 gives the line C_2[1] = 0.500000.
    return "DIM " + n + "[3]\n" +
           n + "[1] = " + formatValue(red, kComponentLength) + "\r\n" +
           n + "[2] = " + formatValue(green, kComponentLength) + "\r\n" +
           n + "[3] = " + formatValue(blue, kComponentLength) + "\r\n";
}

GSErrCode ColorMatrix::WriteDefinitionToStream(GS::OChannel* channel) const
{
    return gdl::WriteText(channel, WriteDefintionAsString());
}

GSErrCode ColorMatrix::WriteToStream(GS::OChannel* channel) const
{
    return gdl::WriteText(channel, GetName());
}

GS::UniString ColorMatrix::formatValue(double value, int maxLength) const
{
    GS::UniString text = gdl::FormatDouble(value);
    // A negative maxLength turns the cut off; 123456789.0, 16 characters as 123456789.000000, is
    // cut to 123456789.00000.
    if (maxLength >= 0 && text.GetLength() > static_cast<USize>(maxLength)) return text.GetPrefix(static_cast<USize>(maxLength));
    return text;
}

}  // namespace pemtrix::library::models
