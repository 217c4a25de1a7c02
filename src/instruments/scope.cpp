/*
 * Draws a multichannel strip chart and keeps each channel's samples in a fixed ring buffer that
 * push() fills, fed by addValue() and by the timer's tick(). Painting lays down the face first:
 * the bevel, the background and the grid, obtained from face_ and drawn by drawFace(). It then
 * draws the base line and each channel's trace. When the device transform is a whole-pixel
 * translation, each trace comes from its own TraceLayer pixmap, which is scrolled and partly
 * redrawn; otherwise it is stroked directly with antialiasing. Setters for parts of the face call
 * invalidateFace(), while those affecting only traces or the base line just call update().
 */
#include "scope.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace instruments {

Scope::Scope(QWidget *parent) : QWidget(parent), channels_(1)
{
    // paint() starts by drawing the face pixmap, sized to the whole rect, at its top left, so Qt
    // need not clear the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    timer_.setInterval(interval_);
    connect(&timer_, &QTimer::timeout, this, &Scope::tick);
}

void Scope::setRange(int minimum, int maximum)
{
    // An inverted range collapses onto the minimum: setRange(50, 10) gives 50..50, and the
    // painters' span of at least 1 avoids dividing by zero.
    maximum = std::max(minimum, maximum);
    if (minimum == minimum_ && maximum == maximum_)
        return;
    minimum_ = minimum;
    maximum_ = maximum;
    // Stored samples are kept inside the range. A new range also no longer matches the minimum and
    // maximum a TraceLayer was drawn with, which forces a full redraw.
    for (Channel &channel : channels_) {
        for (int &value : channel.samples)
            value = std::clamp(value, minimum_, maximum_);
    }
    invalidateFace();
}

void Scope::setChannels(int count)
{
    count = std::max(count, 1);
    if (count == channels())
        return;
    // Existing channels keep their samples, and added ones start empty in the default colour.
    // layers_ follows the new size at the next paint.
    channels_.resize(std::size_t(count));
    update();
}

void Scope::setChannelColor(int channel, const QColor &color)
{
    Channel &target = channels_[std::size_t(clampChannel(channel))];
    if (target.color == color)
        return;
    target.color = color;
    update();
}

void Scope::setGridColor(const QColor &color)
{
    if (color == gridColor_)
        return;
    gridColor_ = color;
    // The grid is part of the face, so the face must be rebuilt; the base line is drawn on every
    // paint, so its setter only calls update().
    invalidateFace();
}

void Scope::setBaseLineColor(const QColor &color)
{
    if (color == baseLineColor_)
        return;
    baseLineColor_ = color;
    update();
}

void Scope::setBevel(const Bevel &bevel)
{
    if (bevel == bevel_)
        return;
    bevel_ = bevel;
    invalidateFace();
}

void Scope::push(Channel &channel, int value)
{
    // newest starts at -1, so the first sample lands at index 0. count stops at MaxSamples while
    // pushed keeps counting, which lets paintTraceLayer() tell how many samples arrived since its
    // last paint.
    channel.newest = (channel.newest + 1) % MaxSamples;
    channel.samples[std::size_t(channel.newest)] = std::clamp(value, minimum_, maximum_);
    channel.count = std::min(channel.count + 1, MaxSamples);
    ++channel.pushed;
}

void Scope::addValue(int channel, int value)
{
    push(channels_[std::size_t(clampChannel(channel))], value);
    update();
}

int Scope::sampleCount(int channel) const
{
    return channels_[std::size_t(clampChannel(channel))].count;
}

int Scope::sample(int channel, int age) const
{
    const Channel &source = channels_[std::size_t(clampChannel(channel))];
    // Ages older than what is stored read as the minimum, i.e. the base line.
    if (age < 0 || age >= source.count)
        return minimum_;
    // Adding MaxSamples keeps the operand non-negative: with newest 2 and age 5, (2 - 5 + 999) %
    // 999 = 996.
    return source.samples[std::size_t((source.newest - age + MaxSamples) % MaxSamples)];
}

void Scope::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    restartTimer();
}

void Scope::setInterval(int milliseconds)
{
    milliseconds = std::max(milliseconds, 1);
    if (milliseconds == interval_)
        return;
    interval_ = milliseconds;
    restartTimer();
}

void Scope::setFrequency(int samplesPerTick)
{
    // No restart is needed, because tick() reads frequency_ on every timeout.
    frequency_ = std::max(samplesPerTick, 1);
}

void Scope::setThreaded(bool threaded)
{
    if (threaded == threaded_)
        return;
    threaded_ = threaded;
    restartTimer();
}

void Scope::restartTimer()
{
    // The timer is stopped before its interval and type change, and started again only while
    // active.
    timer_.stop();
    timer_.setInterval(interval_);
    timer_.setTimerType(threaded_ ? Qt::PreciseTimer : Qt::CoarseTimer);
    if (active_)
        timer_.start();
}

void Scope::tick()
{
    for (Channel &channel : channels_) {
        for (int i = 0; i < frequency_; ++i)
            push(channel, minimum_);
    }
    update();
}

void Scope::invalidateFace()
{
    face_.invalidate();
    update();
}

QRectF Scope::plotRect(const QRectF &rect) const
{
    // The frame is the bevel width plus one pixel for the grid's border line.
    const double frame = bevel_.width() + 1.0;
    return rect.adjusted(frame, frame, -frame, -frame);
}

void Scope::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(&painter, rect());
}

void Scope::drawFace(QPainter *painter, const QRectF &rect) const
{
    const QRectF inside = drawBevel(painter, rect, bevel_);
    painter->fillRect(inside, backgroundColor_);
    const QRectF plot = plotRect(rect);

    // A dotted grid of squares about a sixth of the height, centred on the plot.
    const int rows = std::max(2, int(std::lround(plot.height() / 14.0)));
    // A plot 56 pixels high gives 4 rows of 14 pixels; 120 pixels wide then gives lround(120 / 14)
    // = 9 columns of about 13.3 pixels.
    const double cell = plot.height() / rows;
    QPen pen(gridColor_, 1.0, Qt::DotLine);
    painter->setPen(pen);
    for (int i = 1; i < rows; ++i) {
        // Flooring then adding 0.5 centres each one-pixel line on a pixel row, so the dotted line
        // stays sharp.
        const double y = std::floor(plot.top() + i * cell) + 0.5;
        painter->drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    const int columns = std::max(1, int(std::lround(plot.width() / cell)));
    const double step = plot.width() / columns;
    for (int i = 1; i < columns; ++i) {
        const double x = std::floor(plot.left() + i * step) + 0.5;
        painter->drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    painter->setPen(QPen(gridColor_, 1.0));
    painter->drawRect(plot.adjusted(-0.5, -0.5, -0.5, -0.5));
}

void Scope::paint(QPainter *painter, const QRectF &rect) const
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap &face =
        face_.face(rect.size(), ratio, [this](QPainter *p, const QRectF &r) { drawFace(p, r); });
    painter->drawPixmap(rect.topLeft(), face);

    const QRectF plot = plotRect(rect);
    painter->save();
    painter->setClipRect(plot);
    // yOf maps the minimum to one pixel above the plot's bottom and the maximum to one below its
    // top: for a plot from 0 to 50, minimum goes to 49 and maximum to 1.
    const double span = std::max(1, maximum_ - minimum_);
    const auto yOf = [&](int value) {
        return plot.bottom() - 1.0 - (value - minimum_) / span * (plot.height() - 2.0);
    };

    painter->setPen(QPen(baseLineColor_, 1.0));
    const double base = std::floor(yOf(minimum_)) + 0.5;
    painter->drawLine(QPointF(plot.left(), base), QPointF(plot.right(), base));

    // Copies of a trace need whole pixels: the plot on them, and a plain or moved painter.
    const QTransform &transform = painter->deviceTransform();
    const QRect pixels = plot.toRect();
    // Scrolling a cached pixmap keeps pixels aligned only when the device transform is at most an
    // integer translation and the plot has integer edges.
    const bool copies = transform.type() <= QTransform::TxTranslate &&
                        transform.dx() == std::round(transform.dx()) &&
                        transform.dy() == std::round(transform.dy()) && QRectF(pixels) == plot;
    layers_.resize(channels_.size());
    for (int c = 0; c < channels(); ++c) {
        if (copies) {
            paintTraceLayer(painter, c, pixels);
        } else {
            painter->setRenderHint(QPainter::Antialiasing);
            // One sample per SampleSpacing pixels, plus 2 so the oldest segment reaches past the
            // left edge: a width of 100 takes 52 ages.
            drawTrace(painter, c, plot, int(plot.width()) / SampleSpacing + 2);
        }
    }
    painter->restore();
}

void Scope::drawTrace(QPainter *painter, int c, const QRectF &plot, int ages) const
{
    const Channel &channel = channels_[std::size_t(c)];
    const int count = std::min(channel.count, ages);
    if (count == 0)
        return;
    const double span = std::max(1, maximum_ - minimum_);
    const auto yOf = [&](int value) {
        return plot.bottom() - 1.0 - (value - minimum_) / span * (plot.height() - 2.0);
    };
    // Segments with square caps look like one polyline with round joins; stroking the
    // polyline as a whole costs milliseconds once the trace zigzags, as a narrowband O2
    // signal does, because its outline crosses itself at every sample.
    trace_.clear();
    // The newest sample sits one pixel inside the right edge, and each older one SampleSpacing
    // pixels further left.
    QPointF previous(plot.right() - 1.0, yOf(sample(c, 0)));
    for (int age = 1; age < count; ++age) {
        const QPointF next(plot.right() - 1.0 - age * SampleSpacing, yOf(sample(c, age)));
        trace_.append(previous);
        trace_.append(next);
        previous = next;
    }
    // A single sample has no segment to stroke, so it is drawn as a round-capped point.
    if (count == 1) {
        painter->setPen(QPen(channel.color, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter->drawPoint(previous);
    } else {
        painter->setPen(QPen(channel.color, 1.6, Qt::SolidLine, Qt::SquareCap));
        // trace_ holds two points per segment.
        painter->drawLines(trace_.constData(), int(trace_.size() / 2));
    }
}

// The segments are stroked as one shape, so a pixel's colour depends only on the segments that
// touch it: the strip on the right that the newest segments reach, redrawn with every segment
// that touches it, gives the same pixels as drawing the whole trace again.
void Scope::paintTraceLayer(QPainter *painter, int c, const QRect &plot) const
{
    const Channel &channel = channels_[std::size_t(c)];
    TraceLayer &layer = layers_[std::size_t(c)];
    const int visible = plot.width() / SampleSpacing + 2;
    // The difference of the two counters is the number of samples pushed since this layer was last
    // drawn.
    const quint64 added = channel.pushed - layer.pushed;
    const bool same = !layer.pixmap.isNull() && layer.plot == plot &&
                      layer.color == channel.color && layer.minimum == minimum_ &&
                      layer.maximum == maximum_;
    // Anything that changes the trace's pixels, or more new samples than the layer shows, means a
    // full redraw. For width 100, visible is 52, so 60 new samples redraw everything.
    if (!same || added > quint64(visible)) {
        layer = {QPixmap(plot.size()), plot, channel.color, minimum_, maximum_, channel.pushed};
        layer.pixmap.fill(Qt::transparent);
        QPainter trace(&layer.pixmap);
        trace.setRenderHint(QPainter::Antialiasing);
        trace.translate(-plot.topLeft());
        drawTrace(&trace, c, plot, visible);
    } else if (added > 0) {
        // Each new sample moves the trace SampleSpacing pixels left, so 3 samples scroll it by 6
        // pixels.
        const int shift = int(added) * SampleSpacing;
        layer.pixmap.scroll(-shift, 0, layer.pixmap.rect());
        // The new segments, their square caps and their smoothed edges.
        const int strip = std::min(plot.width(), shift + 6);
        const QRect redraw(plot.width() - strip, 0, strip, plot.height());
        QPainter trace(&layer.pixmap);
        // Source mode makes the strip truly transparent; drawing transparent with SourceOver would
        // leave the old pixels.
        trace.setCompositionMode(QPainter::CompositionMode_Source);
        trace.fillRect(redraw, Qt::transparent);
        trace.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // The clip keeps the redrawn segments inside the cleared strip, so pixels to its left are
        // not blended a second time.
        trace.setClipRect(redraw);
        trace.setRenderHint(QPainter::Antialiasing);
        trace.translate(-plot.topLeft());
        // This reaches the oldest segment that can touch the strip: a 6-pixel shift gives a strip
        // of 12 pixels and 9 ages.
        drawTrace(&trace, c, plot, strip / SampleSpacing + 3);
        layer.pushed = channel.pushed;
    }
    painter->drawPixmap(plot.topLeft(), layer.pixmap);
}

} // namespace instruments
