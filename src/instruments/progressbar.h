#pragma once

#include "bevel.h"
#include "facecache.h"
#include "scalemap.h"

#include <QColor>
#include <QWidget>

namespace instruments {

// A horizontal bar over an integer range, filled from the left up to its position: one
// smooth bar, or a row of blocks. Positions outside the range are clamped to it.
class ProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressBar(QWidget *parent = nullptr);

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    void setRange(int minimum, int maximum);

    int position() const { return position_; }
    void setPosition(int position);

    // stepIt() moves the position on by step.
    int step() const { return step_; }
    void setStep(int step);
    void stepIt();

    bool isSmooth() const { return smooth_; }
    void setSmooth(bool smooth);

    QColor barColor() const { return barColor_; }

    Bevel bevel() const { return bevel_; }
    void setBevel(const Bevel &bevel);

    // The area the bar fills when the whole range is shown in rect.
    QRectF barArea(const QRectF &rect) const;

    void paint(QPainter *painter, const QRectF &rect) const;

    QSize sizeHint() const override { return {297, 66}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void invalidateFace();
    void drawFace(QPainter *painter, const QRectF &rect) const;

    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 100;
    int step_ = 10;
    bool smooth_ = false;
    const QColor barColor_ = QColor(40, 200, 64);
    const QColor backgroundColor_ = QColor(16, 16, 18);
    Bevel bevel_;
    mutable FaceCache face_;
};

} // namespace instruments
