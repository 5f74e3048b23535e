#pragma once

#include <algorithm>

namespace vellora::platform {

// Geometry of the UI model, in points. Values are exact doubles: no rounding to
// pixels happens in the model, so tests compare frames with ==.

struct Point {
    double x = 0;
    double y = 0;

    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;

    bool operator==(const Size&) const = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    double minX() const { return origin.x; }
    double midX() const { return origin.x + size.width / 2; }
    double maxX() const { return origin.x + size.width; }
    double minY() const { return origin.y; }
    double midY() const { return origin.y + size.height / 2; }
    double maxY() const { return origin.y + size.height; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // Half-open on the far edges: a point on maxX or maxY lies in the neighbour,
    // so two views side by side never both contain it.
    bool contains(Point p) const {
        return !isEmpty() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }

    Rect offsetBy(double dx, double dy) const { return Rect{{origin.x + dx, origin.y + dy}, size}; }
    // The part both cover; an empty rect when they do not meet.
    Rect intersection(const Rect& other) const {
        const double x0 = std::max(minX(), other.minX());
        const double y0 = std::max(minY(), other.minY());
        const double x1 = std::min(maxX(), other.maxX());
        const double y1 = std::min(maxY(), other.maxY());
        if (!(x1 > x0) || !(y1 > y0)) {
            return Rect{};
        }
        return Rect{{x0, y0}, {x1 - x0, y1 - y0}};
    }
    bool intersects(const Rect& other) const { return !intersection(other).isEmpty(); }
    // The smallest rect holding both; an empty one adds nothing.
    Rect united(const Rect& other) const {
        if (other.isEmpty()) {
            return *this;
        }
        if (isEmpty()) {
            return other;
        }
        const double x0 = std::min(minX(), other.minX());
        const double y0 = std::min(minY(), other.minY());
        const double x1 = std::max(maxX(), other.maxX());
        const double y1 = std::max(maxY(), other.maxY());
        return Rect{{x0, y0}, {x1 - x0, y1 - y0}};
    }
    bool covers(const Rect& other) const {
        return minX() <= other.minX() && minY() <= other.minY() && maxX() >= other.maxX() &&
               maxY() >= other.maxY();
    }
    Rect insetBy(const EdgeInsets& insets) const {
        return Rect{
            {origin.x + insets.left, origin.y + insets.top},
            {size.width - insets.left - insets.right, size.height - insets.top - insets.bottom}};
    }

    bool operator==(const Rect&) const = default;
};

// Components from 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static constexpr Color white() { return Color{1, 1, 1, 1}; }
    static constexpr Color black() { return Color{0, 0, 0, 1}; }
    static constexpr Color clear() { return Color{0, 0, 0, 0}; }

    bool operator==(const Color&) const = default;
};

}  // namespace vellora::platform
