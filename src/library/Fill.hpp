// The vector fill of a texture: its hatch lines and name, written as the GDL DEFINE FILL
// statement that opens the texture library part's master script.
#pragma once

#include "GSRoot/Array.hpp"
#include "GSRoot/OChannel.hpp"
#include "GSRoot/UniString.hpp"
#include "library/Lineconfig.hpp"

namespace pemtrix::library::models {

class Fill {
public:
    // Splits the hatch text at line feeds, leaving out empty pieces (so a text ending in a line
    // feed reads like one without it). The first three pieces and the last are not hatch lines;
    // every piece between them is read by Lineconfig::LoadFromLine, whose exceptions pass
    // through. Four pieces or fewer give a fill without lines.
    Fill(const GS::UniString& hatchText, const GS::UniString& name);

    // Writes the statement, its line ends bare LFs; without lines the count ends its line with
    // no comma, so the statement cannot run on into what follows it. The name and every line text are checked
    // and made before anything is written: a name that cannot stand in double quotes throws
    // GS::GeneralException, a line that cannot be written throws std::invalid_argument. Then the
    // writing stops at the first failed write and returns its status; 0 when all succeeded.
    GSErrCode WriteToStream(GS::OChannel* channel) const;

    // One piece of text as the whole of its default-code-page conversion, without a NUL;
    // returns the write's status.
    GSErrCode WriteString(const GS::UniString& text, GS::OChannel* channel) const;

    GS::Array<korvelin::models::Lineconfig> lines;
    GS::UniString name;
};

}  // namespace pemtrix::library::models
