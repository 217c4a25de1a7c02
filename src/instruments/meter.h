#pragma once

#include "bevel.h"
#include "facecache.h"
#include "scalemap.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

#include <algorithm>

namespace instruments {

// A panel meter: a needle swinging about a pivot near the bottom edge over an arc scale with
// ticks, numbered labels and three coloured zones, and a caption on the face. Integer range
// and position; positions outside the range are clamped to it.
class Meter : public QWidget
{
    Q_OBJECT
public:
    explicit Meter(QWidget *parent = nullptr);

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    void setRange(int minimum, int maximum);

    int position() const { return position_; }
    void setPosition(int position);

    // Half the sweep of the scale: how far, in degrees, each end lies from upright.
    int angle() const { return angle_; }
    void setAngle(int degrees);

    // Zone 1 runs from the start of the scale to percent1 of it, zone 2 from there to
    // percent2, zone 3 from the larger of the two to the end; an empty zone is not drawn.
    int percent1() const { return percent1_; }
    void setPercent1(int percent);
    int percent2() const { return percent2_; }
    void setPercent2(int percent);

    // Tick marks along the scale, both ends included.
    int scaleTicks() const { return scaleTicks_; }
    void setScaleTicks(int ticks);

    QString caption() const { return caption_; }
    void setCaption(const QString &caption);

    QColor faceColor() const { return faceColor_; }
    void setFaceColor(const QColor &color);
    // Scale, labels and caption; their font is the widget's font.
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor &color);
    QColor needleColor() const { return needleColor_; }

    Bevel bevel() const { return bevel_; }
    void setBevel(const Bevel &bevel);

    // Where the needle turns when the meter is painted into rect.
    QPointF needleCentre(const QRectF &rect) const;
    // How far the needle reaches from its centre.
    double needleLength(const QRectF &rect) const;

    void paint(QPainter *painter, const QRectF &rect) const;

    QSize sizeHint() const override { return {289, 177}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Geometry
    {
        QRectF face;
        QPointF pivot;
        double radius = 0; // of the scale's base arc
        double majorTick = 0;
    };

    Geometry geometry(const QRectF &rect) const;
    static double hubRadius(const Geometry &geometry)
    {
        return std::clamp(geometry.radius * 0.06, 4.0, 8.0);
    }
    // What the needle, its shadow and its cap cover in the widget.
    QRect needleBounds() const;
    void updateScaleMap();
    void invalidateFace();
    void drawFace(QPainter *painter, const QRectF &rect) const;
    void drawNeedle(QPainter *painter, const Geometry &geometry) const;

    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
    int angle_ = 45;
    int percent1_ = 60;
    int percent2_ = 80;
    const QColor zoneColors_[3] = {QColor(40, 190, 60), QColor(255, 204, 0), QColor(230, 40, 30)};
    int scaleTicks_ = 11;
    QString caption_;
    QColor faceColor_ = Qt::black;
    QColor textColor_ = QColor(192, 192, 192);
    const QColor needleColor_ = QColor(255, 64, 32);
    Bevel bevel_;
    ScaleMap scaleMap_; // value to angle in degrees, anticlockwise from the positive x axis
    mutable FaceCache face_;
    mutable SpriteCache hubCap_;
    MovingPartArea needleArea_;
    mutable bool geometryValid_ = false;
    mutable QRectF geometryRect_;
    mutable Geometry geometry_;
};

} // namespace instruments
