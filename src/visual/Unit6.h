#pragma once

#include "gaugepackets.h"
#include "gaugetarget.h"
#include "hostpacket.h"
#include "repaintthrottle.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace instruments {
class AngularMeter;
class Meter;
class ProgressBar;
class Scope;
} // namespace instruments

// The dashboard, "Kavro Gauges": a fixed, always-on-top window of meters, dials, scopes, a
// throttle bar and number labels that DATA packets move.
class Tform6 : public QWidget, private visual::GaugePanel
{
    Q_OBJECT
public:
    explicit Tform6(visual::DebugLog &log, QWidget *parent = nullptr);
    ~Tform6() override;

    // The window that "Debug Window" shows.
    void setDebugWindow(QWidget *window) { debugWindow_ = window; }

    // How range errors are reported; a message box unless replaced.
    using ErrorBox = std::function<void(const QString &message)>;
    void setErrorBox(ErrorBox box) { errorBox_ = std::move(box); }
    void showError(const QString &message) override;

    // The host's packet; returns the result the host gets back.
    qint32 WMCopyData(const hostlink::HostPacket &packet);

    void Button1Click();

private:
    void createParts();
    void FormCreate();
    void centreOnScreen();

    void addSample(visual::Gauge scope, qint32 value) override;
    void setPosition(visual::Gauge gauge, qint32 position) override;
    void setFloatPosition(visual::Gauge gauge, double position) override;
    void setText(visual::Readout readout, const QByteArray &text) override;

    visual::DebugLog &log_;
    // Every change made between two paints of the window shows with the next one.
    displaycore::RepaintThrottle repaints_;
    std::unique_ptr<visual::GaugePacketHandler> handler_;
    QWidget *debugWindow_ = nullptr;
    ErrorBox errorBox_;

    instruments::Scope *o2sensor = nullptr;
    instruments::AngularMeter *mph = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *ltft = nullptr;
    instruments::Meter *Spark = nullptr;
    instruments::ProgressBar *TPS = nullptr;
    QLabel *Label5 = nullptr;
    instruments::AngularMeter *RPM = nullptr;
    instruments::Meter *KR = nullptr;
    QLabel *Label3 = nullptr;
    QPushButton *Button1 = nullptr;
    instruments::Meter *volts = nullptr;
    instruments::AngularMeter *maf = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *GearL = nullptr;
    instruments::Scope *WBAFR = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *nbl = nullptr;
    QLabel *wbl = nullptr;
    QLabel *Label6 = nullptr;

    // The bytes each number label shows, so that an unchanged value costs no relayout.
    QByteArray readoutBytes_[5];
};
