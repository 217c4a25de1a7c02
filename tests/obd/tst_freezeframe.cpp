/*
 * Tests Mode 02 freeze-frame reading in three steps. freezeFrameItems splits raw answers into
 * PID/data items for one frame, or returns nothing and sets a problem text. freezeFrameCode takes
 * the storing code out of PID 02's two data bytes. freezeFrameValues turns items into named values
 * in metric or US units. Each data-driven test writes its results back as "PID:HEX" or
 * "name=value" strings, so a table row can state its expected output as plain text.
 */
#include "diagnosisreport.h"
#include "freezeframe.h"

#include <QTest>

using namespace obd;
using namespace hostcli;

class TestFreezeFrame : public QObject
{
    Q_OBJECT

private slots:
    void items_data();
    void items();
    void storingCode();
    void values_data();
    void values();
};

void TestFreezeFrame::items_data()
{
    QTest::addColumn<QByteArrayList>("messages");
    QTest::addColumn<QByteArrayList>("items");
    QTest::addColumn<QByteArray>("problem");

    // Each answer is 42, then per PID the PID byte, the frame number 00 and its data. The frame
    // byte is dropped from the item, so 42 02 00 03 01 gives "02:0301".
    QTest::newRow("the storing code")
        << QByteArrayList{"4202000301"} << QByteArrayList{"02:0301"} << QByteArray();
    QTest::newRow("three PIDs in one answer")
        << QByteArrayList{"420C001AF80D006405007B"} << QByteArrayList{"0C:1AF8", "0D:64", "05:7B"}
        << QByteArray();
    QTest::newRow("fuel system, two bytes")
        << QByteArrayList{"4203000200"} << QByteArrayList{"03:0200"} << QByteArray();
    // PID 12 has no known size here, so it takes every byte left. That is unambiguous only because
    // it is the last PID in the answer.
    QTest::newRow("a PID of unknown size, last")
        << QByteArrayList{"4212000102"} << QByteArrayList{"12:0102"} << QByteArray();
    // items() always asks for frame 0, so an answer carrying frame 01 is rejected whole: no items,
    // only the problem text.
    QTest::newRow("another frame") << QByteArrayList{"420C011AF8"} << QByteArrayList{}
                                   << QByteArray("an answer for another frame: 42 0C 01 1A F8");
    QTest::newRow("short") << QByteArrayList{"420C001A"} << QByteArrayList{}
                           << QByteArray("a short answer: 42 0C 00 1A");
    // 0D 00 64 is complete, but the trailing 0C has neither its frame byte nor data. One
    // incomplete PID fails the whole answer, and the valid 0D is not kept.
    QTest::newRow("PID without its frame") << QByteArrayList{"420D00640C"} << QByteArrayList{}
                                           << QByteArray("a short answer: 42 0D 00 64 0C");
    // A 7F answer is a refusal. The expected text gives the refusal reason in words, followed by
    // its code 12.
    QTest::newRow("refused") << QByteArrayList{"7F0212"} << QByteArrayList{}
                             << QByteArray("refused: sub-function not supported or invalid "
                                           "format (12)");
    QTest::newRow("live data instead") << QByteArrayList{"410C1AF8"} << QByteArrayList{}
                                       << QByteArray("an answer that is not to this request: 41 "
                                                     "0C 1A F8");
    // An empty answer list is its own case, "no answer", rather than an empty item list.
    QTest::newRow("nothing") << QByteArrayList{} << QByteArrayList{} << QByteArray("no answer");
}

void TestFreezeFrame::items()
{
    QFETCH(QByteArrayList, messages);
    QFETCH(QByteArrayList, items);
    QFETCH(QByteArray, problem);

    // The table holds hex text for readability; the decoder takes raw bytes.
    QList<QByteArray> bytes;
    for (const QByteArray &hex : messages)
        bytes.append(QByteArray::fromHex(hex));
    QByteArray said;
    const std::optional<QList<FreezeFrameItem>> read = freezeFrameItems(bytes, 0, said);
    QCOMPARE(said, problem);
    // Success and a problem exclude each other. A failed read returns nullopt and fills said; a
    // good read leaves said empty.
    QCOMPARE(read.has_value(), problem.isEmpty());
    QByteArrayList got;
    // value_or lets a failed read compare against the empty expected list.
    for (const FreezeFrameItem &item : read.value_or(QList<FreezeFrameItem>{}))
        got.append(QByteArray::number(item.pid, 16).toUpper().rightJustified(2, '0') + ':' +
                   item.data.toHex().toUpper());
    QCOMPARE(got, items);
}

void TestFreezeFrame::storingCode()
{
    // The code comes back as one number, 0301 becoming 0x0301. 0000 means no stored code and gives
    // nullopt, as does a single byte, which is too short.
    QCOMPARE(freezeFrameCode(QByteArray::fromHex("0301")), std::optional<quint16>(0x0301));
    QCOMPARE(freezeFrameCode(QByteArray::fromHex("0000")), std::nullopt);
    QCOMPARE(freezeFrameCode(QByteArray::fromHex("03")), std::nullopt);
}

void TestFreezeFrame::values_data()
{
    QTest::addColumn<QByteArrayList>("items");
    QTest::addColumn<bool>("metric");
    QTest::addColumn<QByteArrayList>("shown");

    // 1AF8 / 4 = 1726 rpm; 64 = 100 km/h = 62.1 mph; 7B - 40 = 83 °C = 181.4 °F; 0301 is the
    // code, not a value.
    const QByteArrayList items{"02:0301", "0C:1AF8", "0D:64", "05:7B"};
    // Only three values come from four items, in item order. The code item 02 yields nothing.
    QTest::newRow("metric") << items << true
                            << QByteArrayList{"Engine Speed RPM=1726", "Vehicle Speed km/h=100.0",
                                              "Coolant Temp °C=83"};
    QTest::newRow("us") << items << false
                        << QByteArrayList{"Engine Speed RPM=1726", "Vehicle Speed MPH=62.1",
                                          "Coolant Temp °F=181"};
    // 02: closed loop; 01 04: open loop when cold, open loop for the driving.
    QTest::newRow("fuel system in words")
        << QByteArrayList{"03:0200", "03:0104"} << true
        << QByteArrayList{"Fuel System=closed loop",
                          "Fuel System=system 1 open loop, not yet warm, system 2 open loop for "
                          "the driving (full load or overrun)"};
    // A PID with no known formula, or data too short for its formula, falls back to "PID xx" with
    // its raw hex, not a number.
    QTest::newRow("unknown PID as hex, too short as hex")
        << QByteArrayList{"12:01", "0C:1A"} << true << QByteArrayList{"PID 12=01", "PID 0C=1A"};
}

void TestFreezeFrame::values()
{
    QFETCH(QByteArrayList, items);
    QFETCH(bool, metric);
    QFETCH(QByteArrayList, shown);

    QList<FreezeFrameItem> frame;
    for (const QByteArray &item : items)
        frame.append({quint8(item.left(2).toUInt(nullptr, 16)), QByteArray::fromHex(item.mid(3))});
    ObdPresentation presentation;
    presentation.units = metric ? Units::Metric : Units::Us;
    QByteArrayList got;
    for (const FrameValue &value : freezeFrameValues(frame, presentation))
        got.append(
            value.name + '=' +
            (value.value ? QByteArray::number(*value.value, 'f', value.decimals) : value.text));
    QCOMPARE(got, shown);
}

QTEST_APPLESS_MAIN(TestFreezeFrame)
#include "tst_freezeframe.moc"
