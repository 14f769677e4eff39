// Angles between plane directions, in radians.
#pragma once

#include "Geometry/Point2.hpp"

namespace Geometry {

// The angle at `corner` from the direction towards `from` to the direction towards `to`,
// counter-clockwise positive, in (-pi, pi]: a `to` below the line from `corner` through `from`
// gives a negative angle. When `from` or `to` coincides with `corner` the angle is 0.
double GetCornerAngle(const Point2<double>& corner, const Point2<double>& from, const Point2<double>& to);

}  // namespace Geometry
