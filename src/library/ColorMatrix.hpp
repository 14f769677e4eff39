// A colour of the render parameters, held as a named GDL array of three doubles: the material
// text defines the array once and its parameter entry refers to it by name.
#pragma once

#include "GSRoot/OChannel.hpp"
#include "GSRoot/Optional.hpp"
#include "GSRoot/UniString.hpp"

namespace pemtrix::library::models {

class ColorMatrix {
public:
    ColorMatrix(const GS::UniString& name, double red, double green, double blue);

    // `name`, or `name` + "_" + index when an index is set.
    GS::UniString GetName() const;

    // "DIM N[3]" ended by a bare LF, then the three element assignments ended by CR LF, the
    // components in six-decimal form cut to 15 characters.
    GS::UniString WriteDefintionAsString() const;

    // Both write the whole default-code-page conversion of their text and return the status
    // of the write (0 when it succeeded).
    GSErrCode WriteDefinitionToStream(GS::OChannel* channel) const;
    GSErrCode WriteToStream(GS::OChannel* channel) const;

    // The six-decimal text of the value, cut to its first maxLength characters when longer.
    GS::UniString formatValue(double value, int maxLength) const;

    GS::UniString name;
    double red;
    double green;
    double blue;
    GS::Optional<int> index;
};

}  // namespace pemtrix::library::models
