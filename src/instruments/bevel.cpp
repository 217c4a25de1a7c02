/*
 * Draws an instrument's frame as nested one-pixel rings, stepping the rectangle in by one pixel
 * per ring: an optional outline, then the outer bevel's rings, then a strip of frame colour, then
 * the inner bevel's rings. It returns the rectangle left inside. Bevel::width() adds up the same
 * widths, so a caller can inset its content without drawing.
 */
#include "bevel.h"

#include <QPainter>

namespace instruments {

namespace {

const QColor Outline(12, 12, 12);
const QColor Highlight(236, 236, 236);
const QColor Shadow(96, 96, 96);
const QColor DarkShadow(56, 56, 56);
const QColor FrameFace(168, 168, 172);

// One pixel ring: topLeft on the top and left edges, bottomRight on the others.
void ring(QPainter *painter, const QRectF &r, const QColor &topLeft, const QColor &bottomRight)
{
    // The top and left edges stop one pixel short, so the bottom-right colour owns the top-right
    // and bottom-left corners. r.right() is the edge past the last column, hence the minus one.
    painter->fillRect(QRectF(r.left(), r.top(), r.width() - 1, 1), topLeft);
    painter->fillRect(QRectF(r.left(), r.top(), 1, r.height() - 1), topLeft);
    painter->fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), bottomRight);
    painter->fillRect(QRectF(r.right() - 1, r.top(), 1, r.height()), bottomRight);
}

QRectF bevelRings(QPainter *painter, QRectF r, BevelStyle style, int width)
{
    if (style == BevelStyle::None)
        return r;
    // Rings stop once the rectangle is two pixels or less across, so opposite edges never overlap.
    // For example, a width of 3 on a rect 5 pixels tall draws only two rings (5, then 3, then 1).
    for (int i = 0; i < width && r.width() > 2 && r.height() > 2; ++i) {
        // The outermost ring of a bevel is the strongest, as on a machined edge.
        const QColor &light = Highlight;
        const QColor &dark = i == 0 ? DarkShadow : Shadow;
        if (style == BevelStyle::Raised)
            ring(painter, r, light, dark);
        else
            ring(painter, r, dark, light);
        r.adjust(1, 1, -1, -1);
    }
    return r;
}

} // namespace

int Bevel::width() const
{
    int total = outline ? 1 : 0;
    if (outer != BevelStyle::None)
        total += outerWidth;
    total += innerSpace;
    if (inner != BevelStyle::None)
        total += innerWidth;
    return total;
}

QRectF drawBevel(QPainter *painter, const QRectF &rect, const Bevel &bevel)
{
    QRectF r = rect;
    if (bevel.outline && r.width() > 2 && r.height() > 2) {
        ring(painter, r, Outline, Outline);
        r.adjust(1, 1, -1, -1);
    }
    r = bevelRings(painter, r, bevel.outer, bevel.outerWidth);
    // The gap is four strips around inside: top and bottom across the full width, left and right
    // between them.
    if (bevel.innerSpace > 0) {
        const QRectF inside =
            r.adjusted(bevel.innerSpace, bevel.innerSpace, -bevel.innerSpace, -bevel.innerSpace);
        painter->fillRect(QRectF(r.left(), r.top(), r.width(), inside.top() - r.top()), FrameFace);
        painter->fillRect(
            QRectF(r.left(), inside.bottom(), r.width(), r.bottom() - inside.bottom()), FrameFace);
        painter->fillRect(QRectF(r.left(), inside.top(), inside.left() - r.left(), inside.height()),
                          FrameFace);
        painter->fillRect(
            QRectF(inside.right(), inside.top(), r.right() - inside.right(), inside.height()),
            FrameFace);
        r = inside;
    }
    return bevelRings(painter, r, bevel.inner, bevel.innerWidth);
}

} // namespace instruments
