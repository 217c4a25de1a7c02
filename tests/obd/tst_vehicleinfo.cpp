/*
 * Checks the decoding of vehicle-information answers (mode 09, answer byte 49): VINs, calibration
 * IDs and ECU names from CAN answers that come whole and K-line answers that come in numbered
 * parts, together with the supported-types bit map. A CAN answer carries an item count followed by
 * fixed-size fields padded with NUL. A K-line answer comes as several messages, each with its part
 * number and four bytes, which are put together in part order. Every failure gives no items and a
 * problem text that quotes the offending bytes in spaced hex.
 */
#include "vehicleinfo.h"

#include <QTest>

using namespace obd;

class TestVehicleInfo : public QObject
{
    Q_OBJECT

private slots:
    void items_data();
    void items();
    void supportedTypes();
};

namespace {

// Pads the text with NULs to the given size, the way fixed-size fields come. leftJustified does
// not cut longer text.
QByteArray filled(QByteArray text, int size)
{
    return text.leftJustified(size, '\0');
}

} // namespace

void TestVehicleInfo::items_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<QByteArray>>("messages");
    QTest::addColumn<bool>("can");
    QTest::addColumn<QByteArrayList>("items");
    QTest::addColumn<QByteArray>("problem");

    const QByteArray vin = "KVR1E327XNZ000014";
    // The answer byte for mode 09, the VIN type and an item count of 1.
    const QByteArray head = QByteArray::fromHex("490201");
    QTest::newRow("CAN VIN") << int(InfoVin) << QList<QByteArray>{head + vin} << true
                             << QByteArrayList{vin} << QByteArray();
    // NULs in front of the VIN are skipped, so a padded field still gives the 17 characters.
    QTest::newRow("CAN VIN in a NUL-filled field")
        << int(InfoVin) << QList<QByteArray>{head + QByteArray(3, '\0') + vin} << true
        << QByteArrayList{vin} << QByteArray();
    // Five numbered answers of four bytes, the first three of the first one NUL.
    const QList<QByteArray> kLine{
        QByteArray::fromHex("490201000000") + "K", QByteArray::fromHex("490202") + "VR1E",
        QByteArray::fromHex("490203") + "327X", QByteArray::fromHex("490204") + "NZ00",
        QByteArray::fromHex("490205") + "0014"};
    QTest::newRow("K-line VIN") << int(InfoVin) << kLine << false << QByteArrayList{vin}
                                << QByteArray();
    // The parts are ordered by their number, not by the order they arrive in.
    QTest::newRow("K-line VIN out of order")
        << int(InfoVin) << QList<QByteArray>{kLine[3], kLine[0], kLine[4], kLine[2], kLine[1]}
        << false << QByteArrayList{vin} << QByteArray();
    // Part 3 is absent, so the answer fails and the problem names the part.
    QTest::newRow("K-line VIN, a part missing")
        << int(InfoVin) << QList<QByteArray>{kLine[0], kLine[1], kLine[3], kLine[4]} << false
        << QByteArrayList{} << QByteArray("part 3 of the answer is missing");
    // A repeated part number makes the whole answer unreadable, and the repeated message is
    // quoted.
    QTest::newRow("K-line VIN, a part twice")
        << int(InfoVin) << QList<QByteArray>{kLine[0], kLine[1], kLine[1]} << false
        << QByteArrayList{} << QByteArray("an answer that does not read: 49 02 02 56 52 31 45");
    // A trailing NUL is not part of the VIN, which leaves 16 characters, and that length is
    // refused.
    QTest::newRow("VIN too short")
        << int(InfoVin) << QList<QByteArray>{head + "KVR1E327XNZ00001" + '\0'} << true
        << QByteArrayList{}
        << QByteArray("a VIN of 16 characters: 4B 56 52 31 45 33 32 37 58 4E 5A 30 30 30 30 31 00");
    // A byte that cannot be printed inside the VIN rejects it even though the length is right.
    QTest::newRow("VIN with a control character")
        << int(InfoVin)
        << QList<QByteArray>{head + "KVR1E327XNZ00\x01"
                                    "014"}
        << true << QByteArrayList{}
        << QByteArray("an unreadable VIN: 4B 56 52 31 45 33 32 37 58 4E 5A 30 30 01 30 31 34");
    // The answer is for type 04 while type 02 was asked for, so it does not read.
    QTest::newRow("answer to another type")
        << int(InfoVin) << QList<QByteArray>{QByteArray::fromHex("490401") + filled("X", 16)}
        << true << QByteArrayList{}
        << QByteArray("an answer that does not read: 49 04 01 58 00 00 00 00 00 00 00 00 00 00 00 "
                      "00 00 00 00");
    // A count of 2 followed by two 16-byte fields gives two IDs, each with its NUL padding
    // removed.
    QTest::newRow("two calibration IDs")
        << int(InfoCalibrationIds)
        << QList<QByteArray>{QByteArray::fromHex("490402") + filled("KVR-ENG-0117", 16) +
                             filled("KVR-EMIS-0042", 16)}
        << true << QByteArrayList{"KVR-ENG-0117", "KVR-EMIS-0042"} << QByteArray();
    // A count of 2 with only one 16-byte field does not match the size, so nothing is read.
    QTest::newRow("calibration IDs, count and size differ")
        << int(InfoCalibrationIds)
        << QList<QByteArray>{QByteArray::fromHex("490402") + filled("KVR-ENG-0117", 16)} << true
        << QByteArrayList{}
        << QByteArray("an answer that does not read: 49 04 02 4B 56 52 2D 45 4E 47 2D 30 31 31 37 "
                      "00 00 00 00");
    // On K-line an ID comes in four parts, and a last part of only NULs adds nothing to it.
    QTest::newRow("K-line calibration ID in four parts")
        << int(InfoCalibrationIds)
        << QList<QByteArray>{QByteArray::fromHex("490401") + "KVR-",
                             QByteArray::fromHex("490402") + "ENG-",
                             QByteArray::fromHex("490403") + "0117",
                             QByteArray::fromHex("49040400000000")}
        << false << QByteArrayList{"KVR-ENG-0117"} << QByteArray();
    // The acronym and the name are padded separately, so NULs in the middle of the field are
    // dropped and not only those at the end.
    QTest::newRow("ECU name, acronym and name filled apart")
        << int(InfoEcuName)
        << QList<QByteArray>{QByteArray::fromHex("490A01") + filled("ECM", 4) + '-' +
                             filled("EngineControl", 15)}
        << true << QByteArrayList{"ECM-EngineControl"} << QByteArray();
    // No messages at all gives "no answer" rather than an empty list with no problem.
    QTest::newRow("nothing") << int(InfoEcuName) << QList<QByteArray>{} << true << QByteArrayList{}
                             << QByteArray("no answer");
}

void TestVehicleInfo::items()
{
    QFETCH(int, type);
    QFETCH(QList<QByteArray>, messages);
    QFETCH(bool, can);
    QFETCH(QByteArrayList, items);
    QFETCH(QByteArray, problem);

    // The same type byte is used both to choose the layout and to check the answer's type.
    const InfoItems info = vehicleInfo(quint8(type), messages, can);
    QCOMPARE(info.items, items);
    QCOMPARE(info.problem, problem);
}

void TestVehicleInfo::supportedTypes()
{
    // 54 = 0101 0100: types 02, 04 and 06; 40 in the fourth byte: type 1A. A second ECU adds
    // nothing new; an answer a byte short counts for nothing.
    QCOMPARE(supportedInfoTypes(
                 {QByteArray::fromHex("490054000040"), QByteArray::fromHex("490040000000")}),
             (QList<quint8>{0x02, 0x04, 0x06, 0x1A}));
    // One byte short of the full four-byte bit map, the answer gives no types at all instead of
    // partial ones.
    QVERIFY(supportedInfoTypes({QByteArray::fromHex("4900540000")}).isEmpty());
}

QTEST_APPLESS_MAIN(TestVehicleInfo)
#include "tst_vehicleinfo.moc"
