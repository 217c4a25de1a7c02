#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <span>

namespace visual {

// The dashboard's instruments that packets move, and its number labels.
enum class Gauge { None, o2sensor, WBAFR, Spark, volts, mph, KR, TPS, RPM, maf };
enum class Readout { None, nbl, wbl, GearL, ltft };

// How an item's value reaches its instrument.
enum class Feed {
    LabelOnly, // the label alone
    Sample,    // a scope sample, rounded to 32 bits
    Rounded,   // an integer position, rounded to 32 bits
    Unrounded, // a floating-point position, the value as it is
    Rounded64, // a floating-point position, rounded to 64 bits first
};

// One row of the dispatch table: the PID key and what its value feeds. A row with a readout
// also shows the value as text there.
struct GaugeTarget
{
    QByteArrayView key;
    Feed feed;
    Gauge gauge;
    Readout readout;
};

// Every key the dashboard shows, in the order items are checked against them.
std::span<const GaugeTarget> gaugeTargets();

// What the packet handling works on: the dashboard's instruments, its labels and its error
// box, kept behind this interface so that the handling runs without widgets.
class GaugePanel
{
public:
    virtual ~GaugePanel() = default;

    virtual void addSample(Gauge scope, qint32 value) = 0;
    virtual void setPosition(Gauge gauge, qint32 position) = 0;
    virtual void setFloatPosition(Gauge gauge, double position) = 0;
    // Text in the host's 8-bit bytes.
    virtual void setText(Readout readout, const QByteArray &text) = 0;
    // The application's error report: a message box the user has to close.
    virtual void showError(const QString &message) = 0;
};

} // namespace visual
