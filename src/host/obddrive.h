#pragma once

#include "elmlink.h"
#include "elmsession.h"
#include "j1979.h"
#include "pacing.h"
#include "stream.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace hostcli {

// An adapter that cannot be used at all; the message says why and what to do about it.
class AdapterError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct ObdSettings
{
    QByteArray port;                   // a serial device, or tcp:HOST:PORT
    std::optional<int> baud;           // without it the usual speeds are tried
    char protocol = '0';               // as ATSP takes it; '0' searches
    std::optional<QList<quint8>> pids; // the PIDs to read; all the car has without it
    ObdPresentation presentation;
    std::optional<double> duration; // s from the start; without it until stopped
    int pidsPerRequest = 6;         // on CAN; the standard allows up to six
};

// Opens the adapter's link at a serial speed (TCP links take no speed). Throws LinkError.
using LinkOpener = std::function<std::unique_ptr<ElmLink>(int baud)>;

// A drive with a real car: sets the adapter up, finds the car's PIDs, then reads them cycle
// after cycle and sends one DATA packet per cycle. Faults of the car, the adapter and the link
// are told through the notice and ridden out where that can be done.
class ObdDrive
{
public:
    using Notice = std::function<void(const QByteArray &)>;
    // Slow PIDs are read in one cycle of this many, as is the adapter's voltage.
    static constexpr int SlowEvery = 8;
    // A PID that answers NO DATA this many times in a row is no longer asked for.
    static constexpr int MaxMisses = 3;
    // An adapter error is asked again this many times before the request is given up.
    static constexpr int Attempts = 4;
    static constexpr Instant CarRetry = std::chrono::seconds(5);
    static constexpr Instant LinkRetry = std::chrono::seconds(1);
    // How often the check-engine light and the number of stored codes are read.
    static constexpr Instant LightEvery = std::chrono::seconds(5);

    ObdDrive(ObdSettings settings, LinkOpener opener, Clock &clock, Notice notice);
    ~ObdDrive();
    ObdDrive(const ObdDrive &) = delete;
    ObdDrive &operator=(const ObdDrive &) = delete;

    void setNotice(Notice notice) { notice_ = std::move(notice); }

    // Opens the link, sets the adapter up, waits for the car and finds its PIDs (unless another
    // reader has no use for them). False when the duration ended or a stop came first. Throws
    // AdapterError when the port cannot be opened or holds no ELM327.
    bool start(bool findPids = true);
    // The adapter once started, for requests of other modes.
    ElmSession &session() { return *session_; }

    // The INIT text: every PID read, the dashboard's keys first.
    QByteArray initText() const;
    const QList<ObdChannel> &channels() const { return channels_; }
    // The car's PIDs that are read.
    const QList<quint8> &pids() const { return polled_; }

    // Polls until the duration ends or a stop comes.
    StreamProgress run(char decimalSeparator, PacketFeed &feed,
                       const ProgressHandler &progress = {});

    const QByteArray &protocolName() const;
    qint64 pidsRead() const { return pidsRead_; }
    // Whether several PIDs go in one request.
    bool multiPid() const { return multiPid_; }

private:
    struct Cycle
    {
        QMap<quint8, double> values;
        std::optional<double> volts;
        QMap<QByteArray, double> lightAndCodes; // by key, in the cycles that read PID 01
    };

    bool pause(Instant until);
    bool going();
    void openAdapter();
    bool setUp(PacketFeed *feed, char separator);
    bool waitForCar(PacketFeed *feed, char separator);
    void discover();
    ElmReply ask(const QByteArray &hex);
    void remark(const QByteArray &kind, const QByteArray &message);
    bool poll(qint64 cycle, Cycle &read, PacketFeed &feed, char separator);
    void miss(quint8 pid);
    void readLight(Cycle &read);
    QByteArray openFailure(const LinkError &error) const;
    // After a lost link: opens the adapter again, every second until it answers.
    bool reopen(const LinkError &error);
    // Mid-drive: the adapter opened and set up again, the programs told the PIDs again.
    bool setUpAgain(const LinkError &error, PacketFeed &feed, char separator);
    void tellBack();
    QByteArray nameOf(quint8 pid) const;

    ObdSettings settings_;
    LinkOpener opener_;
    Clock &clock_;
    Notice notice_;
    std::optional<Instant> deadline_;
    bool stopped_ = false;
    bool lost_ = false;

    std::unique_ptr<ElmLink> link_;
    std::unique_ptr<ElmSession> session_;
    int baud_ = 0;
    QByteArray identity_;

    QList<quint8> polled_;
    QList<ObdChannel> channels_;
    QMap<quint8, int> misses_;
    QSet<quint8> dropped_;
    bool multiPid_ = false;
    QMap<QByteArray, qint64> remarks_;
    qint64 pidsRead_ = 0;
    bool readsLight_ = false;
    Instant nextLight_{};
    std::optional<int> storedCodes_; // and the light, as last read
    bool mil_ = false;
};

// "0C" for PID 0x0C.
QByteArray pidText(quint8 pid);

} // namespace hostcli
