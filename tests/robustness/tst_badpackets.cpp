// Bad packets at volume: thousands of randomised INIT and DATA texts through the real transport
// into the real dashboard. It answers every one, and answers what its packet handling gives for
// that text, and it never dies.
//
// The three packet shapes that the dashboard refuses with an error box (a type above
// 2147483647, a DATA text without fields, one of more than 256) are left out: the box holds the
// reply until someone dismisses it. tst_heldreplies sends them one by one and dismisses the box.

#include "client.h"
#include "fields.h"
#include "gaugepackets.h"
#include "packettexts.h"
#include "programprocess.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

namespace {

// Instruments that take everything: the answers are what is compared.
gaugecore::InstrumentTable ignoringInstruments()
{
    gaugecore::InstrumentTable table;
    for (const gaugecore::GaugeTarget &row : gaugecore::gaugeTargets()) {
        if (row.feed != gaugecore::Feed::LabelOnly) {
            if (gaugecore::feedsIntegers(row.feed))
                table.bindInteger(row.instrument, [](qint32) {});
            else
                table.bindFloat(row.instrument, [](double) {});
        }
        if (!row.readout.isEmpty())
            table.bindText(row.readout, [](const QByteArray &) {});
    }
    return table;
}

// What the transport delivers: the text up to its first NUL.
QByteArray delivered(const QByteArray &text)
{
    const qsizetype nul = text.indexOf('\0');
    return nul < 0 ? text : text.left(nul);
}

// The shapes that raise the error box.
bool refused(quint32 type, const QByteArray &text)
{
    if (type > 0x7fffffffu)
        return true;
    if (type != hostlink::ptData)
        return false;
    const qsizetype fields = hosttext::SplitDelimited(delivered(text), ';', '"').size();
    return fields < 1 || fields > gaugecore::GaugePacketHandler::MaxFields;
}

} // namespace

class tst_BadPackets : public QObject
{
    Q_OBJECT
private slots:
    void dashboardAnswersEveryPacket();
};

void tst_BadPackets::dashboardAnswersEveryPacket()
{
    ProgramProcess program(ProgramProcess::Program::Visual);
    QVERIFY2(program.start(), qPrintable(program.error()));

    // KAVRO_SEED repeats a run whose seed a failure printed.
    const quint32 seed = qEnvironmentVariableIsSet("KAVRO_SEED")
                             ? qgetenv("KAVRO_SEED").toUInt()
                             : QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    TextGenerator generator(seed);
    const gaugecore::InstrumentTable instruments = ignoringInstruments();
    gaugecore::PacketLog log;
    gaugecore::GaugePacketHandler expected(instruments, log, '.');
    int errors = 0;
    QObject::connect(&expected, &gaugecore::GaugePacketHandler::rangeError,
                     [&errors](const QString &) { ++errors; });

    constexpr int MaxPackets = 50000;
    constexpr qint64 MaxMilliseconds = 60000;
    QElapsedTimer clock;
    clock.start();
    hostlink::Client client;
    int sent = 0;
    int answers[3] = {};
    while (sent < MaxPackets && clock.elapsed() < MaxMilliseconds) {
        // Now and then a new connection, as hosts come and go.
        if (sent % 500 == 0)
            client.connectTo(program.socketPath());
        quint32 type = hostlink::ptData;
        QByteArray text;
        if (generator.chance(10)) {
            type = hostlink::ptInit;
            text = generator.init();
        } else if (generator.chance(20)) {
            type = generator.otherType();
            text = generator.bytes(10);
        } else {
            text = generator.data();
        }
        if (refused(type, text))
            continue;

        const qint32 want = expected.handle(hostlink::HostPacket{type, delivered(text)});
        qint32 got = 99;
        try {
            got = client.sendPacket(type, text, 10000);
        } catch (const hostlink::TransportError &error) {
            QFAIL(qPrintable(QStringLiteral("packet %1 (type %2, %3 bytes, seed %4): %5")
                                 .arg(sent)
                                 .arg(type)
                                 .arg(text.size())
                                 .arg(seed)
                                 .arg(QString::fromLocal8Bit(error.what()))));
        }
        if (got != want) {
            qWarning("type %u text: %s", type, text.toPercentEncoding().constData());
            QCOMPARE(got, want);
        }
        ++answers[got + 1];
        ++sent;
    }
    qInfo("%d packets in %lld ms: %d answered 1, %d answered 0, %d answered -1", sent,
          clock.elapsed(), answers[2], answers[1], answers[0]);
    QCOMPARE(errors, 0);
    QVERIFY(program.isRunning());
    // Every kind of answer came up, or the generator has drifted away from the grammar.
    QVERIFY(answers[0] > 0 && answers[1] > 0 && answers[2] > 0);
}

QTEST_MAIN(tst_BadPackets)
#include "tst_badpackets.moc"
