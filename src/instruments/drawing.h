#pragma once

#include <QPointF>
#include <QtMath>

namespace instruments {

// A point at the given distance from centre in the direction of degrees, counted anticlockwise
// from the positive x axis as on paper (screen y grows downwards).
inline QPointF polar(const QPointF &centre, double radius, double degrees)
{
    const double radians = qDegreesToRadians(degrees);
    return {centre.x() + radius * std::cos(radians), centre.y() - radius * std::sin(radians)};
}

} // namespace instruments
