/*
 * Checks readDiagnosis and clearCodes against an adapter written out by hand. CannedLink queues
 * one canned answer per written command, and CannedCar wraps it in a Connection that is opened on
 * a fake clock. Each test then compares the per-ECU results and the report text. Both tests check
 * that one ECU's bad or missing answer becomes a problem on that ECU only, while the other ECUs
 * keep what they read.
 */
#include "diagnosis.h"
#include "diagnosisreport.h"

#include "fakeclock.h"

#include <QTest>

#include <deque>
#include <memory>

using namespace obd;

namespace {

// An adapter whose answers are written out by hand, command by command; what is not written
// answers NO DATA (requests) or OK (settings).
class CannedLink : public Link
{
public:
    explicit CannedLink(QMap<QByteArray, QByteArray> answers) : answers_(std::move(answers)) {}

    void write(QByteArrayView bytes) override
    {
        // Trimming drops the carriage return each command ends with, so the map keys are written
        // without it; a write of only whitespace queues nothing.
        const QByteArray command = bytes.toByteArray().trimmed();
        if (command.isEmpty())
            return;
        const bool setting = command.startsWith("AT");
        // ATI and ATZ get an identity line by default, so opening the connection works without
        // listing them; an unlisted request such as 0105 queues "NO DATA\r\r".
        const QByteArray fallback = command == "ATI" || command == "ATZ" ? "ELM327 v1.5\r"
                                    : setting                            ? "OK\r"
                                                                         : "NO DATA\r";
        // The extra carriage return gives each answer the blank line an adapter sends before its
        // prompt, so "CAN ERROR\r" is queued as "CAN ERROR\r\r".
        pending_.push_back(answers_.value(command, fallback) + "\r");
    }
    // Whole answers: what is read here always ends with the prompt.
    std::optional<QByteArray> readTo(char, int) override
    {
        // The delimiter and timeout are ignored: each call hands back the oldest queued answer
        // whole, and an empty queue reads as a timeout (nullopt) at once, without moving the
        // clock.
        if (pending_.empty())
            return std::nullopt;
        QByteArray text = pending_.front();
        pending_.pop_front();
        return text;
    }
    void discardInput() override {}
    QByteArray leftover() const override { return {}; }
    // Like a TCP link, it has no serial speed.
    bool setSpeed(int) override { return false; }

private:
    QMap<QByteArray, QByteArray> answers_;
    std::deque<QByteArray> pending_;
};

// A connection to the canned adapter, opened: the car answers 0100 as the answers say.
struct CannedCar
{
    // The factory lambda holds its own copy of the answers and builds a new CannedLink on each
    // call, so every link starts with an empty queue.
    explicit CannedCar(const QMap<QByteArray, QByteArray> &answers)
        : connection(
              {"canned", std::nullopt, '6'},
              [answers](int) { return std::make_unique<CannedLink>(answers); }, clock,
              [](const Event &) {})
    {
        // Tests check this flag first, so a failed opening is not mistaken for a fault in the
        // diagnosis.
        opened = connection.open();
    }

    // This must stay declared before connection: members are built in declaration order, and the
    // constructor hands this clock to connection.
    FakeClock clock;
    Connection connection;
    bool opened = false;
};

// Turns codes into their printed form, such as P0301 for 0x0301, so a failed comparison shows
// readable codes.
QByteArrayList texts(const QList<quint16> &codes)
{
    QByteArrayList list;
    for (const quint16 code : codes)
        list.append(troubleCodeText(code));
    return list;
}

} // namespace

class TestDiagnosis : public QObject
{
    Q_OBJECT

private slots:
    void badAnswersStayWithTheirEcu();
    void clearingPerEcu();
};

void TestDiagnosis::badAnswersStayWithTheirEcu()
{
    CannedCar car0({
        {"0100", "7E8 06 41 00 BE 3F A8 13\r7E9 06 41 00 88 18 00 00\r"},
        // The gearbox's PID 01 is a byte short.
        {"0101", "7E8 06 41 01 83 07 65 21\r7E9 05 41 01 00 04 00\r"},
        // Five codes in two frames; the gearbox counts two codes and sends one.
        {"03", "7E8 10 0C 43 05 03 01 03 02\r7E9 04 43 02 07 15\r7E8 21 01 71 04 20 2A 00 00\r"},
        {"07", "7E8 03 7F 07 11\r7E9 02 47 00\r"},
        {"0A", "CAN ERROR\r"},
        {"020200", "7E8 05 42 02 00 03 01\r"},
        // Frame PIDs 02 and 0C: 40 10 00 00.
        {"020000", "7E8 07 42 00 00 40 10 00 00\r"},
        {"020C00", "7E8 05 42 0C 00 1A F8\r"},
        {"0900", "7E8 06 49 00 40 00 00 00\r"},
        // A VIN with a control character in it.
        {"0902", "7E8 10 14 49 02 01 4B 56 52\r7E8 21 31 45 33 32 37 58 4E\r"
                 "7E8 22 5A 30 30 01 30 31 34\r"},
    });
    QVERIFY(car0.opened);
    // Both ECUs answer 0100, so two EcuDiagnosis entries are expected, 7E8 first and then 7E9.
    const CarDiagnosis car = readDiagnosis(car0.connection);

    QCOMPARE(car.ecus.size(), 2);
    const EcuDiagnosis &engine = car.ecus[0];
    const EcuDiagnosis &gearbox = car.ecus[1];
    QCOMPARE(engine.ecu, QByteArray("7E8"));
    QVERIFY(engine.status && engine.status->mil);
    // storedCodes is the count that PID 01 reports, 3 here; it is not checked against the five
    // codes that service 03 returns.
    QCOMPARE(engine.status->storedCodes, 3);
    // The engine's first frame gives a length of 0x0C, which is 43, the count 05 and ten code
    // bytes; its consecutive frame is joined to it across the interleaved 7E9 line.
    QCOMPARE(texts(engine.stored.codes),
             (QByteArrayList{"P0301", "P0302", "P0171", "P0420", "P2A00"}));
    QCOMPARE(engine.pending.problem, QByteArray("refused: service not supported (11)"));
    QCOMPARE(engine.permanent.problem, QByteArray("the adapter answered 'CAN ERROR'"));
    // The PID 02 answer 00 03 01 gives the code 0x0301, and PID 02 is then left out of
    // freezeFrame, so only 0C remains.
    QCOMPARE(engine.freezeCode, std::optional<quint16>(0x0301));
    QCOMPARE(engine.freezeFrame.size(), 1);
    QCOMPARE(engine.freezeFrame[0].pid, quint8(0x0C));
    QCOMPARE(engine.freezeFrame[0].data, QByteArray::fromHex("1AF8"));
    QVERIFY(!engine.driveCycle);
    QVERIFY(engine.vin.isEmpty());
    QVERIFY(car.vin.isEmpty());
    // The control byte makes the whole VIN rejected: neither the ECU nor the car gets one, and the
    // raw bytes go to infoProblems.
    QCOMPARE(engine.infoProblems,
             QByteArrayList{"VIN: an unreadable VIN: 4B 56 52 31 45 33 32 37 58 4E 5A 30 30 01 30 "
                            "31 34"});

    QCOMPARE(gearbox.ecu, QByteArray("7E9"));
    QVERIFY(!gearbox.status);
    // Each gearbox fault is reported with the raw message bytes, and its codes stay empty rather
    // than half filled.
    QCOMPARE(gearbox.statusProblem, QByteArray("PID 01 does not read: 41 01 00 04 00"));
    QVERIFY(gearbox.stored.codes.isEmpty());
    QCOMPARE(gearbox.stored.problem,
             QByteArray("an answer of 2 code bytes for 2 codes: 43 02 07 15"));
    QVERIFY(gearbox.pending.problem.isEmpty());
    QVERIFY(gearbox.pending.codes.isEmpty());
    // CAN ERROR is the adapter's answer to the whole request, so both ECUs carry it as their
    // permanent-codes problem.
    QCOMPARE(gearbox.permanent.problem, QByteArray("the adapter answered 'CAN ERROR'"));
    // Only 7E8 answers the freeze-frame requests, so the gearbox records that it had no answer.
    QCOMPARE(gearbox.freezeProblem, QByteArray("no answer"));

    const QByteArray text = hostcli::diagnosisText(car, {}, {});
    QVERIFY2(text.contains("ECU 7E9\n  check-engine light  not read: PID 01 does not read: 41 01 "
                           "00 04 00\n  stored codes        not read: an answer of 2 code bytes "
                           "for 2 codes: 43 02 07 15\n  pending codes       none\n"),
             text.constData());
    // The gearbox's light is unknown: the verdict rests on the engine alone.
    QVERIFY2(text.endsWith("Readiness: not ready for inspection: the check-engine light is on; "
                           "catalyst and oxygen sensor are incomplete: drive the car until they "
                           "complete\n"),
             text.constData());
}

void TestDiagnosis::clearingPerEcu()
{
    // Four ECUs are listed but only three answer 04: 7E8 with the positive response 44, 7E9 with a
    // refusal, 7EA with a reply to another service, while 7EB stays silent.
    CannedCar canned({{"0100", "7E8 06 41 00 BE 3F A8 13\r"},
                      {"04", "7E8 01 44\r7E9 03 7F 04 22\r7EA 02 41 00\r"}});
    QVERIFY(canned.opened);
    CarDiagnosis car;
    for (const QByteArray ecu : {"7E8", "7E9", "7EA", "7EB"}) {
        car.ecus.append(EcuDiagnosis());
        car.ecus.last().ecu = ecu;
    }
    // One Clearing comes back per ECU of car, in the same order, whether or not that ECU answered.
    const QList<Clearing> results = clearCodes(canned.connection, car);
    QCOMPARE(results.size(), 4);
    QVERIFY(results[0].cleared);
    QVERIFY(!results[1].cleared);
    QCOMPARE(results[1].problem,
             QByteArray("refused: conditions not correct (22); most cars clear only with the "
                        "engine off: switch it off, leave the ignition on and try again"));
    QCOMPARE(results[2].problem, QByteArray("an answer that is not to this request: 41 00"));
    QCOMPARE(results[3].problem, QByteArray("no answer"));
    QVERIFY(!results[2].cleared && !results[3].cleared);
}

// No application object is created, since neither test runs an event loop.
QTEST_APPLESS_MAIN(TestDiagnosis)
#include "tst_diagnosis.moc"
