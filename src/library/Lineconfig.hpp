// One line of a texture's vector hatch: read from one line of the package's hatch text and
// written as one line of the GDL fill definition.
#pragma once

#include "GSRoot/UniString.hpp"
#include "json/BaseObject.hpp"
#include "json/SimpleProperty.hpp"

namespace korvelin::models {

class Lineconfig : public pemtrix::json::BaseObject {
public:
    // Every member empty.
    Lineconfig();

    void LoadFromJsonValue(const pemtrix::json::JsonValue* object) override;
    void StoreWithinJsonObject(pemtrix::json::JsonValue* object, pemtrix::json::JsonAllocator* allocator,
                               bool includeNull) const override;

    // Reads "label, StartX, StartY, RepeatX, RepeatY, OffsetX, OffsetY, DashFactor[, ...]": the
    // label is skipped, every later field is trimmed and read by std::stod (leading number
    // taken, text after it ignored). Throws std::invalid_argument when a field holds no number,
    // a number is not finite, or fewer than seven numbers follow the label, and
    // std::out_of_range for a number beyond a double; the members are then left unchanged.
    // Numbers after the seventh are read but not kept.
    void LoadFromLine(const GS::UniString& line);

    // "F, direction, StartX, StartY, 1, dash" or "..., 2, dash, gap": F the length of the
    // offset vector, direction the repeat vector's angle from the x axis in whole degrees
    // (truncated toward zero), dash the share DashFactor of the repeat vector's length and gap
    // the rest; doubles with six decimals. Requires every member; throws std::invalid_argument
    // when a number to write is not finite.
    GS::UniString GenerateFillItem() const;

    pemtrix::json::SimpleProperty<double> StartX;
    pemtrix::json::SimpleProperty<double> StartY;
    pemtrix::json::SimpleProperty<double> RepeatX;
    pemtrix::json::SimpleProperty<double> RepeatY;
    pemtrix::json::SimpleProperty<double> OffsetX;
    pemtrix::json::SimpleProperty<double> OffsetY;
    pemtrix::json::SimpleProperty<double> DashFactor;
};

}  // namespace korvelin::models
