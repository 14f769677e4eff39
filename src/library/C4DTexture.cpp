/*
 * Builds the material half of the master script from one C4DTexture. CheckTexts refuses unquotable
 * texts first; WriteToStream then writes colour arrays, texture, material, ADDITIONAL_DATA
 * entries, file dependences and a NUL. Every pass goes through ForEachParameter, so all passes see
 * one list order, and one shared status keeps the first failure.
 */
#include "library/C4DTexture.hpp"

#include <type_traits>

#include "library/GdlText.hpp"

namespace pemtrix::library::models {

namespace {

// Tells a generic lambda which kind of item it got; decay strips the const reference that an auto
// const& parameter carries.
template <typename Item, typename T>
constexpr bool kHolds = std::is_same_v<std::decay_t<Item>, C4DItem<T>>;

}  // namespace

C4DTexture::C4DTexture() : materialName("KRV2"), red(100), green(100), blue(100)
{
#define C4D_PARAM(type, NAME, def)
#define C4D_INDEXED(type, NAME, idx, def)
// Only image entries do anything here: they become link texts, quoted in backquotes and listed as
// file dependences; the other two kinds expand to nothing.
#define C4D_IMAGE(NAME, idx, def) NAME##_##idx.SetIsLink(true);
#include "library/C4DParameters.inc"
#undef C4D_IMAGE
#undef C4D_INDEXED
#undef C4D_PARAM
}

void C4DTexture::CheckTexts() const
{
    gdl::RequireStringContent(materialName, u'"', "The material name");
    if (fillName.HasValue()) gdl::RequireStringContent(fillName.Get(), u'`', "The fill name");
    // The texture definition quotes the image in backquotes whatever the item's own link flag.
    gdl::RequireStringContent(C4D_SHIMAGE_FILE_1.GetValue(), u'`', "The texture image");
    // Each parameter checks against its own delimiter, backquote for links and double quote
    // otherwise.
    ForEachParameter([](const auto& item) { item.CheckValue(); });
}

GSErrCode C4DTexture::WriteString(const GS::UniString& text, GS::OChannel* channel) const
{
    return gdl::WriteText(channel, text);
}

GSErrCode C4DTexture::WriteToStream(GS::OChannel* channel) const
{
    CheckTexts();
    // Components run 0 to 255 and are written as shares of 1: the default 100 gives 100/255,
    // written 0.392157.
    const GS::UniString colour = gdl::FormatDouble(red.Get() / 255.0) + "," + gdl::FormatDouble(green.Get() / 255.0) +
                                 "," + gdl::FormatDouble(blue.Get() / 255.0) + ",\r\n";

    GSErrCode status = NoError;
    // Once a write fails, later calls write nothing, so the status returned is the first
    // failure's.
    auto write = [&](const GS::UniString& text) {
        if (status == NoError) status = WriteString(text, channel);
    };

    // Colour arrays come first because their entries below refer to them only by name.
    ForEachParameter([&](const auto& item) {
        if constexpr (kHolds<decltype(item), ColorMatrix>) {
            if (status == NoError) status = item.WriteDefToStream(channel);
        }
    });

    write("define texture \"Texture1\" `");
    write(C4D_SHIMAGE_FILE_1.GetValue());
    write("`,        2.981,        3.024,  514,          0\r\n");

    write("define material\t\"");
    write(materialName);
    write("\" 20,\r\n");
    write(colour);
    write(" 0.7,  0.83,  0.08,     0,      0,     0,\r\n");
    write(" 0.992157,   0.968627,    0.94902,\r\n");
    write(" 0,          0,          0,\r\n");
    if (fillName.HasValue()) {
        write("0, ind(fill, `");
        write(fillName.Get());
        write("`),    -1,\r\n");
    } else {
        write("0, 0");
        write(",    -1,\r\n");
    }
    write("ind(texture, \"Texture1\")\t\tADDITIONAL_DATA\t");

    // Every parameter counts, valued or not, so only the last in list order is written without the
    // trailing comma.
    int count = 0;
    ForEachParameter([&](const auto&) { ++count; });
    int position = 0;
    ForEachParameter([&](const auto& item) {
        ++position;
        if (status == NoError) status = item.WriteToStream(channel, position == count);
    });
    write("\r\n");

    ForEachParameter([&](const auto& item) {
        if constexpr (kHolds<decltype(item), GS::UniString>) {
            if (item.isLink && item.HasValue()) {
                write("file_dependence `");
                write(item.GetValue());
                write("`\r\n");
            }
        }
    });

    // The host reads the script up to this NUL; it is one character, not a converted text.
    if (status == NoError) status = channel->Write('\0');
    return status;
}

}  // namespace pemtrix::library::models
