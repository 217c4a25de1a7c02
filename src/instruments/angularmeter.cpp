/*
 * Draws a round dial widget as a cached face pixmap, with the needle and centre dot painted over
 * it at every paint. Setters clamp their value and return early when it is unchanged. A changed
 * setting then drops the face, geometry and label layout through invalidateFace, while a changed
 * position repaints only the needle's area. geometry() turns the paint rectangle and sweep into
 * centre, radius and flat base, and scale() builds on it to place labels, band and needle tip.
 * Both keep their last result in mutable members, and updateScaleMap must follow any change of
 * range or angles.
 */
#include "angularmeter.h"

#include "drawing.h"
#include "shapelayer.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace instruments {

namespace {

constexpr double Margin = 2.0;

// A radius of 100 gives a 5.5 bezel; small dials keep at least 4.
double bezelWidth(double radius)
{
    return std::max(4.0, radius * 0.055);
}

double centreDotRadius(double radius)
{
    return std::max(3.0, radius * 0.07);
}

// The face inside the bezel and its lip.
double faceRadius(double radius)
{
    // The 1.5 is the lip's width: radius 100 gives 100 - 5.5 - 1.5 = 93.
    return radius - bezelWidth(radius) - 1.5;
}

// The circle of the given radius, cut flat at y = base.
QPainterPath dialShape(const QPointF &centre, double radius, double base)
{
    QPainterPath circle;
    circle.addEllipse(centre, radius, radius);
    if (base >= centre.y() + radius)
        return circle;
    QPainterPath above;
    // The rectangle reaches one unit past the circle at the top and sides, so only its bottom edge
    // at y = base cuts the circle.
    above.addRect(QRectF(centre.x() - radius - 1, centre.y() - radius - 1, 2 * radius + 2,
                         base - (centre.y() - radius - 1)));
    return circle.intersected(above);
}

} // namespace

AngularMeter::AngularMeter(QWidget *parent) : QWidget(parent)
{
    updateScaleMap();
}

void AngularMeter::setRange(double minimum, double maximum)
{
    if (minimum == minimum_ && maximum == maximum_)
        return;
    minimum_ = minimum;
    // A maximum below the minimum collapses the range: setRange(10, 5) gives 10 to 10.
    maximum_ = std::max(minimum, maximum);
    // The position is kept inside the new range; the full update from invalidateFace repaints the
    // needle as well.
    position_ = std::clamp(position_, minimum_, maximum_);
    updateScaleMap();
    invalidateFace();
}

void AngularMeter::setPosition(double position)
{
    const double clamped = std::clamp(position, minimum_, maximum_);
    if (clamped == position_)
        return;
    // Only where the needle was and where it goes: the face around it stays as it is.
    position_ = clamped;
    // position_ is set first because needleBounds() works from it.
    if (const QRect area = needleArea_.moved(needleBounds()); !area.isEmpty())
        update(area);
}

void AngularMeter::setDecimals(int decimals)
{
    decimals = std::clamp(decimals, 0, 6);
    if (decimals == decimals_)
        return;
    decimals_ = decimals;
    invalidateFace();
}

void AngularMeter::setTicks(int divisions)
{
    // At least one division, because drawFace divides the sweep by ticks_.
    divisions = std::max(divisions, 1);
    if (divisions == ticks_)
        return;
    ticks_ = divisions;
    invalidateFace();
}

void AngularMeter::setTickColor(const QColor &color)
{
    if (color == tickColor_)
        return;
    tickColor_ = color;
    invalidateFace();
}

void AngularMeter::setLabels(int divisions)
{
    // At least one division, because scale() and drawFace divide by labels_.
    divisions = std::max(divisions, 1);
    if (divisions == labels_)
        return;
    labels_ = divisions;
    invalidateFace();
}

void AngularMeter::setPercent1(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == percent1_)
        return;
    percent1_ = percent;
    invalidateFace();
}

void AngularMeter::setPercent2(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == percent2_)
        return;
    percent2_ = percent;
    invalidateFace();
}

void AngularMeter::setZoneColor(int zone, const QColor &color)
{
    // zoneIndex clamps the zone to 1 to 3, so zone 0 sets zone 1's colour and zone 7 sets zone
    // 3's.
    if (zoneColors_[zoneIndex(zone)] == color)
        return;
    zoneColors_[zoneIndex(zone)] = color;
    invalidateFace();
}

void AngularMeter::setAngleOffset(int degrees)
{
    if (degrees == angleOffset_)
        return;
    angleOffset_ = degrees;
    updateScaleMap();
    invalidateFace();
}

void AngularMeter::setAngleRange(int degrees)
{
    degrees = std::clamp(degrees, 10, 360);
    if (degrees == angleRange_)
        return;
    angleRange_ = degrees;
    updateScaleMap();
    invalidateFace();
}

void AngularMeter::setCenterDotColor(const QColor &color)
{
    if (color == centerDotColor_)
        return;
    centerDotColor_ = color;
    // Only the dot's sprite is rebuilt; the face pixmap does not hold the dot, so it stays.
    centreDot_.invalidate();
    update();
}

void AngularMeter::setCaption(const QString &caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    invalidateFace();
}

void AngularMeter::setCaptionFont(const QFont &font)
{
    if (font == captionFont_)
        return;
    captionFont_ = font;
    invalidateFace();
}

void AngularMeter::setCaptionColor(const QColor &color)
{
    if (color == captionColor_)
        return;
    captionColor_ = color;
    invalidateFace();
}

void AngularMeter::setLabelFont(const QFont &font)
{
    if (font == labelFont_)
        return;
    labelFont_ = font;
    invalidateFace();
}

void AngularMeter::setLabelColor(const QColor &color)
{
    if (color == labelColor_)
        return;
    labelColor_ = color;
    invalidateFace();
}

QPointF AngularMeter::dialCentre(const QRectF &rect) const
{
    return geometry(rect).centre;
}

double AngularMeter::dialRadius(const QRectF &rect) const
{
    return geometry(rect).radius;
}

void AngularMeter::updateScaleMap()
{
    scaleMap_.setScaleInterval(minimum_, maximum_);
    // The paint interval runs down from angleOffset_ by angleRange_, the same clockwise sweep
    // along which scale() and drawFace lay out labels, ticks and zones.
    scaleMap_.setPaintInterval(angleOffset_, angleOffset_ - angleRange_);
}

void AngularMeter::invalidateFace()
{
    // Everything derived from the settings goes: the face pixmap, the cached geometry, and the
    // label layout, which is reset to a default Scale so that the next scale() call rebuilds it.
    face_.invalidate();
    geometryValid_ = false;
    scale_ = Scale();
    update();
}

void AngularMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(&painter, rect());
    // needleArea_ is told the needle's bounds as just painted, for setPosition's partial repaint.
    needleArea_.painted(needleBounds());
}

QList<QRectF> AngularMeter::labelRects(const QRectF &rect) const
{
    QList<QRectF> rects;
    for (const Label &label : scale(rect.size()).labels)
        rects.append(label.box.translated(rect.topLeft()));
    return rects;
}

// The labels stand just inside the face's edge, each as far out as its digits allow in its
// direction, where the scale has the most room; the zone band runs inside the innermost of
// them, and the needle ends within the band. So the needle reaches the ticks and never covers
// a label, and neighbouring labels are spread along the widest circle the face has.
const AngularMeter::Scale &AngularMeter::scale(const QSizeF &size) const
{
    // With the settings fixed the layout depends only on the size, and every setter that changes
    // it resets scale_.
    if (scale_.size == size)
        return scale_;
    const Geometry g = geometry(QRectF(QPointF(0, 0), size));
    const double r = g.radius;
    // Outer edge of the label ring, a small gap inside the face: radius 100 gives 93 - 3 = 90.
    const double labelOuter = faceRadius(r) - std::max(3.0, r * 0.03);
    const QFontMetricsF metrics(labelFont_);
    Scale result;
    result.size = size;
    double innermost = labelOuter;
    for (int i = 0; i <= labels_; ++i) {
        const double degrees = angleOffset_ - double(angleRange_) * i / labels_;
        const double value = minimum_ + (maximum_ - minimum_) * i / labels_;
        Label label;
        label.text = QString::number(value, 'f', decimals_);
        const QRectF ink = metrics.tightBoundingRect(label.text);
        const double radians = qDegreesToRadians(degrees);
        // How far the ink box reaches from its centre toward the dial's centre: half its width at
        // 0 degrees, half its height at 90. A 20 by 10 box at 225 degrees reaches 0.707 × 10 +
        // 0.707 × 5 = 10.6.
        const double reach = std::abs(std::cos(radians)) * ink.width() / 2 +
                             std::abs(std::sin(radians)) * ink.height() / 2;
        const QPointF at = polar(g.centre, labelOuter - reach, degrees);
        label.box =
            QRectF(at.x() - ink.width() / 2, at.y() - ink.height() / 2, ink.width(), ink.height());
        // drawText places text by its baseline origin, so subtracting the tight box's offset from
        // that origin puts the ink exactly in box.
        label.baseline = label.box.topLeft() - ink.topLeft();
        // The label's inner edge lies 2 × reach inside labelOuter; the smallest over all labels
        // bounds the band.
        innermost = std::min(innermost, labelOuter - 2 * reach);
        result.labels.append(label);
    }
    // With radius 100 and innermost 70: band width 8.5, outer edge 67, needle tip 67 - 5.1 = 61.9,
    // inside the band.
    result.bandWidth = std::max(4.0, r * 0.085);
    result.bandOuter = innermost - std::max(3.0, r * 0.025);
    result.needleTip = result.bandOuter - result.bandWidth * 0.6;
    scale_ = result;
    return scale_;
}

AngularMeter::Geometry AngularMeter::geometry(const QRectF &rect) const
{
    // Kept for the size last asked: a needle's move asks for it twice.
    if (geometryValid_ && geometryRect_ == rect)
        return geometry_;
    // How far below the centre the scale reaches, as a part of the radius: the base is cut
    // a little below that.
    const double start = qDegreesToRadians(double(angleOffset_));
    // Angles run anticlockwise from 3 o'clock with y upward, so a negative sine is below the
    // centre; drop is how far below it the scale's ends reach, as a part of the radius.
    const double end = qDegreesToRadians(double(angleOffset_ - angleRange_));
    double drop = std::max(-std::sin(start), -std::sin(end));
    // lowest is how far clockwise from the start straight down (270 degrees) lies; when that is
    // within the sweep, the scale passes the bottom and the whole circle is needed.
    const double lowest = std::fmod(std::fmod(angleOffset_ - 270.0, 360.0) + 360.0, 360.0);
    if (lowest <= angleRange_)
        drop = 1.0;
    // Defaults, offset 225 and sweep 270: both ends give drop 0.707 and lowest is 315 > 270, so
    // baseRatio is 0.807; the clamp keeps it between 0.8 and 1.
    const double baseRatio = std::clamp(drop + 0.1, 0.8, 1.0);

    Geometry g;
    // The dial spans one radius above the centre and baseRatio radii below it; at 289 by 277 the
    // width allows 142.5 and the height 151.1, so the radius is 142.5.
    g.radius = std::max(4.0, std::min((rect.width() - 2 * Margin) / 2,
                                      (rect.height() - 2 * Margin) / (1 + baseRatio)));
    g.centre = QPointF(rect.center().x(), rect.top() + Margin + g.radius);
    g.base = g.centre.y() + baseRatio * g.radius;
    geometryRect_ = rect;
    geometry_ = g;
    geometryValid_ = true;
    return g;
}

void AngularMeter::paint(QPainter *painter, const QRectF &rect) const
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap &face =
        face_.face(rect.size(), ratio, [this](QPainter *p, const QRectF &r) { drawFace(p, r); });
    painter->drawPixmap(rect.topLeft(), face);

    painter->save();
    painter->translate(rect.topLeft());
    // Geometry and scale are asked for with a rect at the origin, as needleBounds asks, so both
    // caches are shared; the translation puts that origin at rect's corner.
    drawNeedle(painter, geometry(QRectF(QPointF(0, 0), rect.size())), scale(rect.size()).needleTip);
    painter->restore();
}

void AngularMeter::drawFace(QPainter *painter, const QRectF &rect) const
{
    const Geometry g = geometry(rect);
    const double r = g.radius;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);

    // Chrome bezel, lit from the top left, with a dark lip where it meets the face.
    const double bezel = bezelWidth(r);
    QLinearGradient chrome(g.centre - QPointF(r, r), g.centre + QPointF(r, r));
    chrome.setColorAt(0.0, QColor(246, 246, 250));
    chrome.setColorAt(0.35, QColor(178, 180, 186));
    chrome.setColorAt(0.6, QColor(104, 106, 112));
    chrome.setColorAt(1.0, QColor(48, 48, 52));
    painter->setBrush(chrome);
    painter->drawPath(dialShape(g.centre, r, g.base));

    QLinearGradient lip(g.centre - QPointF(r, r), g.centre + QPointF(r, r));
    lip.setColorAt(0.0, QColor(40, 40, 44));
    lip.setColorAt(1.0, QColor(200, 200, 206));
    painter->setBrush(lip);
    // Inset by the bezel width with the base raised by the same amount, so the bezel is as thick
    // along the flat base as around the circle.
    painter->drawPath(dialShape(g.centre, r - bezel, g.base - bezel));

    const double face = faceRadius(r);
    QRadialGradient faceGradient(g.centre - QPointF(0, r * 0.25), r);
    faceGradient.setColorAt(0.0, QColor(44, 46, 52));
    faceGradient.setColorAt(0.7, QColor(18, 19, 22));
    faceGradient.setColorAt(1.0, QColor(6, 6, 8));
    painter->setBrush(faceGradient);
    painter->drawPath(dialShape(g.centre, face, g.base - bezel - 1.5));
    painter->setBrush(Qt::NoBrush);

    // The zone band, ruled by the ticks.
    const Scale &layout = scale(rect.size());
    const double bandOuter = layout.bandOuter;
    const double bandWidth = layout.bandWidth;
    const double bandInner = bandOuter - bandWidth;
    const double bandMiddle = bandOuter - bandWidth / 2;
    const QRectF bandBox(g.centre.x() - bandMiddle, g.centre.y() - bandMiddle, 2 * bandMiddle,
                         2 * bandMiddle);
    // Defaults 60 and 80 give zones of 0 to 60, 60 to 80 and 80 to 100. With percent1 70 and
    // percent2 50, zone 2 is empty and skipped, and zone 3 runs from 70.
    const double from[3] = {0.0, double(percent1_), double(std::max(percent1_, percent2_))};
    const double to[3] = {double(percent1_), double(percent2_), 100.0};
    for (int zone = 0; zone < 3; ++zone) {
        if (to[zone] <= from[zone])
            continue;
        painter->setPen(QPen(zoneColors_[zone], bandWidth, Qt::SolidLine, Qt::FlatCap));
        // drawArc takes sixteenths of a degree, positive anticlockwise, so the span is negative to
        // go clockwise. The pen is as wide as the band and centred on its middle circle, so it
        // covers bandInner to bandOuter, and the flat cap ends each zone at its angle.
        painter->drawArc(bandBox,
                         int(std::lround((angleOffset_ - angleRange_ * from[zone] / 100.0) * 16)),
                         int(std::lround(-angleRange_ * (to[zone] - from[zone]) / 100.0 * 16)));
    }
    // A fine light edge along the inside of the band.
    painter->setPen(QPen(QColor(220, 220, 224, 140), 1.0));
    const double edge = bandInner - 1.0;
    painter->drawArc(QRectF(g.centre.x() - edge, g.centre.y() - edge, 2 * edge, 2 * edge),
                     angleOffset_ * 16, -angleRange_ * 16);

    for (int i = 0; i <= ticks_; ++i) {
        const double degrees = angleOffset_ - double(angleRange_) * i / ticks_;
        painter->setPen(QPen(tickColor_, 1.0, Qt::SolidLine, Qt::FlatCap));
        // Minor ticks run from half a pixel outside the band to its middle; the label ticks below
        // cross the whole band.
        painter->drawLine(polar(g.centre, bandOuter + 0.5, degrees),
                          polar(g.centre, bandOuter - bandWidth * 0.5, degrees));
    }
    painter->setPen(QPen(tickColor_, 2.4, Qt::SolidLine, Qt::FlatCap));
    for (int i = 0; i <= labels_; ++i) {
        const double degrees = angleOffset_ - double(angleRange_) * i / labels_;
        painter->drawLine(polar(g.centre, bandOuter + 0.5, degrees),
                          polar(g.centre, bandInner - 0.5, degrees));
    }
    painter->setFont(labelFont_);
    painter->setPen(labelColor_);
    for (const Label &label : layout.labels)
        painter->drawText(label.baseline, label.text);

    if (!caption_.isEmpty()) {
        painter->setFont(captionFont_);
        painter->setPen(captionColor_);
        const QFontMetricsF captionMetrics(captionFont_);
        const QPointF at(g.centre.x(), g.centre.y() + r * 0.42);
        const double width = captionMetrics.horizontalAdvance(caption_) + 6;
        painter->drawText(QRectF(at.x() - width / 2, at.y() - captionMetrics.height() / 2, width,
                                 captionMetrics.height()),
                          Qt::AlignCenter, caption_);
    }
}

void AngularMeter::drawNeedle(QPainter *painter, const Geometry &g, double tip) const
{
    painter->setRenderHint(QPainter::Antialiasing);
    const double r = g.radius;
    const double degrees = scaleMap_.transform(position_);
    const double tail = r * 0.16;
    const double halfWidth = std::max(2.0, r * 0.028);

    // Drawn along the positive x axis, then turned into place.
    const QPointF shape[] = {
        {-tail, -halfWidth * 1.2}, {0, -halfWidth}, {tip, -0.7}, {tip, 0.7}, {0, halfWidth},
        {-tail, halfWidth * 1.2}};

    ShapeLayer layer(painter);
    painter->save();
    painter->translate(g.centre + QPointF(2, 2.5));
    // Qt turns positive angles clockwise on screen while scale angles run anticlockwise, hence the
    // minus.
    painter->rotate(-degrees);
    layer.fill(shape, 6, QColor(0, 0, 0, 110));
    painter->restore();

    painter->save();
    painter->translate(g.centre);
    painter->rotate(-degrees);
    layer.fillOutlined(shape, 6, needleColor_, needleColor_.darker(160), 0.8);
    layer.draw();
    painter->restore();

    drawCentreDot(painter, g);
}

void AngularMeter::drawCentreDot(QPainter *painter, const Geometry &g) const
{
    // The dot's shading is a radial gradient, dear to fill at every paint.
    const double dot = centreDotRadius(g.radius);
    const QRectF area(g.centre - QPointF(dot + 1.5, dot + 1.5), QSizeF(2 * dot + 3, 2 * dot + 3));
    centreDot_.paint(painter, area, [this, g, dot](QPainter *p, const QRectF &) {
        p->setRenderHint(QPainter::Antialiasing);
        QRadialGradient shine(g.centre - QPointF(dot / 3, dot / 3), dot * 1.3);
        shine.setColorAt(0.0, centerDotColor_.lighter(170));
        shine.setColorAt(0.5, centerDotColor_);
        shine.setColorAt(1.0, centerDotColor_.darker(200));
        p->setPen(QPen(QColor(20, 20, 20), 1.0));
        p->setBrush(shine);
        p->drawEllipse(g.centre, dot, dot);
    });
}

QRect AngularMeter::needleBounds() const
{
    // The widget's rect at the origin is the same rect paint gets from paintEvent, so geometry and
    // scale come from their caches.
    const QRectF area(QPointF(0, 0), QSizeF(size()));
    const Geometry g = geometry(area);
    const double r = g.radius;
    const double tip = scale(area.size()).needleTip;
    const double radians = qDegreesToRadians(scaleMap_.transform(position_));
    // Unit vector along the needle, with y negated because widget y grows downward.
    const QPointF along(std::cos(radians), -std::sin(radians));
    const double halfWidth = std::max(2.0, r * 0.028) * 1.2;
    const QPointF across(-along.y() * halfWidth, along.x() * halfWidth);
    QRectF bounds(g.centre, g.centre);
    // Both sides of the tip and of the tail end bound the needle, starting from a box at the
    // centre.
    for (const QPointF &end : {g.centre + along * tip, g.centre - along * (r * 0.16)}) {
        for (const QPointF &side : {end + across, end - across}) {
            bounds.setLeft(std::min(bounds.left(), side.x()));
            bounds.setRight(std::max(bounds.right(), side.x()));
            bounds.setTop(std::min(bounds.top(), side.y()));
            bounds.setBottom(std::max(bounds.bottom(), side.y()));
        }
    }
    const double dot = centreDotRadius(r) + 1.5;
    // The shadow lies 2.5 pixels off; a pixel more for the edges' smoothing.
    return (bounds | QRectF(g.centre - QPointF(dot, dot), QSizeF(2 * dot, 2 * dot)))
        .adjusted(-2, -2, 5, 5)
        .toAlignedRect();
}
} // namespace instruments
