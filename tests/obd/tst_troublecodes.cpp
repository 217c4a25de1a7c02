/*
 * Checks the trouble-code helpers. These turn a raw 16-bit code into text and back, split a code
 * into its system, its generic or maker's status and its group, decode the code lists in mode 03,
 * 07 and 0A answers over CAN and K-line, sort answers by ECU, and read a user's table of code
 * descriptions. The first 16 bits of the raw value hold the letter and the first digit, so every
 * 16-bit value makes a code. The text form only goes back to a code when it matches that layout.
 */
#include "codedescriptions.h"
#include "troublecodes.h"

#include <QTest>

using namespace obd;
using namespace hostcli;

class TestTroubleCodes : public QObject
{
    Q_OBJECT

private slots:
    void codes_data();
    void codes();
    void textBackToCode_data();
    void textBackToCode();
    void answers_data();
    void answers();
    void busyEcuKeepsItsLaterAnswer();
    void descriptions_data();
    void descriptions();
};

void TestTroubleCodes::codes_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("system");
    QTest::addColumn<bool>("generic");
    QTest::addColumn<QByteArray>("group");

    // Bits 15-14 the letter, 13-12 the first digit, then three hex digits.
    QTest::newRow("misfire") << 0x0301 << QByteArray("P0301") << QByteArray("powertrain") << true
                             << QByteArray("ignition system or misfire");
    // The group depends on the digit after the first one: P0 and 0 give the metering and
    // emission-controls group.
    QTest::newRow("P00 group") << 0x0010 << QByteArray("P0010") << QByteArray("powertrain") << true
                               << QByteArray(
                                      "fuel and air metering and auxiliary emission controls");
    QTest::newRow("injector circuit")
        << 0x0201 << QByteArray("P0201") << QByteArray("powertrain") << true
        << QByteArray("fuel and air metering (injector circuit)");
    QTest::newRow("catalyst") << 0x0420 << QByteArray("P0420") << QByteArray("powertrain") << true
                              << QByteArray("auxiliary emission controls");
    QTest::newRow("transmission, P09") << 0x0900 << QByteArray("P0900") << QByteArray("powertrain")
                                       << true << QByteArray("transmission");
    QTest::newRow("hybrid, a letter digit")
        << 0x0A80 << QByteArray("P0A80") << QByteArray("powertrain") << true
        << QByteArray("hybrid propulsion");
    // A standard code whose range has no group gets an empty group, not an error.
    QTest::newRow("reserved P0D range")
        << 0x0D00 << QByteArray("P0D00") << QByteArray("powertrain") << true << QByteArray();
    // The first digit decides whether a code is generic. For P, 1 means the maker's range and 0
    // and 2 mean the standard's.
    QTest::newRow("maker's P1") << 0x1234 << QByteArray("P1234") << QByteArray("powertrain")
                                << false << QByteArray();
    QTest::newRow("P2 ignition") << 0x2300 << QByteArray("P2300") << QByteArray("powertrain")
                                 << true << QByteArray("ignition system or misfire");
    QTest::newRow("P2 auxiliary inputs")
        << 0x2501 << QByteArray("P2501") << QByteArray("powertrain") << true
        << QByteArray("auxiliary inputs");
    // P3 is split: this row expects 33 to be the maker's and the next row expects 34 to be the
    // standard's.
    QTest::newRow("maker's P33") << 0x3300 << QByteArray("P3300") << QByteArray("powertrain")
                                 << false << QByteArray();
    QTest::newRow("standard's P34")
        << 0x3400 << QByteArray("P3400") << QByteArray("powertrain") << true << QByteArray();
    // 0x4123 has bits 15-14 = 01, which gives C, and bits 13-12 = 00, which gives the digit 0, so
    // the code is C0123.
    QTest::newRow("chassis") << 0x4123 << QByteArray("C0123") << QByteArray("chassis") << true
                             << QByteArray();
    QTest::newRow("chassis, maker's")
        << 0x5000 << QByteArray("C1000") << QByteArray("chassis") << false << QByteArray();
    QTest::newRow("chassis, C3") << 0x7000 << QByteArray("C3000") << QByteArray("chassis") << true
                                 << QByteArray();
    // 0x9234 has bits 15-14 = 10, which gives B, and bits 13-12 = 01, which gives the digit 1, so
    // the code is B1234.
    QTest::newRow("body, maker's")
        << 0x9234 << QByteArray("B1234") << QByteArray("body") << false << QByteArray();
    // Unlike C3 above, B2 is expected to be the maker's range.
    QTest::newRow("body, B2") << 0xA000 << QByteArray("B2000") << QByteArray("body") << false
                              << QByteArray();
    // 0xC100 has both top bits set, which gives U, and the digit 0.
    QTest::newRow("lost communication") << 0xC100 << QByteArray("U0100") << QByteArray("network")
                                        << true << QByteArray("network communication");
    QTest::newRow("network data") << 0xC401 << QByteArray("U0401") << QByteArray("network") << true
                                  << QByteArray("network data");
    QTest::newRow("network, maker's")
        << 0xD000 << QByteArray("U1000") << QByteArray("network") << false << QByteArray();
    // 0xFFFF is the largest raw value. It gives U, the digit 3 and FFF, and the text still goes
    // back to it.
    QTest::newRow("all bits") << 0xFFFF << QByteArray("U3FFF") << QByteArray("network") << true
                              << QByteArray();
}

void TestTroubleCodes::codes()
{
    QFETCH(int, raw);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, system);
    QFETCH(bool, generic);
    QFETCH(QByteArray, group);

    // The conversions are checked in both directions, so the last compare proves that the text and
    // the raw value go back to each other.
    QCOMPARE(troubleCodeText(quint16(raw)), text);
    const CodeStructure structure = codeStructure(quint16(raw));
    QCOMPARE(systemName(structure.system), system);
    QCOMPARE(structure.generic, generic);
    QCOMPARE(structure.group, group);
    QCOMPARE(troubleCodeFromText(text), std::optional<quint16>(quint16(raw)));
}

void TestTroubleCodes::textBackToCode_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("raw");

    QTest::newRow("lower case") << QByteArray("p0a7f") << 0x0A7F;
    // The first digit comes from only two bits, so 4 and above has no code.
    QTest::newRow("first digit above 3") << QByteArray("P4000") << -1;
    QTest::newRow("unknown letter") << QByteArray("X0100") << -1;
    QTest::newRow("too short") << QByteArray("P030") << -1;
    QTest::newRow("not hex") << QByteArray("P03G1") << -1;
}

void TestTroubleCodes::textBackToCode()
{
    QFETCH(QByteArray, text);
    QFETCH(int, raw);
    const std::optional<quint16> code = troubleCodeFromText(text);
    // -1 stands for no code; no quint16 can turn into it.
    QCOMPARE(code ? int(*code) : -1, raw);
}

void TestTroubleCodes::answers_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArrayList>("messages");
    QTest::addColumn<bool>("can");
    QTest::addColumn<QByteArrayList>("codes");
    QTest::addColumn<QByteArray>("problem");

    // 43 answers mode 03, 03 counts the codes, and the pairs 0133, 0200 and C100 become P0133,
    // P0200 and U0100.
    QTest::newRow("CAN, three codes") << 0x03 << QByteArrayList{"430301330200C100"} << true
                                      << QByteArrayList{"P0133", "P0200", "U0100"} << QByteArray();
    QTest::newRow("CAN, none") << 0x03 << QByteArrayList{"4300"} << true << QByteArrayList{}
                               << QByteArray();
    QTest::newRow("CAN, pending") << 0x07 << QByteArrayList{"47010420"} << true
                                  << QByteArrayList{"P0420"} << QByteArray();
    QTest::newRow("CAN, permanent")
        << 0x0A << QByteArrayList{"4A01C123"} << true << QByteArrayList{"U0123"} << QByteArray();
    // On CAN the count byte must match the code bytes exactly. A count that is too big or too
    // small gives a problem and no codes at all.
    QTest::newRow("CAN, fewer codes than counted")
        << 0x03 << QByteArrayList{"43020133"} << true << QByteArrayList{}
        << QByteArray("an answer of 2 code bytes for 2 codes: 43 02 01 33");
    QTest::newRow("CAN, a byte too many")
        << 0x03 << QByteArrayList{"4301013300"} << true << QByteArrayList{}
        << QByteArray("an answer of 3 code bytes for 1 codes: 43 01 01 33 00");
    // Without a count byte there is nothing to check the codes against.
    QTest::newRow("CAN, no count") << 0x03 << QByteArrayList{"43"} << true << QByteArrayList{}
                                   << QByteArray("a short answer: 43");
    // K-line answers have no count byte. Pairs of zero are fill and are not listed as codes.
    QTest::newRow("K-line, one code and fill") << 0x03 << QByteArrayList{"43013300000000"} << false
                                               << QByteArrayList{"P0133"} << QByteArray();
    // The codes from several messages are joined in order: three from the first and U0100 from the
    // second.
    QTest::newRow("K-line, four codes in two messages")
        << 0x03 << QByteArrayList{"43010302030303", "43C10000000000"} << false
        << QByteArrayList{"P0103", "P0203", "P0303", "U0100"} << QByteArray();
    QTest::newRow("K-line, none") << 0x03 << QByteArrayList{"43000000000000"} << false
                                  << QByteArrayList{} << QByteArray();
    // The second message has five bytes after 43, so it ends in the middle of a code. The whole
    // answer fails, and the good codes from the first message are dropped with it.
    QTest::newRow("K-line, half a code, the good message dropped too")
        << 0x03 << QByteArrayList{"43010302030303", "43C100000000"} << false << QByteArrayList{}
        << QByteArray("an answer cut in the middle of a code: 43 C1 00 00 00 00");
    // 7F marks a refusal. 0A is the refused service and 11 is the reason, which the problem prints
    // in hex with its name.
    QTest::newRow("refused") << 0x0A << QByteArrayList{"7F0A11"} << true << QByteArrayList{}
                             << QByteArray("refused: service not supported (11)");
    // A mode 03 request answered with 47 (mode 07) is rejected instead of being read as codes.
    QTest::newRow("answer to another mode")
        << 0x03 << QByteArrayList{"47010420"} << true << QByteArrayList{}
        << QByteArray("an answer that is not to this request: 47 01 04 20");
    QTest::newRow("nothing") << 0x07 << QByteArrayList{} << true << QByteArrayList{}
                             << QByteArray("no answer");
}

void TestTroubleCodes::answers()
{
    QFETCH(int, mode);
    QFETCH(QByteArrayList, messages);
    QFETCH(bool, can);
    QFETCH(QByteArrayList, codes);
    QFETCH(QByteArray, problem);

    QList<QByteArray> bytes;
    for (const QByteArray &hex : messages)
        bytes.append(QByteArray::fromHex(hex));
    // can chooses between the counted CAN layout and the fill-padded K-line layout for the same
    // bytes.
    const CodeList list = troubleCodes(quint8(mode), bytes, can);
    QByteArrayList texts;
    for (const quint16 code : list.codes)
        texts.append(troubleCodeText(code));
    QCOMPARE(texts, codes);
    QCOMPARE(list.problem, problem);
}

void TestTroubleCodes::busyEcuKeepsItsLaterAnswer()
{
    // The answers arrive interleaved, and 7E8 sends a response-pending refusal before its real
    // answer.
    const QList<EcuAnswers> answers = answersByEcu({
        {"7E8", QByteArray::fromHex("7F0378")},
        {"7E9", QByteArray::fromHex("4300")},
        {"7E8", QByteArray::fromHex("43010301")},
        {"7EA", QByteArray::fromHex("7F0378")},
    });
    // There are three ECUs in order of their first answer, and 7E8 appears only once even though
    // it answered twice.
    QCOMPARE(answers.size(), 3);
    QCOMPARE(answers[0].ecu, QByteArray("7E8"));
    // The later answer replaced the pending one for 7E8, so only the codes remain.
    QCOMPARE(answers[0].messages, QList<QByteArray>{QByteArray::fromHex("43010301")});
    QCOMPARE(answers[1].ecu, QByteArray("7E9"));
    // Still busy when the adapter gave up: its "pending" is all there is to tell.
    QCOMPARE(troubleCodes(0x03, answers[2].messages, true).problem,
             QByteArray("refused: response pending (78)"));
}

void TestTroubleCodes::descriptions_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("p0301");
    QTest::addColumn<QByteArray>("error");

    // This input holds a comment line, a blank line, a tab separator, a lower-case code, a CRLF
    // ending and a second entry, and all of it is accepted. The description runs to the end of its
    // line.
    QTest::newRow("comments, blanks, tabs, lower case")
        << QByteArray("# my car\n\np0301\tmisfire, cylinder 1: the coil again\r\nU0100 x\n")
        << QByteArray("misfire, cylinder 1: the coil again") << QByteArray();
    // A code with no text after it is an error, reported with its line number counted from 1 and
    // with the line quoted.
    QTest::newRow("no description")
        << QByteArray("P0420 catalyst\nP0301\n") << QByteArray()
        << QByteArray("line 2: not a code and its description: 'P0301'");
    QTest::newRow("not a code") << QByteArray("P03011 misfire\n") << QByteArray()
                                << QByteArray(
                                       "line 1: not a code and its description: 'P03011 misfire'");
    // Codes are compared after reading, so P0301 and p0301 are the same code and the second one is
    // reported.
    QTest::newRow("twice") << QByteArray("P0301 a\np0301 b\n") << QByteArray()
                           << QByteArray("line 2: P0301 is described twice");
}

void TestTroubleCodes::descriptions()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, p0301);
    QFETCH(QByteArray, error);

    QByteArray said;
    const std::optional<CodeDescriptions> descriptions = parseCodeDescriptions(text, said);
    QCOMPARE(said, error);
    // On failure the parse gives no table and puts the message in said. On success said stays
    // empty.
    QCOMPARE(descriptions.has_value(), error.isEmpty());
    if (descriptions)
        QCOMPARE(descriptions->value(0x0301), p0301);
}

QTEST_APPLESS_MAIN(TestTroubleCodes)
#include "tst_troublecodes.moc"
