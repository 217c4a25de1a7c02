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
    const QSize pixels(int(std::ceil(size.width() * devicePixelRatio)),
                       int(std::ceil(size.height() * devicePixelRatio)));
    pixmap_ = QPixmap(pixels.expandedTo(QSize(1, 1)));
    pixmap_.setDevicePixelRatio(devicePixelRatio);
    pixmap_.fill(Qt::transparent);
    QPainter painter(&pixmap_);
    draw(&painter, QRectF(QPointF(0, 0), size));
    return pixmap_;
}

} // namespace instruments
