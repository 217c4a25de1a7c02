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

} // namespace instruments
