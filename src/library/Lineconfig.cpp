/*
 * Converts one hatch line between three forms: JSON properties, a comma-separated line of the
 * hatch text, and a GDL fill item. LoadFromLine fills the seven properties and GenerateFillItem
 * reads them back, so every member must hold a value first.
 */
#include "library/Lineconfig.hpp"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "Geometry/Angles.hpp"
#include "Geometry/Point2.hpp"
#include "library/GdlText.hpp"

namespace korvelin::models {

namespace {

constexpr int kNumbers = 7;

double ReadNumber(GS::UniString field)
{
    field.Trim();
    // std::stod throws std::invalid_argument for a field without a leading number, an empty field
    // included.
    const double value = std::stod(field.ToCStr(CC_Default).Str());
    // std::stod also reads "nan" and "inf", which a fill definition cannot carry.
    if (!std::isfinite(value)) throw std::invalid_argument("a hatch line number is not finite");
    return value;
}

std::string Number(double value)
{
    if (!std::isfinite(value)) throw std::invalid_argument("a hatch line gives a fill number that is not finite");
    return std::to_string(value);
}

}  // namespace

Lineconfig::Lineconfig()
    : StartX("StartX"), StartY("StartY"), RepeatX("RepeatX"), RepeatY("RepeatY"), OffsetX("OffsetX"),
      OffsetY("OffsetY"), DashFactor("DashFactor")
{
}

void Lineconfig::LoadFromJsonValue(const pemtrix::json::JsonValue* object)
{
    StartX.LoadFromJsonObject(object);
    StartY.LoadFromJsonObject(object);
    RepeatX.LoadFromJsonObject(object);
    RepeatY.LoadFromJsonObject(object);
    OffsetX.LoadFromJsonObject(object);
    OffsetY.LoadFromJsonObject(object);
    DashFactor.LoadFromJsonObject(object);
}

void Lineconfig::StoreWithinJsonObject(pemtrix::json::JsonValue* object, pemtrix::json::JsonAllocator* allocator,
                                       bool includeNull) const
{
    StartX.StoreWithinJsonObject(object, allocator, includeNull);
    StartY.StoreWithinJsonObject(object, allocator, includeNull);
    RepeatX.StoreWithinJsonObject(object, allocator, includeNull);
    RepeatY.StoreWithinJsonObject(object, allocator, includeNull);
    OffsetX.StoreWithinJsonObject(object, allocator, includeNull);
    OffsetY.StoreWithinJsonObject(object, allocator, includeNull);
    DashFactor.StoreWithinJsonObject(object, allocator, includeNull);
}

void Lineconfig::LoadFromLine(const GS::UniString& line)
{
    GS::Array<GS::UniString> fields;
    // Empty parts are kept, so two commas in a row give an empty field that ReadNumber refuses
    // rather than a shifted column.
    line.Split(",", GS::UniString::KeepEmptyParts, &fields);
    std::vector<double> numbers;
    // Field 0 is the label and is never read as a number.
    for (UIndex i = 1; i < fields.GetSize(); ++i) numbers.push_back(ReadNumber(fields[i]));
    // Every number is read and checked before any member is set, so a refused line leaves the
    // members as they were.
    if (numbers.size() < kNumbers) throw std::invalid_argument("a hatch line needs seven numbers after its label");

    StartX.Set(numbers[0]);
    StartY.Set(numbers[1]);
    RepeatX.Set(numbers[2]);
    RepeatY.Set(numbers[3]);
    OffsetX.Set(numbers[4]);
    OffsetY.Set(numbers[5]);
    DashFactor.Set(numbers[6]);
}

GS::UniString Lineconfig::GenerateFillItem() const
{
    const double angle = Geometry::GetCornerAngle(Geometry::Point2<double>(0, 0), Geometry::Point2<double>(1, 0),
                                                  Geometry::Point2<double>(RepeatX.Get(), RepeatY.Get()));
    // Example: repeat vector (3, 4) gives about 53.13 degrees; the cast below drops the fraction
    // and writes 53.
    const double degrees = angle * 180 / 3.141592653589793;
    if (!std::isfinite(degrees)) throw std::invalid_argument("a hatch line has no direction");
    const int direction = static_cast<int>(degrees);

    // Example: repeat (3, 4) has length 5; with DashFactor 0.6 the dash is 3 and the gap 2; offset
    // (0, 2) makes the first number 2.000000.
    const double period = Geometry::Vector2<double>(RepeatX.Get(), RepeatY.Get()).GetLength();
    const double dash = period * DashFactor.Get();
    const double gap = period - dash;
    const double frequency = Geometry::Vector2<double>(OffsetX.Get(), OffsetY.Get()).GetLength();

    std::string text = Number(frequency) + ", " + std::to_string(direction) + ", " + Number(StartX.Get()) + ", " +
                       Number(StartY.Get()) + ", ";
    // Only a DashFactor of exactly 1.0 gives the form with one length; any other share writes both
    // dash and gap, even when the gap is zero or below.
    if (DashFactor.Get() == 1.0) text += "1, " + Number(dash);
    else text += "2, " + Number(dash) + ", " + Number(gap);
    return GS::UniString(text);
}

}  // namespace korvelin::models
