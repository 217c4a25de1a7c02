/*
 * A Meter paints in two layers: a face drawn once into face_ and blitted, then the needle, its
 * shadow and its hub cap drawn over it on every paint. Setters clamp their value and return early
 * when nothing changes. Those that alter the face call invalidateFace(), which drops both the face
 * pixmap and the memoised geometry. setPosition() asks only for the needle's old and new bounds
 * through needleArea_.
 */
#include "meter.h"

#include "drawing.h"
#include "shapelayer.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace instruments {

namespace {

// How many equal parts the labels divide the scale into: the largest of a few readable counts
// that puts every label on a tick.
int labelDivisions(int ticks)
{
    // Counts are tried in preference order, not by size: 11 ticks give 10 intervals, divisible by
    // 5 but not 4, so 5 parts. 13 ticks give 12, so 4. 8 ticks give 7 and fall back to 1,
    // labelling only the ends.
    const int intervals = ticks - 1;
    for (int divisions : {4, 5, 6, 3, 2}) {
        if (intervals % divisions == 0)
            return divisions;
    }
    return 1;
}

QString labelText(double value)
{
    const double rounded = std::round(value);
    // Whole values print without decimals, others with one: 25 gives 25, 33.33 gives 33.3.
    if (std::abs(value - rounded) < 1e-9)
        return QString::number(qint64(rounded));
    return QString::number(value, 'f', 1);
}

} // namespace

Meter::Meter(QWidget *parent) : QWidget(parent)
{
    // paint() starts by blitting a face pixmap the size of the whole widget, so the background
    // need not be erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    updateScaleMap();
}

void Meter::setRange(int minimum, int maximum)
{
    if (minimum == minimum_ && maximum == maximum_)
        return;
    minimum_ = minimum;
    maximum_ = std::max(minimum, maximum);
    position_ = std::clamp(position_, minimum_, maximum_);
    updateScaleMap();
    invalidateFace();
}

void Meter::setPosition(int position)
{
    const int clamped = std::clamp(position, minimum_, maximum_);
    if (clamped == position_)
        return;
    // Only where the needle was and where it goes: the face around it stays as it is.
    position_ = clamped;
    // needleBounds() reads the new position_. moved() adds where the needle was last painted, and
    // returns an empty rect when this area was already asked for since that paint.
    if (const QRect area = needleArea_.moved(needleBounds()); !area.isEmpty())
        update(area);
}

void Meter::setAngle(int degrees)
{
    // At least 1 degree, because geometry() divides by the sine of the angle; 90 puts both ends
    // level with the pivot.
    degrees = std::clamp(degrees, 1, 90);
    if (degrees == angle_)
        return;
    angle_ = degrees;
    updateScaleMap();
    invalidateFace();
}

void Meter::setPercent1(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == percent1_)
        return;
    percent1_ = percent;
    invalidateFace();
}

void Meter::setPercent2(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == percent2_)
        return;
    percent2_ = percent;
    invalidateFace();
}

void Meter::setScaleTicks(int ticks)
{
    // Two ticks at least, since ticks and labels are spaced by dividing by ticks minus one.
    ticks = std::max(ticks, 2);
    if (ticks == scaleTicks_)
        return;
    scaleTicks_ = ticks;
    invalidateFace();
}

void Meter::setCaption(const QString &caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    invalidateFace();
}

void Meter::setFaceColor(const QColor &color)
{
    if (color == faceColor_)
        return;
    faceColor_ = color;
    invalidateFace();
}

void Meter::setTextColor(const QColor &color)
{
    if (color == textColor_)
        return;
    textColor_ = color;
    invalidateFace();
}

void Meter::setBevel(const Bevel &bevel)
{
    if (bevel == bevel_)
        return;
    bevel_ = bevel;
    invalidateFace();
}

QPointF Meter::needleCentre(const QRectF &rect) const
{
    return geometry(rect).pivot;
}

double Meter::needleLength(const QRectF &rect) const
{
    const Geometry g = geometry(rect);
    return g.radius + 0.7 * g.majorTick;
}

void Meter::updateScaleMap()
{
    scaleMap_.setScaleInterval(minimum_, maximum_);
    // The minimum sits at the left end and the maximum at the right: with angle 45 they map to 135
    // and 45 degrees.
    scaleMap_.setPaintInterval(90.0 + angle_, 90.0 - angle_);
}

void Meter::invalidateFace()
{
    face_.invalidate();
    // The geometry depends on the bevel's width, the font, the range's labels and the angle, so it
    // is dropped with the face.
    geometryValid_ = false;
    update();
}

void Meter::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        invalidateFace();
    QWidget::changeEvent(event);
}

void Meter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(&painter, rect());
    needleArea_.painted(needleBounds());
}

// Measured once per size and settings: a needle's move asks for it twice, for where the needle
// was and where it goes, and measuring the labels' text is most of it.
Meter::Geometry Meter::geometry(const QRectF &rect) const
{
    // Keyed only on rect; every setting the result depends on clears geometryValid_ through
    // invalidateFace().
    if (geometryValid_ && geometryRect_ == rect)
        return geometry_;
    Geometry g;
    const double frame = bevel_.width();
    g.face = rect.adjusted(frame, frame, -frame, -frame);
    const QFontMetricsF metrics(font());
    const double textHeight = metrics.height();
    const double labelWidth = std::max(metrics.horizontalAdvance(labelText(minimum_)),
                                       metrics.horizontalAdvance(labelText(maximum_)));

    g.pivot = QPointF(g.face.center().x(), g.face.bottom() - std::max(12.0, g.face.height() * 0.1));
    const double sweep = qDegreesToRadians(double(angle_));
    // The labels stand outside the ticks, so room is kept for them above and at the sides.
    const double above = g.pivot.y() - g.face.top() - textHeight - 6.0;
    // The scale's ends lie outer times sin(angle) to each side of the pivot. This is therefore the
    // largest radius whose ends leave half a label and 8 pixels before the face's edge.
    const double beside = (g.face.width() / 2 - labelWidth / 2 - 8.0) / std::sin(sweep);
    // For a 289x177 face with text 16 high, labels 24 wide and angle 45: pivot y is 159.3, above
    // is 137.3 and beside is 176.1. So outer is 137.3, majorTick is 11 (12.4 clamped) and radius
    // is 126.3.
    const double outer = std::max(10.0, std::min(above, beside));
    g.majorTick = std::clamp(outer * 0.09, 5.0, 11.0);
    g.radius = outer - g.majorTick;
    geometryRect_ = rect;
    geometry_ = g;
    geometryValid_ = true;
    return g;
}

void Meter::paint(QPainter *painter, const QRectF &rect) const
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap &face =
        face_.face(rect.size(), ratio, [this](QPainter *p, const QRectF &r) { drawFace(p, r); });
    painter->drawPixmap(rect.topLeft(), face);

    painter->save();
    painter->translate(rect.topLeft());
    // This is the same origin-based rect that FaceCache hands to drawFace(), so geometry() returns
    // its memoised result.
    drawNeedle(painter, geometry(QRectF(QPointF(0, 0), rect.size())));
    painter->restore();
}

void Meter::drawFace(QPainter *painter, const QRectF &rect) const
{
    const QRectF inner = drawBevel(painter, rect, bevel_);
    painter->fillRect(inner, faceColor_);
    const Geometry g = geometry(rect);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipRect(inner);

    // Coloured zones just inside the scale's base arc.
    const double bandWidth = std::max(3.0, g.majorTick * 0.45);
    // The band's outer edge stays 1.5 pixels inside the base arc.
    const double bandRadius = g.radius - bandWidth / 2 - 1.5;
    const QRectF bandBox(g.pivot.x() - bandRadius, g.pivot.y() - bandRadius, 2 * bandRadius,
                         2 * bandRadius);
    const double start = 90.0 + angle_;
    const double span = -2.0 * angle_;
    // With percent1 60 and percent2 80, the zones run 0-60, 60-80 and 80-100. With percent2 below
    // percent1, zone 2 is empty and zone 3 starts at percent1.
    const double from[3] = {0.0, double(percent1_), double(std::max(percent1_, percent2_))};
    const double to[3] = {double(percent1_), double(percent2_), 100.0};
    for (int zone = 0; zone < 3; ++zone) {
        if (to[zone] <= from[zone])
            continue;
        QPen pen(zoneColors_[zone], bandWidth, Qt::SolidLine, Qt::FlatCap);
        painter->setPen(pen);
        // drawArc counts sixteenths of a degree, and the negative span runs clockwise from the
        // left end. With angle 45, zone 2 starts at 135 - 54 = 81 degrees (1296) and spans -18
        // (-288).
        painter->drawArc(bandBox, int(std::lround((start + span * from[zone] / 100.0) * 16)),
                         int(std::lround(span * (to[zone] - from[zone]) / 100.0 * 16)));
    }

    // Base arc and ticks.
    const QRectF arcBox(g.pivot.x() - g.radius, g.pivot.y() - g.radius, 2 * g.radius, 2 * g.radius);
    painter->setPen(QPen(textColor_, 1.2));
    painter->drawArc(arcBox, int(std::lround(start * 16)), int(std::lround(span * 16)));
    const int labelEvery = (scaleTicks_ - 1) / labelDivisions(scaleTicks_);
    // Medium ticks appear only when labels are 10, 15 and so on ticks apart: 51 ticks give a label
    // every 10th tick and a medium tick every 5th. Otherwise mediumEvery equals labelEvery and no
    // tick is medium.
    const int mediumEvery = labelEvery % 5 == 0 && labelEvery > 5 ? 5 : labelEvery;
    for (int i = 0; i < scaleTicks_; ++i) {
        const double degrees = start + span * i / (scaleTicks_ - 1);
        double length = g.majorTick * 0.45;
        double width = 1.0;
        if (i % labelEvery == 0) {
            length = g.majorTick;
            width = 1.8;
        } else if (i % mediumEvery == 0) {
            length = g.majorTick * 0.7;
            width = 1.3;
        }
        painter->setPen(QPen(textColor_, width, Qt::SolidLine, Qt::FlatCap));
        painter->drawLine(polar(g.pivot, g.radius, degrees),
                          polar(g.pivot, g.radius + length, degrees));
    }

    // Numbered labels outside the ticks, upright.
    painter->setFont(font());
    painter->setPen(textColor_);
    const QFontMetricsF metrics(font());
    const int divisions = labelDivisions(scaleTicks_);
    for (int i = 0; i <= divisions; ++i) {
        const double value = minimum_ + double(maximum_ - minimum_) * i / divisions;
        const double degrees = start + span * i / divisions;
        const QString text = labelText(value);
        const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
        // Far enough out that the label's nearest corner clears the major tick.
        const double radians = qDegreesToRadians(degrees);
        // This is half the label box's extent along the radius: at the top (90 degrees) half its
        // height, at the ends of a flat scale half its width.
        const double reach = std::abs(std::cos(radians)) * size.width() / 2 +
                             std::abs(std::sin(radians)) * size.height() / 2;
        const QPointF centre = polar(g.pivot, g.radius + g.majorTick + 3.0 + reach, degrees);
        painter->drawText(QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size),
                          Qt::AlignCenter, text);
    }

    if (!caption_.isEmpty()) {
        const QPointF at(g.pivot.x(), g.pivot.y() - g.radius * 0.42);
        const QSizeF size(metrics.horizontalAdvance(caption_) + 4, metrics.height());
        painter->drawText(QRectF(at - QPointF(size.width() / 2, size.height() / 2), size),
                          Qt::AlignCenter, caption_);
    }
}

void Meter::drawNeedle(QPainter *painter, const Geometry &g) const
{
    painter->setRenderHint(QPainter::Antialiasing);
    // needleLength() and needleBounds() use the same length and backward reach, so the repainted
    // area covers what is drawn here.
    const double degrees = scaleMap_.transform(position_);
    const double length = g.radius + 0.7 * g.majorTick;
    const double hub = hubRadius(g);

    // A soft shadow lifts the needle off the face.
    ShapeLayer layer(painter);
    // The shadow is the needle's line shifted 1.5 pixels right and down, wider and translucent
    // black.
    layer.stroke(
        QLineF(g.pivot + QPointF(1.5, 1.5), polar(g.pivot, length, degrees) + QPointF(1.5, 1.5)),
        QPen(QColor(0, 0, 0, 150), 3.0, Qt::SolidLine, Qt::RoundCap));
    layer.stroke(QLineF(polar(g.pivot, -hub * 1.6, degrees), polar(g.pivot, length, degrees)),
                 QPen(needleColor_, 2.2, Qt::SolidLine, Qt::RoundCap));
    layer.draw();

    // The cap's shading is a radial gradient, dear to fill at every paint.
    const QRectF area(g.pivot - QPointF(hub + 1, hub + 1), QSizeF(2 * hub + 2, 2 * hub + 2));
    // The cached cap is keyed only by area, which moves only with the geometry. g and hub are
    // captured by value for drawing the sprite.
    hubCap_.paint(painter, area, [g, hub](QPainter *p, const QRectF &) {
        p->setRenderHint(QPainter::Antialiasing);
        QRadialGradient cap(g.pivot - QPointF(hub / 3, hub / 3), hub * 1.4);
        cap.setColorAt(0, QColor(150, 150, 155));
        cap.setColorAt(1, QColor(30, 30, 32));
        p->setPen(QPen(QColor(90, 90, 96), 1.0));
        p->setBrush(cap);
        p->drawEllipse(g.pivot, hub, hub);
    });
}

QRect Meter::needleBounds() const
{
    // Measured in a rect at the origin the size of the widget, as paintEvent() paints, so the
    // geometry cache is shared with painting.
    const Geometry g = geometry(QRectF(QPointF(0, 0), QSizeF(size())));
    const double degrees = scaleMap_.transform(position_);
    const double hub = hubRadius(g);
    const QRectF needle =
        QRectF(polar(g.pivot, -hub * 1.6, degrees),
               polar(g.pivot, g.radius + 0.7 * g.majorTick, degrees))
            .normalized() |
        QRectF(g.pivot - QPointF(hub + 1, hub + 1), QSizeF(2 * hub + 2, 2 * hub + 2));
    // Round caps and the shadow 1.5 pixels off; a pixel more for the edges' smoothing.
    return needle.adjusted(-3, -3, 5, 5).toAlignedRect();
}
} // namespace instruments
