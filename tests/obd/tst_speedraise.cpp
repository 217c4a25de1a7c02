#include "harness.h"

#include <QTest>

using namespace obd;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(elm327::BaudSwitch)

namespace {

// The emulator's adapter at 38400 baud with the line's time and speed modelled, on the test
// car: the link's speed after the set-up and what the poller told.
struct SpeedHarness : PortHarness
{
    SpeedHarness()
    {
        options.baud = 38400;
        settings.raiseSpeed = true;
    }

    Poller &poller()
    {
        if (!poller_)
            poller_ =
                std::make_unique<Poller>(settings, linkOpener(), clock, [this](const Event &event) {
                    if (event.kind == Event::Kind::AdapterBack)
                        ++backs;
                    if (event.kind != Event::Kind::Stage)
                        notices.append(event.message);
                });
        return *poller_;
    }

    // The speed the adapter runs at, and the link with it, once the set-up is over.
    int speed() { return port().adapter.baudAt(EmulatedPort::msOf(clock.now())); }
    qsizetype speedRequests()
    {
        return std::count_if(port().commands.begin(), port().commands.end(),
                             [](const QByteArray &command) { return command.startsWith("ATBRD"); });
    }
    // The values of the last cycle of the drive: the car read through the link at its speed.
    QMap<quint8, double> lastValues()
    {
        QMap<quint8, double> values;
        poller().run([&](const Reading &read) { values = read.values; });
        return values;
    }

    int backs = 0;

private:
    std::unique_ptr<Poller> poller_;
};

} // namespace

class TestSpeedRaise : public QObject
{
    Q_OBJECT

private slots:
    void afterTheSetUp_data();
    void afterTheSetUp();
    void adapterLostAfterARaise_data();
    void adapterLostAfterARaise();
};

void TestSpeedRaise::afterTheSetUp_data()
{
    QTest::addColumn<int>("powerOnBaud");
    QTest::addColumn<elm327::BaudSwitch>("baudSwitch");
    QTest::addColumn<QList<int>>("refusedBauds");
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<bool>("raise");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QByteArray>("told");

    const auto works = elm327::BaudSwitch::Works;
    const QByteArray usb = "/dev/ttyUSB0";
    QTest::newRow("raised step by step")
        << 38400 << works << QList<int>{} << usb << true << 500000 << 3
        << QByteArray(" at 38400 baud, link raised to 500000 "
                      "baud: ISO 15765-4 (CAN 11/500)");
    QTest::newRow("found at 9600, raised")
        << 9600 << works << QList<int>{} << usb << true << 500000 << 3
        << QByteArray(" at 9600 baud, link raised to 500000 ");
    QTest::newRow("the port stops at 230400")
        << 38400 << works << QList<int>{500000} << usb << true << 230400 << 2
        << QByteArray(" at 38400 baud, link raised to 230400 baud: ");
    QTest::newRow("the port takes none") << 38400 << works << QList<int>{115200} << usb << true
                                         << 38400 << 0 << QByteArray(" at 38400 baud: ");
    QTest::newRow("refused with ?") << 38400 << elm327::BaudSwitch::Refused << QList<int>{} << usb
                                    << true << 38400 << 1 << QByteArray(" at 38400 baud: ");
    QTest::newRow("broken at the new speed")
        << 38400 << elm327::BaudSwitch::Breaks << QList<int>{} << usb << true << 38400 << 1
        << QByteArray("115200 baud does not come through to the adapter: staying at 38400 baud");
    QTest::newRow("kept") << 38400 << works << QList<int>{} << usb << false << 38400 << 0
                          << QByteArray(" at 38400 baud: ");
    QTest::newRow("TCP") << 38400 << works << QList<int>{} << QByteArray("tcp:127.0.0.1:35000")
                         << true << 38400 << 0 << QByteArray(" on tcp:127.0.0.1:35000: ");
}

void TestSpeedRaise::afterTheSetUp()
{
    QFETCH(int, powerOnBaud);
    QFETCH(elm327::BaudSwitch, baudSwitch);
    QFETCH(QList<int>, refusedBauds);
    QFETCH(QByteArray, port);
    QFETCH(bool, raise);
    QFETCH(int, speed);
    QFETCH(int, requests);
    QFETCH(QByteArray, told);

    SpeedHarness h;
    h.options.baud = powerOnBaud;
    h.options.baudSwitch = baudSwitch;
    h.settings.port = port;
    h.settings.raiseSpeed = raise;
    h.port().refusedBauds = refusedBauds;
    QVERIFY(h.poller().start());
    QVERIFY2(elm327::sameSpeed(h.speed(), speed), QByteArray::number(h.speed()));
    QCOMPARE(h.speedRequests(), requests);
    QVERIFY2(h.noticesContaining(told) == 1, qPrintable(h.notices.join('\n')));
    QVERIFY(!h.noticesContaining("link raised") || speed != 38400);
    // The car is read at the speed the link ended at.
    QCOMPARE(h.lastValues().value(0x0C), 1726.0);
}

// An adapter that lost its power comes back at its power-up speed and is raised again; one that
// kept it (only the port went away) is still at the raised speed and is not reset out of it.
void TestSpeedRaise::adapterLostAfterARaise_data()
{
    QTest::addColumn<bool>("powerCycled");
    QTest::addColumn<QByteArray>("reset");
    QTest::newRow("powered off and on") << true << QByteArray("ATZ");
    QTest::newRow("kept its power") << false << QByteArray("ATWS");
}

void TestSpeedRaise::adapterLostAfterARaise()
{
    QFETCH(bool, powerCycled);
    QFETCH(QByteArray, reset);

    SpeedHarness h;
    QVERIFY(h.poller().start());
    QCOMPARE(h.speed(), 500000);
    h.port().commands.clear();
    h.port().goneFrom = h.clock.now();
    h.port().goneUntil = h.clock.now() + 3s;
    if (powerCycled)
        h.port().adapter.powerOn();
    QCOMPARE(h.lastValues().value(0x0C), 1726.0);
    QCOMPARE(h.backs, 1);
    QCOMPARE(h.port().commands.count(reset), 1);
    QCOMPARE(h.speedRequests(), powerCycled ? 3 : 0);
    QCOMPARE(h.speed(), 500000);
}

QTEST_MAIN(TestSpeedRaise)
#include "tst_speedraise.moc"
