/*
 * Checks the Mode 01 tables. j1979Value turns a PID's raw bytes into a physical value,
 * j1979DataBytes gives the answer length per PID, j1979SupportedPids expands a support bitmap, and
 * mode01Data collects PID/data pairs from ECU answers. formulas() also checks the length, so a
 * row's hex width must equal its PID's declared byte count.
 */
#include "j1979.h"

#include <QTest>

#include <cmath>

using namespace obd;

class TestJ1979 : public QObject
{
    Q_OBJECT

private slots:
    void formulas_data();
    void formulas();
    void shortOrUnknownAnswers();
    void supportBitmaps();
    void mode01_data();
    void mode01();
};

void TestJ1979::formulas_data()
{
    QTest::addColumn<int>("pid");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<double>("value");

    // Percentages scale a byte over 255: 33 is 51, and 51 * 100 / 255 = 20.
    QTest::newRow("04 load, full") << 0x04 << QByteArray("FF") << 100.0;
    QTest::newRow("04 load, a fifth") << 0x04 << QByteArray("33") << 20.0;
    QTest::newRow("05 coolant") << 0x05 << QByteArray("7B") << 83.0;
    QTest::newRow("05 coolant, coldest") << 0x05 << QByteArray("00") << -40.0;
    // Fuel trims centre on 80 (128): (A - 128) * 100 / 128. So 00 gives -100, FF gives 127 * 100 /
    // 128 = 99.21875, and 8A gives 10 * 100 / 128 = 7.8125.
    QTest::newRow("06 short trim, none") << 0x06 << QByteArray("80") << 0.0;
    QTest::newRow("07 long trim, leanest") << 0x07 << QByteArray("00") << -100.0;
    QTest::newRow("08 short trim B2, richest") << 0x08 << QByteArray("FF") << 99.21875;
    QTest::newRow("09 long trim B2") << 0x09 << QByteArray("8A") << 7.8125;
    QTest::newRow("0B manifold pressure") << 0x0B << QByteArray("65") << 101.0;
    // Two bytes A*256+B over 4: 1AF8 is 6904, giving 1726 rpm. The top value FFFF gives 65535 / 4
    // = 16383.75.
    QTest::newRow("0C engine speed") << 0x0C << QByteArray("1AF8") << 1726.0;
    QTest::newRow("0C engine speed, top") << 0x0C << QByteArray("FFFF") << 16383.75;
    QTest::newRow("0D road speed") << 0x0D << QByteArray("64") << 100.0;
    // Half a degree per step from -64: 9C is 156, and 156 / 2 - 64 = 14.
    QTest::newRow("0E timing advance, most retarded") << 0x0E << QByteArray("00") << -64.0;
    QTest::newRow("0E timing advance") << 0x0E << QByteArray("9C") << 14.0;
    QTest::newRow("0F intake air") << 0x0F << QByteArray("46") << 30.0;
    // 0A0B is 2571, divided by 100 gives 25.71.
    QTest::newRow("10 air flow") << 0x10 << QByteArray("0A0B") << 25.71;
    QTest::newRow("11 throttle") << 0x11 << QByteArray("80") << 50.19607843137255;
    // Narrowband sensors use only the first byte over 200: 5A is 90, giving 0.45 V, and B4 is 180,
    // giving 0.9 V.
    QTest::newRow("14 O2 B1S1, trim byte ignored") << 0x14 << QByteArray("5AFF") << 0.45;
    QTest::newRow("1B O2 B2S4") << 0x1B << QByteArray("B480") << 0.9;
    // Wideband lambda is the first two bytes * 2 / 65536. 8000 gives 1.0, 9999 (39321) gives
    // 1.19998, and 70A3 (28835) gives 0.87997. The last two bytes do not change the value.
    QTest::newRow("24 wideband, lambda 1") << 0x24 << QByteArray("80001000") << 1.0;
    QTest::newRow("2B wideband, lean") << 0x2B << QByteArray("9999FFFF") << 1.19998168945;
    QTest::newRow("34 wideband (current), rich") << 0x34 << QByteArray("70A38000") << 0.8799743652;
    QTest::newRow("3B wideband (current)") << 0x3B << QByteArray("80008000") << 1.0;
    QTest::newRow("2F fuel level") << 0x2F << QByteArray("FF") << 100.0;
    QTest::newRow("33 barometric pressure") << 0x33 << QByteArray("62") << 98.0;
    // Catalyst temperature is the value / 10 - 40: 1B58 is 7000, giving 660.
    QTest::newRow("3C catalyst temperature") << 0x3C << QByteArray("1B58") << 660.0;
    // Millivolts over 1000: 3714 is 14100, giving 14.1 V.
    QTest::newRow("42 module voltage") << 0x42 << QByteArray("3714") << 14.1;
    QTest::newRow("44 commanded lambda") << 0x44 << QByteArray("7333") << 0.89999389648;
    QTest::newRow("46 ambient air") << 0x46 << QByteArray("3C") << 20.0;
    QTest::newRow("5C oil temperature") << 0x5C << QByteArray("82") << 90.0;
    // 00C8 is 200, and 200 / 20 gives 10.
    QTest::newRow("5E fuel rate") << 0x5E << QByteArray("00C8") << 10.0;
    QTest::newRow("A4 gear 3") << 0xA4 << QByteArray("02300FA0") << 3.0;
    QTest::newRow("A4 neutral") << 0xA4 << QByteArray("02000000") << 0.0;
}

void TestJ1979::formulas()
{
    QFETCH(int, pid);
    QFETCH(QByteArray, raw);
    QFETCH(double, value);
    const std::optional<double> decoded = j1979Value(quint8(pid), QByteArray::fromHex(raw));
    QVERIFY(decoded);
    // A tolerance rather than QCOMPARE, because formulas like 128 * 100 / 255 give long fractions.
    // The failure message prints 12 significant digits to show the difference.
    QVERIFY2(std::abs(*decoded - value) < 1e-6,
             qPrintable(QString::number(*decoded, 'g', 12) + " != " + QString::number(value)));
    // Two hex characters per byte, so "1AF8" must match a declared length of 2.
    QCOMPARE(j1979DataBytes(quint8(pid)), int(raw.size() / 2));
}

void TestJ1979::shortOrUnknownAnswers()
{
    // Too few bytes gives nullopt rather than a partial value: one byte for two-byte 0C, two bytes
    // for four-byte 24.
    QVERIFY(!j1979Value(0x0C, QByteArray::fromHex("1A")));
    QVERIFY(!j1979Value(0x24, QByteArray::fromHex("8000")));
    // Status PIDs are not values: they are neither decoded nor asked for.
    QVERIFY(!j1979Value(0x01, QByteArray::fromHex("00076500")));
    // A declared length of 0 marks a PID that is never asked for. Bitmap PID 40 still has its 4
    // bytes.
    QCOMPARE(j1979DataBytes(0x01), 0);
    QCOMPARE(j1979DataBytes(0x40), 4);
}

void TestJ1979::supportBitmaps()
{
    // The most significant bit of the first byte stands for base+1. BE (1011 1110) gives 01 and 03
    // to 07, 1F gives 0C to 10, A8 gives 11, 13 and 15, and 13 gives 1C, 1F and 20.
    QCOMPARE(j1979SupportedPids(0x00, QByteArray::fromHex("BE1FA813")),
             (QList<quint8>{0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11,
                            0x13, 0x15, 0x1C, 0x1F, 0x20}));
    // Base A0 with 10 (0001 0000) sets only the fourth bit, giving A4.
    QCOMPARE(j1979SupportedPids(0xA0, QByteArray::fromHex("10000000")), QList<quint8>{0xA4});
}

void TestJ1979::mode01_data()
{
    QTest::addColumn<QList<EcuMessage>>("messages");
    QTest::addColumn<QByteArrayList>("data"); // "PID:HEX"

    // The source string is the ECU's header; later rows leave it empty.
    QTest::newRow("one PID") << QList<EcuMessage>{{"7E8", QByteArray::fromHex("410C1AF8")}}
                             << QByteArrayList{"0C:1AF8"};
    // The map returns PIDs sorted by number, not in the order the answer carried them.
    QTest::newRow("six PIDs in one answer")
        << QList<EcuMessage>{{"7E8", QByteArray::fromHex("410C1AF80D3211330E8C05820F46")}}
        << QByteArrayList{"05:82", "0C:1AF8", "0D:32", "0E:8C", "0F:46", "11:33"};
    // The engine's ECU (7E8) speaks before the transmission's (7E9) whichever answered first.
    QTest::newRow("the same PID from two ECUs")
        << QList<EcuMessage>{{"7E9", QByteArray::fromHex("410D33A402300FA0")},
                             {"7E8", QByteArray::fromHex("410D32")}}
        << QByteArrayList{"0D:32", "A4:02300FA0"};
    // Parsing stops at 03 in this answer, so the 0D 32 after it is lost while the earlier 0C is
    // kept.
    QTest::newRow("a PID of unknown size ends the answer")
        << QList<EcuMessage>{{"", QByteArray::fromHex("410C1AF80300000D32")}}
        << QByteArrayList{"0C:1AF8"};
    // A cut-off PID, a 7F refusal and an answer to another service all contribute nothing, leaving
    // the map empty.
    QTest::newRow("cut short, and not Mode 01")
        << QList<EcuMessage>{{"", QByteArray::fromHex("410C1A")},
                             {"", QByteArray::fromHex("7F0112")},
                             {"", QByteArray::fromHex("490201")}}
        << QByteArrayList{};
}

void TestJ1979::mode01()
{
    QFETCH(QList<EcuMessage>, messages);
    QFETCH(QByteArrayList, data);
    QByteArrayList got;
    const QMap<quint8, QByteArray> found = mode01Data(messages);
    // QMap iterates in ascending key order, which the expected lists follow.
    for (auto it = found.begin(); it != found.end(); ++it)
        got.append(QByteArray::number(it.key(), 16).toUpper().rightJustified(2, '0') + ':' +
                   it.value().toHex().toUpper());
    QCOMPARE(got, data);
}

QTEST_MAIN(TestJ1979)
#include "tst_j1979.moc"
