#pragma once

#include <QPixmap>
#include <QRect>
#include <QRectF>

#include <functional>

class QPainter;

namespace instruments {

// The static part of an instrument (bevels, face, scale, labels), drawn once into a pixmap and
// reused until the size, the device pixel ratio or a setting changes. Painting a moving needle
// then costs one blit plus the needle.
class FaceCache
{
public:
    using DrawFunction = std::function<void(QPainter *, const QRectF &)>;

    // The face for a rectangle of the given size on a device of the given pixel ratio.
    const QPixmap &face(const QSizeF &size, qreal devicePixelRatio, const DrawFunction &draw);
    void invalidate() { pixmap_ = QPixmap(); }
    bool isValid() const { return !pixmap_.isNull(); }

private:
    QPixmap pixmap_;
    QSizeF size_;
    qreal devicePixelRatio_ = 0.0;
};

// A small part drawn over the moving one, such as a needle's hub with its shading, kept as a
// pixmap on whole device pixels around the area it covers: drawn once where it stands, then
// only copied, with the same pixels as if it were drawn each time.
class SpriteCache
{
public:
    using DrawFunction = FaceCache::DrawFunction;

    // Paints the sprite that draw() makes within area, in the painter's coordinates; draw gets
    // a painter in those coordinates too.
    void paint(QPainter *painter, const QRectF &area, const DrawFunction &draw);
    void invalidate() { pixmap_ = QPixmap(); }

private:
    QPixmap pixmap_;
    QRectF area_;
};

// What a moving part (a needle) asks its widget to repaint between two paints: where it was last
// painted, once, and each place it went since. A place already asked for is not asked again:
// every request costs the window a union of regions, and packets may move a needle many times
// between two paints.
class MovingPartArea
{
public:
    // The part now covers to: returns what to pass to update(), empty when nothing new.
    QRect moved(const QRect &to)
    {
        QRect area = to;
        if (!asked_)
            area |= painted_;
        asked_ = true;
        if (!marked_.isNull() && marked_.contains(area))
            return {};
        marked_ |= area;
        return area;
    }
    // The widget painted the part where it covers at.
    void painted(const QRect &at)
    {
        painted_ = at;
        marked_ = QRect();
        asked_ = false;
    }

private:
    QRect painted_;
    QRect marked_;
    bool asked_ = false;
};

} // namespace instruments
