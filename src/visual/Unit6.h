#pragma once

#include "gaugepackets.h"
#include "gaugetarget.h"
#include "hostpacket.h"
#include "repaintthrottle.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace instruments {
class AngularMeter;
class Meter;
class ProgressBar;
class Scope;
} // namespace instruments

namespace visual {

class Readout;
class StaleVeil;

// The dashboard, "Kavro Gauges": a fixed, always-on-top window of meters, dials, scopes, a
// throttle bar and number labels that DATA packets move.
class Tform6 : public QWidget
{
    Q_OBJECT
public:
    explicit Tform6(gaugecore::DebugLog &log, QWidget *parent = nullptr);
    ~Tform6() override;

    // The window that "Debug Window" shows.
    void setDebugWindow(QWidget *window) { debugWindow_ = window; }

    // How range errors are reported; a message box unless replaced.
    using ErrorBox = std::function<void(const QString &message)>;
    void setErrorBox(ErrorBox box) { errorBox_ = std::move(box); }
    void showError(const QString &message);

    // The host's packet; returns the result the host gets back.
    qint32 WMCopyData(const hostlink::HostPacket &packet);
    // A private message of the host; its status shows in the status line and, from then on,
    // old and missing values are veiled.
    qint32 hostMessage(quint32 message, QByteArrayView text);
    // The user's stale time in seconds; none leaves the host's.
    void setStaleAfter(std::optional<int> seconds);
    gaugecore::InstrumentAges &ages() { return handler_->ages(); }
    // Veils each instrument and label as old as its value; the ages timer calls it too.
    void showAges();

    void Button1Click();

private:
    void showHostStatus(const QString &line);
    void createParts();
    void bindInstruments();
    void FormCreate();
    void centreOnScreen();

    gaugecore::DebugLog &log_;
    // Each instrument and number label as the packets feed it, bound once.
    gaugecore::InstrumentTable instruments_;
    std::unique_ptr<gaugecore::GaugePacketHandler> handler_;
    // Every change made between two paints of the window shows with the next one.
    displaycore::RepaintThrottle repaints_;
    QWidget *debugWindow_ = nullptr;
    ErrorBox errorBox_;
    // One veil for each of the ages' parts, in their order.
    std::vector<StaleVeil *> veils_;
    // Values age between packets as well, once the host's status made their ages count.
    QTimer agesTimer_;
    QLabel *hoststatus = nullptr;

    instruments::Scope *o2sensor = nullptr;
    instruments::AngularMeter *mph = nullptr;
    QLabel *Label4 = nullptr;
    Readout *ltft = nullptr;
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
    Readout *GearL = nullptr;
    instruments::Scope *WBAFR = nullptr;
    QLabel *Label2 = nullptr;
    Readout *nbl = nullptr;
    Readout *wbl = nullptr;
    QLabel *Label6 = nullptr;
};

} // namespace visual
