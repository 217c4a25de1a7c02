/*
 * Checks parseElmReply against a table of adapter texts. Each row gives the command sent, the raw
 * text up to the prompt, whether headers are on and whether the bus is CAN. It also gives the
 * expected kind of reply and its messages, written as "ECU:HEX". The rows cover echo, spaces, line
 * feeds and NUL bytes, single and multi-frame CAN with 11- and 29-bit headers, and K-line. They
 * also cover each error, restart, no-data and unreadable case.
 */
#include "elmreply.h"

#include <QTest>

using namespace obd;
using Kind = ElmReply::Kind;

// The enum needs this to be a QTest column and to be read with QFETCH.
Q_DECLARE_METATYPE(ElmReply::Kind)

class TestElmReply : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
};

namespace {

// "ECU:HEX" per message, as the test table writes them.
QByteArrayList described(const ElmReply &reply)
{
    // Without headers the ECU is empty, so such messages read as ":" followed by the bytes.
    QByteArrayList messages;
    for (const EcuMessage &message : reply.messages)
        messages.append(message.ecu + ':' + message.bytes.toHex().toUpper());
    return messages;
}

} // namespace

void TestElmReply::answers_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("headers");
    QTest::addColumn<bool>("can");
    QTest::addColumn<ElmReply::Kind>("kind");
    QTest::addColumn<QByteArrayList>("messages");

    QTest::newRow("headers off") << QByteArray("010C") << QByteArray("410C1AF8\r\r") << false
                                 << true << Kind::Data << QByteArrayList{":410C1AF8"};
    // The leading line equal to the command is the echo and is not data, and the trailing space
    // after F8 is ignored.
    QTest::newRow("echo of a clone that keeps echoing, spaces on")
        << QByteArray("010C") << QByteArray("010C\r41 0C 1A F8 \r\r") << false << true << Kind::Data
        << QByteArrayList{":410C1AF8"};
    QTest::newRow("line feeds, NUL bytes and the search")
        << QByteArray("0100") << QByteArray("\r\nSEARCHING...\r\n41 00 BE 3F A8 13\r\n\0\r\n"_qba)
        << false << true << Kind::Data << QByteArrayList{":4100BE3FA813"};
    // The byte after the header, 04, is the payload length, so the AA padding after those four
    // bytes is dropped.
    QTest::newRow("CAN 11-bit, headers, spaces, padding")
        << QByteArray("010C") << QByteArray("7E8 04 41 0C 1A F8 AA AA AA\r") << true << true
        << Kind::Data << QByteArrayList{"7E8:410C1AF8"};
    QTest::newRow("CAN 11-bit, headers, no spaces")
        << QByteArray("010C") << QByteArray("7E804410C1AF8\r") << true << true << Kind::Data
        << QByteArrayList{"7E8:410C1AF8"};
    QTest::newRow("CAN 29-bit, headers")
        << QByteArray("010C") << QByteArray("18DAF110 04 41 0C 1A F8\r") << true << true
        << Kind::Data << QByteArrayList{"18DAF110:410C1AF8"};
    QTest::newRow("two ECUs, headers")
        << QByteArray("0100") << QByteArray("7E8064100BE3FA813\r7E906410088180000\r") << true
        << true << Kind::Data << QByteArrayList{"7E8:4100BE3FA813", "7E9:410088180000"};
    QTest::newRow("two ECUs, headers off")
        << QByteArray("0100") << QByteArray("4100BE3FA813\r410088180000\r") << false << true
        << Kind::Data << QByteArrayList{":4100BE3FA813", ":410088180000"};
    QTest::newRow("multi-frame, headers off")
        << QByteArray("010C0D11")
        << QByteArray("00D\r0: 41 00 BE 3F A8 13\r1: 0C 1A F8 0D 32 11 2A\r") << false << true
        << Kind::Data << QByteArrayList{":4100BE3FA8130C1AF80D32112A"};
    QTest::newRow("multi-frame, headers off, padding cut at the length")
        << QByteArray("0100") << QByteArray("008\r0:4100BE3FA813\r1:0C1AAAAAAAAAAA\r") << false
        << true << Kind::Data << QByteArrayList{":4100BE3FA8130C1A"};
    // Frames are joined per header: the 7E9 line between 7E8's first frame (10 0D) and its
    // consecutive frame (21) stays a message of its own.
    QTest::newRow("multi-frame, headers, another ECU in between")
        << QByteArray("01000C")
        << QByteArray("7E8 10 0D 41 00 BE 3F A8 13\r7E9 06 41 00 88 18 00 00\r"
                      "7E8 21 0C 1A F8 0D 32 11 2A\r")
        << true << true << Kind::Data
        << QByteArrayList{"7E8:4100BE3FA8130C1AF80D32112A", "7E9:410088180000"};
    // On K-line the third header byte becomes the ECU, and the trailing checksum byte A3 is
    // dropped.
    QTest::newRow("K-line, headers and checksum")
        << QByteArray("010C") << QByteArray("48 6B 10 41 0C 1A F8 A3\r") << true << false
        << Kind::Data << QByteArrayList{"10:410C1AF8"};
    QTest::newRow("K-line, headers off") << QByteArray("010C") << QByteArray("410C1AF8\r") << false
                                         << false << Kind::Data << QByteArrayList{":410C1AF8"};

    QTest::newRow("no data") << QByteArray("015C") << QByteArray("NO DATA\r") << true << true
                             << Kind::NoData << QByteArrayList{};
    QTest::newRow("ignition off") << QByteArray("0100")
                                  << QByteArray("SEARCHING...\rUNABLE TO CONNECT\r") << true << true
                                  << Kind::UnableToConnect << QByteArrayList{};
    // Every adapter error text maps to Error, including a partial frame cut short by <DATA ERROR.
    for (const char *error : {"?", "STOPPED", "BUFFER FULL", "CAN ERROR", "BUS INIT: ...ERROR",
                              "BUS BUSY", "FB ERROR", "ERR94", "7E8 04 41 0C<DATA ERROR"}) {
        QTest::addRow("adapter says %s", error) << QByteArray("010C") << QByteArray(error) + '\r'
                                                << true << true << Kind::Error << QByteArrayList{};
    }
    QTest::newRow("adapter restarted by a voltage dip")
        << QByteArray("010C") << QByteArray("LV RESET\r") << true << true << Kind::Restarted
        << QByteArrayList{};
    QTest::newRow("adapter restarted, says who it is")
        << QByteArray("010C") << QByteArray("\r\rELM327 v1.5\r\r") << true << true
        << Kind::Restarted << QByteArrayList{};
    // One character that is not hex makes the whole reply unreadable rather than partly parsed.
    QTest::newRow("line noise") << QByteArray("010C") << QByteArray("41 0C 1#\x7f F8\r") << false
                                << true << Kind::Unreadable << QByteArrayList{};
    // A multi-frame answer is unreadable when a frame is missing, when the frames are out of
    // sequence, or when a consecutive frame (21) comes without its first frame (10).
    QTest::newRow("a multi-frame answer cut short")
        << QByteArray("0100") << QByteArray("00D\r0: 41 00 BE 3F A8 13\r") << false << true
        << Kind::Unreadable << QByteArrayList{};
    QTest::newRow("frames out of order")
        << QByteArray("0100") << QByteArray("00D\r1: 0C 1A F8 0D 32 11 2A\r0: 41 00 BE 3F A8 13\r")
        << false << true << Kind::Unreadable << QByteArrayList{};
    QTest::newRow("a consecutive frame without its first")
        << QByteArray("0100") << QByteArray("7E8 21 0C 1A F8 0D 32 11 2A\r") << true << true
        << Kind::Unreadable << QByteArrayList{};
    // Blank lines alone are Unreadable, not NoData: only the adapter's NO DATA text gives that
    // kind.
    QTest::newRow("nothing at all") << QByteArray("0100") << QByteArray("\r\r") << true << true
                                    << Kind::Unreadable << QByteArrayList{};
}

void TestElmReply::answers()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, text);
    QFETCH(bool, headers);
    QFETCH(bool, can);
    QFETCH(ElmReply::Kind, kind);
    QFETCH(QByteArrayList, messages);
    // The command is passed too, and the echo row shows that a line equal to it is recognised and
    // not taken as data.
    const ElmReply reply = parseElmReply(text, command, {headers, can});
    QCOMPARE(reply.kind, kind);
    QCOMPARE(described(reply), messages);
}

QTEST_MAIN(TestElmReply)
#include "tst_elmreply.moc"
