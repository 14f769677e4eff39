#include "library/Fill.hpp"

#include <string>

#include "library/GdlText.hpp"

namespace pemtrix::library::models {

namespace {

// The header of a hatch text takes three lines and its trailer one.
constexpr UIndex kHeaderPieces = 3;

}  // namespace

Fill::Fill(const GS::UniString& hatchText, const GS::UniString& name) : name(name)
{
    GS::Array<GS::UniString> pieces;
    hatchText.Split("\n", GS::UniString::SkipEmptyParts, &pieces);
    for (UIndex i = kHeaderPieces; i + 1 < pieces.GetSize(); ++i) {
        korvelin::models::Lineconfig line;
        line.LoadFromLine(pieces[i]);
        lines.Push(line);
    }
}

GSErrCode Fill::WriteString(const GS::UniString& text, GS::OChannel* channel) const
{
    return gdl::WriteText(channel, text);
}

GSErrCode Fill::WriteToStream(GS::OChannel* channel) const
{
    gdl::RequireStringContent(name, u'"', "The fill name");
    GS::Array<GS::UniString> items;
    for (const auto& line : lines) items.Push(line.GenerateFillItem());

    GSErrCode status = NoError;
    auto write = [&](const GS::UniString& text) {
        if (status == NoError) status = WriteString(text, channel);
    };
    write("DEFINE FILL \"");
    write(name);
    write("\" ");
    write("85, 255, 136, 255, 34, 255, 136, 255, \n");
    write("0.001, 0, ");
    write(GS::UniString(std::to_string(lines.GetSize())));
    // A line ending in a comma carries the statement on into the next; without line texts to
    // follow, the comma would pull the material's first statement into the fill.
    write(items.IsEmpty() ? "\n" : ", \n");
    for (UIndex i = 0; i < items.GetSize(); ++i) {
        if (i > 0) write(",\n");
        write(items[i]);
    }
    write("\n");
    write("\n");
    return status;
}

}  // namespace pemtrix::library::models
