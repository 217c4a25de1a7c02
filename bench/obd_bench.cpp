// PIDs read per second from an ELM327 adapter (the emulator, in bench/obd.sh), one PID a request
// or several, and how often engine speed is renewed, in the order of reading or in the old one
// (every PID every cycle), with requests that end with their count of answers or plain ones:
// kavro-obd-bench --port PORT --seconds S [--pids LIST] [--single] [--old-order]
//                 [--plain-requests] [--keep-baud]
#include "obddrive.h"

#include <QByteArrayList>
#include <QCoreApplication>

#include <cstdio>

using namespace hostcli;

namespace {

// Counts the packets that renew engine speed.
class NullFeed : public PacketFeed
{
public:
    void announce(const QByteArray &) override {}
    void deliver(const QByteArray &text) override
    {
        if (text.contains("%RPM%,"))
            ++engineSpeed;
    }
    void status(const hostlink::HostStatus &) override {}

    qint64 engineSpeed = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    ObdSettings settings;
    settings.duration = 10;
    settings.raiseSpeed = true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument = argv[i];
        const QByteArray value = i + 1 < argc ? QByteArray(argv[i + 1]) : QByteArray();
        if (argument == "--single") {
            settings.pidsPerRequest = 1;
            continue;
        }
        if (argument == "--old-order") {
            settings.everyPidEveryCycle = true;
            continue;
        }
        if (argument == "--plain-requests") {
            settings.plainRequests = true;
            continue;
        }
        if (argument == "--keep-baud") {
            settings.raiseSpeed = false;
            continue;
        }
        ++i;
        if (argument == "--port") {
            settings.port = value;
        } else if (argument == "--seconds") {
            settings.duration = value.toDouble();
        } else if (argument == "--pids") {
            QList<quint8> pids;
            for (const QByteArray &pid : value.split(','))
                pids.append(quint8(pid.toUInt(nullptr, 16)));
            settings.pids = pids;
        } else {
            std::fprintf(
                stderr,
                "usage: kavro-obd-bench --port PORT [--seconds S] "
                "[--pids LIST] [--single] [--old-order] [--plain-requests] [--keep-baud]\n");
            return 2;
        }
    }
    StopSignals stop;
    SystemClock clock(stop);
    const sigset_t *mask = &stop.waitMask();
    const QByteArray port = settings.port;
    ObdDrive drive(
        settings,
        [&](int baud) {
            return obd::isTcpPort(port) ? obd::openTcpLink(port, 5000, mask)
                                        : obd::openSerialLink(port, baud, mask);
        },
        clock, [](const QByteArray &) {});
    try {
        if (!drive.start())
            return 1;
    } catch (const obd::AdapterError &error) {
        std::fprintf(stderr, "kavro-obd-bench: %s\n", error.what());
        return 1;
    }
    // The set-up is not measured: the drive's own time is.
    NullFeed feed;
    const StreamProgress done = drive.run('.', feed);
    std::printf("%s, %lld PIDs, %s: %.1f cycles/s, %.1f PIDs/s, engine speed %.1f/s\n",
                drive.protocolName().constData(), static_cast<long long>(drive.pids().size()),
                drive.multiPid() ? "several PIDs a request" : "one PID a request",
                double(drive.cycles()) / done.elapsed, double(drive.pidsRead()) / done.elapsed,
                double(feed.engineSpeed) / done.elapsed);
    return 0;
}
