// One render parameter of a surface: a named, optionally indexed value that the material text
// writes as one entry of its ADDITIONAL_DATA list. T is int, double, GS::UniString (a text) or
// ColorMatrix (a colour, written as the name of its array).
#pragma once

#include <string>
#include <type_traits>

#include "GSRoot/OChannel.hpp"
#include "GSRoot/Optional.hpp"
#include "GSRoot/UniString.hpp"
#include "library/ColorMatrix.hpp"
#include "library/GdlText.hpp"

namespace pemtrix::library::models {

template <typename T>
class C4DItem {
    static_assert(std::is_same_v<T, int> || std::is_same_v<T, double> || std::is_same_v<T, GS::UniString> ||
                      std::is_same_v<T, ColorMatrix>,
                  "a render parameter holds an int, a double, a text or a colour");

public:
    C4DItem(const GS::UniString& name, const T& value) : value(value), name(name) {}
    C4DItem(const GS::UniString& name, int index, const T& value) : index(index), value(value), name(name) {}

    void SetValue(const T& newValue) { value = newValue; }
    bool HasValue() const { return value.HasValue(); }
    // Requires a value.
    T GetValue() const { return value.Get(); }

    // A linked text names an image file and is written in backquotes instead of double quotes.
    void SetIsLink(bool link)
    {
        static_assert(std::is_same_v<T, GS::UniString>, "only a text parameter can be a link");
        isLink = link;
    }

    // `name`, or `name` + "_" + index when the index is set; distinct within one set.
    GS::UniString GetWrittenName() const
    {
        if (!index.HasValue()) return name;
        return name + "_" + GS::UniString(std::to_string(index.Get()));
    }

    // Refuses (GS::GeneralException) a text value that its quotes cannot hold; see
    // gdl::RequireStringContent. Other kinds always pass.
    void CheckValue() const
    {
        if constexpr (std::is_same_v<T, GS::UniString>) {
            if (value.HasValue()) gdl::RequireStringContent(value.Get(), Delimiter(), "The value of " + GetWrittenName());
        }
    }

    // Writes "name = value" and ",\r\n" (or "\r\n" when `last`). Without a value nothing is
    // written and the result is 0; otherwise the writing stops at the first failed write, whose
    // status is returned. A value that CheckValue refuses throws before anything is written.
    GSErrCode WriteToStream(GS::OChannel* channel, bool last) const
    {
        if (!value.HasValue()) return NoError;
        CheckValue();
        if (GSErrCode e = gdl::WriteText(channel, GetWrittenName())) return e;
        if (GSErrCode e = gdl::WriteText(channel, " = ")) return e;
        if (GSErrCode e = WriteValue(channel)) return e;
        return gdl::WriteText(channel, last ? "\r\n" : ",\r\n");
    }

    // A colour parameter's array definition, which must precede the entry that names it.
    GSErrCode WriteDefToStream(GS::OChannel* channel) const
    {
        static_assert(std::is_same_v<T, ColorMatrix>, "only a colour parameter has an array definition");
        if (!value.HasValue()) return NoError;
        return value.Get().WriteDefinitionToStream(channel);
    }

    GS::Optional<int> index;
    GS::Optional<T> value;
    GS::UniString name;
    bool isLink = false;

private:
    GS::UniChar Delimiter() const { return isLink ? u'`' : u'"'; }

    GSErrCode WriteValue(GS::OChannel* channel) const
    {
        const T& v = value.Get();
        if constexpr (std::is_same_v<T, int>) {
            return gdl::WriteText(channel, GS::UniString(std::to_string(v)));
        } else if constexpr (std::is_same_v<T, double>) {
            return gdl::WriteText(channel, gdl::FormatDouble(v));
        } else if constexpr (std::is_same_v<T, ColorMatrix>) {
            return v.WriteToStream(channel);
        } else {
            GS::UniString quote;
            quote.Append(Delimiter());
            if (GSErrCode e = gdl::WriteText(channel, quote)) return e;
            if (GSErrCode e = gdl::WriteText(channel, v)) return e;
            return gdl::WriteText(channel, quote);
        }
    }
};

}  // namespace pemtrix::library::models
