// The render parameters of one texture's surface and the material half of its library part's
// master script: the colour arrays, the "Texture1" texture, the type 20 material with its
// ADDITIONAL_DATA list, the file dependence lines and the closing NUL.
#pragma once

#include "GSRoot/OChannel.hpp"
#include "GSRoot/Optional.hpp"
#include "GSRoot/UniString.hpp"
#include "library/C4DItem.hpp"
#include "library/ColorMatrix.hpp"

namespace pemtrix::library::models {

class C4DTexture {
public:
    // Every parameter at its default, material "KRV2", colour 100/100/100, no fill.
    C4DTexture();

    // Writes the material text. Before writing anything it checks that the material name, the
    // fill name and every text parameter can stand inside their GDL quotes, and throws
    // GS::GeneralException (nothing written) when one cannot. Then it writes piece by piece,
    // stops at the first failed write and returns its status; 0 when every write succeeded.
    // Writing leaves the set unchanged.
    GSErrCode WriteToStream(GS::OChannel* channel) const;

    // One piece of text as the whole of its default-code-page conversion, without a NUL;
    // returns the write's status.
    GSErrCode WriteString(const GS::UniString& text, GS::OChannel* channel) const;

    GS::Optional<GS::UniString> fillName;
    GS::UniString materialName;
    GS::Optional<int> red;
    GS::Optional<int> green;
    GS::Optional<int> blue;

#define C4D_PARAM(type, NAME, def) C4DItem<type> NAME{#NAME, def};
#define C4D_INDEXED(type, NAME, idx, def) C4DItem<type> NAME##_##idx{#NAME, idx, def};
#define C4D_IMAGE(NAME, idx, def) C4D_INDEXED(GS::UniString, NAME, idx, def)
#include "library/C4DParameters.inc"
#undef C4D_IMAGE
#undef C4D_INDEXED
#undef C4D_PARAM

    // Calls f with each parameter in list order.
    template <typename F>
    void ForEachParameter(F&& f) const
    {
#define C4D_PARAM(type, NAME, def) f(NAME);
#define C4D_INDEXED(type, NAME, idx, def) f(NAME##_##idx);
#define C4D_IMAGE(NAME, idx, def) C4D_INDEXED(GS::UniString, NAME, idx, def)
#include "library/C4DParameters.inc"
#undef C4D_IMAGE
#undef C4D_INDEXED
#undef C4D_PARAM
    }

private:
    void CheckTexts() const;
};

}  // namespace pemtrix::library::models
