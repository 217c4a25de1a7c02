#pragma once

#include "facecache.h"
#include "scalemap.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace instruments {

// A round dial with a chrome bezel, a band of coloured zones ruled by the ticks, numbered
// labels, a needle with a centre dot and a caption below the centre. The dial's base is cut
// flat below the scale's gap, so that it fits short places. Floating-point range and position;
// positions outside the range are clamped to it.
class AngularMeter : public QWidget
{
    Q_OBJECT
public:
    explicit AngularMeter(QWidget *parent = nullptr);

    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    void setRange(double minimum, double maximum);

    double position() const { return position_; }
    void setPosition(double position);

    // Decimals of the numbered labels.
    int decimals() const { return decimals_; }
    void setDecimals(int decimals);

    // Equal divisions of the scale marked by ticks, and by numbered labels (a label tick is
    // drawn longer and heavier).
    int ticks() const { return ticks_; }
    void setTicks(int divisions);
    QColor tickColor() const { return tickColor_; }
    void setTickColor(const QColor &color);
    int labels() const { return labels_; }
    void setLabels(int divisions);

    // Zone 1 runs from the start of the scale to percent1 of it, zone 2 from there to
    // percent2, zone 3 from the larger of the two to the end.
    int percent1() const { return percent1_; }
    void setPercent1(int percent);
    int percent2() const { return percent2_; }
    void setPercent2(int percent);
    QColor zoneColor(int zone) const { return zoneColors_[zoneIndex(zone)]; }
    void setZoneColor(int zone, const QColor &color);

    // Where the scale starts, in degrees anticlockwise from 3 o'clock, and how far it sweeps
    // clockwise from there.
    int angleOffset() const { return angleOffset_; }
    void setAngleOffset(int degrees);
    int angleRange() const { return angleRange_; }
    void setAngleRange(int degrees);

    QColor centerDotColor() const { return centerDotColor_; }
    void setCenterDotColor(const QColor &color);
    QColor needleColor() const { return needleColor_; }

    QString caption() const { return caption_; }
    void setCaption(const QString &caption);
    QFont captionFont() const { return captionFont_; }
    void setCaptionFont(const QFont &font);
    QColor captionColor() const { return captionColor_; }
    void setCaptionColor(const QColor &color);
    QFont labelFont() const { return labelFont_; }
    void setLabelFont(const QFont &font);
    QColor labelColor() const { return labelColor_; }
    void setLabelColor(const QColor &color);

    // The dial's centre and radius when it is painted into rect.
    QPointF dialCentre(const QRectF &rect) const;
    double dialRadius(const QRectF &rect) const;

    // Where each numbered label's digits are, from the scale's start to its end, when the dial
    // is painted into rect.
    QList<QRectF> labelRects(const QRectF &rect) const;

    void paint(QPainter *painter, const QRectF &rect) const;

    QSize sizeHint() const override { return {289, 277}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Geometry
    {
        QPointF centre;
        double radius = 0;
        double base = 0; // y of the flat base
    };

    struct Label
    {
        QString text;
        QRectF box; // the digits' ink
        QPointF baseline;
    };
    // The rings of the scale, outside in: labels, zone band, needle tip.
    struct Scale
    {
        QSizeF size;
        QList<Label> labels;
        double bandOuter = 0;
        double bandWidth = 0;
        double needleTip = 0;
    };

    static int zoneIndex(int zone) { return qBound(1, zone, 3) - 1; }
    Geometry geometry(const QRectF &rect) const;
    const Scale &scale(const QSizeF &size) const;
    void updateScaleMap();
    void invalidateFace();
    void drawFace(QPainter *painter, const QRectF &rect) const;
    void drawNeedle(QPainter *painter, const Geometry &geometry, double tip) const;
    void drawCentreDot(QPainter *painter, const Geometry &geometry) const;
    // What the needle, its shadow and the centre dot cover in the widget.
    QRect needleBounds() const;

    double minimum_ = 0;
    double maximum_ = 100;
    double position_ = 0;
    int decimals_ = 0;
    int ticks_ = 50;
    QColor tickColor_ = Qt::black;
    int labels_ = 10;
    int percent1_ = 60;
    int percent2_ = 80;
    QColor zoneColors_[3] = {QColor(36, 168, 60), QColor(255, 140, 0), QColor(224, 32, 32)};
    int angleOffset_ = 225;
    int angleRange_ = 270;
    QColor centerDotColor_ = QColor(255, 0, 0);
    const QColor needleColor_ = QColor(255, 96, 24);
    QString caption_;
    QFont captionFont_;
    QColor captionColor_ = Qt::white;
    QFont labelFont_;
    QColor labelColor_ = Qt::white;
    ScaleMap scaleMap_; // value to angle in degrees, anticlockwise from 3 o'clock
    mutable FaceCache face_;
    mutable SpriteCache centreDot_;
    mutable Scale scale_; // for the size last painted; an empty size until then
    MovingPartArea needleArea_;
    mutable bool geometryValid_ = false;
    mutable QRectF geometryRect_;
    mutable Geometry geometry_;
};

} // namespace instruments
