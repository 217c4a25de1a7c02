#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace instruments {

enum class BevelStyle { None, Lowered, Raised };

// The frame around an instrument: an optional one-pixel outline, an outer bevel, a gap of
// the frame colour and an inner bevel, from the outside in.
struct Bevel
{
    bool outline = false;
    BevelStyle outer = BevelStyle::None;
    int outerWidth = 1;
    BevelStyle inner = BevelStyle::None;
    int innerWidth = 1;
    int innerSpace = 0;

    int width() const;
    bool operator==(const Bevel &) const = default;
};

// Draws the frame inside rect and returns the rectangle it leaves free.
QRectF drawBevel(QPainter *painter, const QRectF &rect, const Bevel &bevel);

} // namespace instruments
