// Plane points and vectors of the host's geometry library: Geometry::Point2 and
// Geometry::Vector2 over a coordinate type, with the few operations the add-on uses.
#pragma once

#include <cmath>

namespace Geometry {

template <typename T>
class Vector2 {
public:
    Vector2() = default;
    Vector2(T x, T y) : x(x), y(y) {}

    T GetX() const { return x; }
    T GetY() const { return y; }

    // The square root of the sum of the squared components; a component beyond the square
    // root of the type's largest value makes it infinite.
    T GetLength() const { return std::sqrt(x * x + y * y); }

    bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Vector2& o) const { return !(*this == o); }

private:
    T x{};
    T y{};
};

template <typename T>
class Point2 {
public:
    Point2() = default;
    Point2(T x, T y) : x(x), y(y) {}

    T GetX() const { return x; }
    T GetY() const { return y; }

    Vector2<T> operator-(const Point2& from) const { return Vector2<T>(x - from.x, y - from.y); }

    bool operator==(const Point2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Point2& o) const { return !(*this == o); }

private:
    T x{};
    T y{};
};

}  // namespace Geometry
