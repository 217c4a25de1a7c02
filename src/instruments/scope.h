#pragma once

#include "bevel.h"
#include "facecache.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <array>
#include <vector>

namespace instruments {

// A strip chart: each channel keeps its newest samples, and the trace moves one step to the
// left with every sample added, the newest at the right edge. A horizontal base line marks the
// minimum, where an idle trace rests. An active scope adds samples at the minimum by itself,
// so that its traces drift back to the base line when no data comes.
class Scope : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxSamples = 999;
    // Pixels between two samples on the trace.
    static constexpr int SampleSpacing = 2;

    explicit Scope(QWidget *parent = nullptr);

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    void setRange(int minimum, int maximum);

    int channels() const { return int(channels_.size()); }
    void setChannels(int count);
    QColor channelColor(int channel) const
    {
        return channels_[std::size_t(clampChannel(channel))].color;
    }
    void setChannelColor(int channel, const QColor &color);

    QColor gridColor() const { return gridColor_; }
    void setGridColor(const QColor &color);
    QColor baseLineColor() const { return baseLineColor_; }
    void setBaseLineColor(const QColor &color);
    Bevel bevel() const { return bevel_; }
    void setBevel(const Bevel &bevel);

    // Stores value, clamped to the range, as the newest sample of the channel; a channel index
    // outside the channels is taken as the nearest channel. Repaints.
    void addValue(int channel, int value);
    int sampleCount(int channel) const;
    // The sample added age samples ago; age 0 is the newest.
    int sample(int channel, int age) const;

    // The scope's own clock: while active, every interval milliseconds it adds frequency
    // samples at the minimum to every channel. A threaded timer keeps the interval exact.
    bool isActive() const { return active_; }
    void setActive(bool active);
    int interval() const { return interval_; }
    void setInterval(int milliseconds);
    int frequency() const { return frequency_; }
    void setFrequency(int samplesPerTick);
    bool isThreaded() const { return threaded_; }
    void setThreaded(bool threaded);

    // The area the traces are drawn in when the scope is painted into rect.
    QRectF plotRect(const QRectF &rect) const;

    void paint(QPainter *painter, const QRectF &rect) const;

    QSize sizeHint() const override { return {133, 70}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Channel
    {
        std::array<int, MaxSamples> samples{};
        int newest = -1; // index of the newest sample in the ring
        int count = 0;
        quint64 pushed = 0; // samples added since the scope was made
        QColor color = QColor(0, 255, 0);
    };

    int clampChannel(int channel) const { return qBound(0, channel, channels() - 1); }
    void push(Channel &channel, int value);
    void tick();
    void restartTimer();
    void invalidateFace();
    void drawFace(QPainter *painter, const QRectF &rect) const;
    // Draws the segments of the channel's trace from the newest sample's up to the given age.
    void drawTrace(QPainter *painter, int channel, const QRectF &plot, int ages) const;
    void paintTraceLayer(QPainter *painter, int channel, const QRect &plot) const;

    // A channel's trace as last painted, on its own: the next paint moves it left by the
    // samples added since and draws only the newest segments.
    struct TraceLayer
    {
        QPixmap pixmap;
        QRect plot;
        QColor color;
        int minimum = 0;
        int maximum = 0;
        quint64 pushed = 0;
    };

    int minimum_ = 0;
    int maximum_ = 100;
    std::vector<Channel> channels_;
    QColor gridColor_ = QColor(0, 92, 0);
    QColor baseLineColor_ = QColor(0, 160, 255);
    const QColor backgroundColor_ = Qt::black;
    Bevel bevel_;
    bool active_ = false;
    int interval_ = 100;
    int frequency_ = 1;
    bool threaded_ = false;
    QTimer timer_;
    mutable FaceCache face_;
    mutable QList<QPointF> trace_; // the trace's segments as point pairs, reused by every paint
    mutable std::vector<TraceLayer> layers_;
};

} // namespace instruments
