#pragma once

#include <QPixmap>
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

} // namespace instruments
