#include "Geometry/Angles.hpp"

#include <cmath>

namespace Geometry {

double GetCornerAngle(const Point2<double>& corner, const Point2<double>& from, const Point2<double>& to)
{
    const Vector2<double> a = from - corner;
    const Vector2<double> b = to - corner;
    // Tested before atan2, which would turn signed zeros into +-pi.
    if ((a.GetX() == 0.0 && a.GetY() == 0.0) || (b.GetX() == 0.0 && b.GetY() == 0.0)) return 0.0;
    double cross = a.GetX() * b.GetY() - a.GetY() * b.GetX();
    if (cross == 0.0) cross = 0.0;  // a negative zero would give -pi for opposite directions
    const double dot = a.GetX() * b.GetX() + a.GetY() * b.GetY();
    return std::atan2(cross, dot);
}

}  // namespace Geometry
