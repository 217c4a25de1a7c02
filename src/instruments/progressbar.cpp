/*
 * A ProgressBar blits a cached face, made of the bevel and a trough shaded dark at the top to
 * light at the bottom. On each paint it then draws the filled part over it, as one gradient bar or
 * a row of blocks. Setters keep the position within the range, skip unchanged values and repaint;
 * only a bevel change drops the face.
 */
#include "progressbar.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace instruments {

ProgressBar::ProgressBar(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ProgressBar::setRange(int minimum, int maximum)
{
    // Normalised first, so the comparison sees the range that would be stored.
    maximum = std::max(minimum, maximum);
    if (minimum == minimum_ && maximum == maximum_)
        return;
    minimum_ = minimum;
    maximum_ = maximum;
    position_ = std::clamp(position_, minimum_, maximum_);
    update();
}

void ProgressBar::setPosition(int position)
{
    const int clamped = std::clamp(position, minimum_, maximum_);
    if (clamped == position_)
        return;
    position_ = clamped;
    update();
}

void ProgressBar::setStep(int step)
{
    step_ = step;
}

void ProgressBar::stepIt()
{
    // Summed in 64 bits so a step near the int limits cannot overflow before clamping: position
    // 95, step 10 and maximum 100 give 100.
    setPosition(int(std::clamp(qint64(position_) + step_, qint64(minimum_), qint64(maximum_))));
}

void ProgressBar::setSmooth(bool smooth)
{
    if (smooth == smooth_)
        return;
    smooth_ = smooth;
    update();
}

void ProgressBar::setBevel(const Bevel &bevel)
{
    if (bevel == bevel_)
        return;
    bevel_ = bevel;
    invalidateFace();
}

void ProgressBar::invalidateFace()
{
    face_.invalidate();
    update();
}

QRectF ProgressBar::barArea(const QRectF &rect) const
{
    // Two pixels of trough stay free between the frame and the bar.
    const double frame = bevel_.width() + 2.0;
    return rect.adjusted(frame, frame, -frame, -frame);
}

void ProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(&painter, rect());
}

void ProgressBar::drawFace(QPainter *painter, const QRectF &rect) const
{
    const QRectF inside = drawBevel(painter, rect, bevel_);
    QLinearGradient trough(inside.topLeft(), inside.bottomLeft());
    trough.setColorAt(0.0, backgroundColor_.darker(140));
    trough.setColorAt(0.5, backgroundColor_);
    trough.setColorAt(1.0, backgroundColor_.lighter(130));
    painter->fillRect(inside, trough);
}

void ProgressBar::paint(QPainter *painter, const QRectF &rect) const
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap &face =
        face_.face(rect.size(), ratio, [this](QPainter *p, const QRectF &r) { drawFace(p, r); });
    painter->drawPixmap(rect.topLeft(), face);

    const QRectF area = barArea(rect);
    // At least 1, so an empty range does not divide by zero; the position then equals the minimum
    // and nothing is filled.
    const double span = std::max(1, maximum_ - minimum_);
    // Rounded to whole pixels: a 200-pixel area at 33 of 0 to 100 fills 66.
    const double filled = std::round(area.width() * (position_ - minimum_) / span);
    if (filled <= 0)
        return;

    // Lit from above like a rounded rod.
    QLinearGradient rod(area.topLeft(), area.bottomLeft());
    rod.setColorAt(0.0, barColor_.lighter(150));
    rod.setColorAt(0.45, barColor_);
    rod.setColorAt(1.0, barColor_.darker(170));
    if (smooth_) {
        painter->fillRect(QRectF(area.left(), area.top(), filled, area.height()), rod);
        return;
    }
    // Blocks are 45% of the bar's height, at least 4 pixels, with 2-pixel gaps. Height 30 gives
    // blocks of 14 every 16 pixels, so 66 filled pixels give blocks at 0, 16, 32 and 48 and a last
    // one 2 wide at 64.
    const double block = std::max(4.0, std::round(area.height() * 0.45));
    const double gap = 2.0;
    for (double x = area.left(); x < area.left() + filled; x += block + gap) {
        const double width = std::min(block, area.left() + filled - x);
        painter->fillRect(QRectF(x, area.top(), width, area.height()), rod);
    }
}

} // namespace instruments
