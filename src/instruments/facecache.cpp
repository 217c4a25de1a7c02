/*
 * FaceCache keeps one pixmap for a logical size and device pixel ratio, and calls draw again only
 * when either changes or after invalidate(). SpriteCache keeps a pixmap of whole device pixels
 * around an area and blits it. It falls back to calling draw directly whenever the painter's
 * transform is more than a whole-pixel translation.
 */
#include "facecache.h"

#include <QPainter>

#include <cmath>

namespace instruments {

const QPixmap &FaceCache::face(const QSizeF &size, qreal devicePixelRatio, const DrawFunction &draw)
{
    if (!pixmap_.isNull() && size_ == size && devicePixelRatio_ == devicePixelRatio)
        return pixmap_;
    size_ = size;
    devicePixelRatio_ = devicePixelRatio;
    // Rounded up so the face covers every partly covered device pixel: 100.5 logical pixels at
    // ratio 1.5 give 150.75, so 151.
    const QSize pixels(int(std::ceil(size.width() * devicePixelRatio)),
                       int(std::ceil(size.height() * devicePixelRatio)));
    pixmap_ = QPixmap(pixels.expandedTo(QSize(1, 1)));
    pixmap_.setDevicePixelRatio(devicePixelRatio);
    pixmap_.fill(Qt::transparent);
    QPainter painter(&pixmap_);
    draw(&painter, QRectF(QPointF(0, 0), size));
    return pixmap_;
}

void SpriteCache::paint(QPainter *painter, const QRectF &area, const DrawFunction &draw)
{
    // Only a copy to whole device pixels gives the same pixels as drawing; under any other
    // transformation (a device pixel ratio other than 1 included) the sprite is drawn each time.
    const QTransform &transform = painter->deviceTransform();
    if (transform.type() > QTransform::TxTranslate ||
        transform.dx() != std::round(transform.dx()) ||
        transform.dy() != std::round(transform.dy())) {
        painter->save();
        draw(painter, area);
        painter->restore();
        return;
    }
    // Rounded outward to whole pixels. QRect's bottom-right is inclusive, so left 10.5 and right
    // 26.5 give columns 10 to 27, 18 wide.
    const QRect pixels(QPoint(int(std::floor(area.left())), int(std::floor(area.top()))),
                       QPoint(int(std::ceil(area.right())), int(std::ceil(area.bottom()))));
    // The sprite is keyed by area alone, so a change in what draw paints within the same area
    // needs invalidate().
    if (pixmap_.isNull() || area_ != area) {
        area_ = area;
        pixmap_ = QPixmap(pixels.size().expandedTo(QSize(1, 1)));
        pixmap_.fill(Qt::transparent);
        QPainter sprite(&pixmap_);
        sprite.translate(-pixels.topLeft());
        draw(&sprite, area);
    }
    painter->drawPixmap(pixels.topLeft(), pixmap_);
}

} // namespace instruments
