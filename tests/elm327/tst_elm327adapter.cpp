/*
 * Drives an Adapter with text commands, the way a scan tool would on the serial line, and compares
 * the exact bytes it writes back, including the echo, the blank lines and the '>' prompt. Each
 * test builds options with optionsFor from command-line-style arguments and constructs an Adapter
 * at time zero. It then sends setup commands through exchange, dropping their answers, and checks
 * the answer to one last command. The adapter keeps state between commands (echo, protocol,
 * connection, stored codes), so the order of the setup steps decides the answer. Times passed to
 * the adapter are milliseconds, as the vanish test shows.
 */
#include "adapter.h"
#include "options.h"
#include "testoptions.h"

#include <QTest>

#include <optional>

using namespace elm327;

namespace {

// Appends the carriage return that ends a command line and takes whatever output is due at the
// same moment. optionsFor adds "--delay 0", so the whole answer is due at once; commands() checks
// this by finding nothing pending afterwards. An empty command sends a bare "\r", which the "bare
// return repeats" row uses to repeat the last request.
QByteArray exchange(Adapter &adapter, const QByteArray &command, qint64 now = 0)
{
    adapter.receive(command + '\r', now);
    return adapter.takeOutput(now);
}

// Fixed values keep the answers readable and independent of the simulated drive.
const QStringList rpm = {"--value", "0C=1AF8"};
// Each list extends the one before it, so rpmSpeed also fixes 0C and rpmSpeedCoolant fixes 0C, 0D
// and 05. For example, "0D=32" makes the speed answer "41 0D 32".
const QStringList rpmSpeed = rpm + QStringList{"--value", "0D=32"};
const QStringList rpmSpeedCoolant = rpmSpeed + QStringList{"--value", "05=7B"};

// A list passed as more replaces the default rpm rather than adding to it; the lists above already
// contain rpm.
QStringList car(const QString &name, const QStringList &more = rpm)
{
    return QStringList{"--car", name} + more;
}

// Same as car: "--fault" with its argument, followed by the fixed values.
QStringList fault(const QString &fault, const QStringList &more = rpm)
{
    return QStringList{"--fault", fault} + more;
}

} // namespace

// QTest runs each private slot as one test; a slot ending in _data supplies the rows for the slot
// of the same name.
class tst_Elm327Adapter : public QObject
{
    Q_OBJECT
private slots:
    void commands_data();
    void commands();
    void bitmapsListSupportedPids_data();
    void bitmapsListSupportedPids();
    void noiseIsDeterministicAndLeavesAtAnswersAlone();
    void garbageNeverPrompts();
    void vanishCountsFromFirstRequest();
    void powerOnRestoresDefaults();
    void ignitionGoesOff();
    void scriptedAnswers();
};

// Each row holds four things: the arguments for optionsFor, setup commands whose answers are
// ignored, the command under test, and the complete answer expected for it.
void tst_Elm327Adapter::commands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArrayList>("setup");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("expected");

    // quiet only turns echo off, so no protocol search has happened yet and the next OBD request
    // shows "SEARCHING...". connected adds 0100 to do that search first. headers turns on ATH1,
    // and packed drops the spaces with ATS0.
    const QByteArrayList quiet = {"ATE0"};
    const QByteArrayList connected = {"ATE0", "0100"};
    const QByteArrayList headers = {"ATE0", "ATH1", "0100"};
    const QByteArrayList packed = {"ATE0", "ATS0", "0100"};
    const QByteArrayList packedHeaders = {"ATE0", "ATH1", "ATS0", "0100"};

    // Settings, echo and identification.
    QTest::newRow("ATZ banner after its echo")
        << QStringList() << QByteArrayList() << QByteArray("ATZ")
        << QByteArray("ATZ\r\r\rELM327 v1.5\r\r>");
    // With echo on, the answer starts with the command and one "\r", then the identification text,
    // then a blank line and the prompt.
    QTest::newRow("ATI of a v2.1 clone")
        << QStringList{"--id", "ELM327 v2.1"} << QByteArrayList() << QByteArray("ATI")
        << QByteArray("ATI\rELM327 v2.1\r\r>");
    // The row expects ATE0 to be echoed itself, so the setting only affects the commands that
    // follow it.
    QTest::newRow("ATE0 is still echoed")
        << QStringList() << QByteArrayList() << QByteArray("ATE0") << QByteArray("ATE0\rOK\r\r>");
    QTest::newRow("echo off") << QStringList() << quiet << QByteArray("ATI")
                              << QByteArray("ELM327 v1.5\r\r>");
    QTest::newRow("clone keeps echoing")
        << QStringList{"--echo-stuck"} << quiet << QByteArray("ATI")
        << QByteArray("ATI\rELM327 v1.5\r\r>");
    // Both ATZ and ATD are expected to restore echo after ATE0.
    QTest::newRow("ATZ turns echo on again")
        << QStringList() << QByteArrayList{"ATE0", "ATZ"} << QByteArray("ATI")
        << QByteArray("ATI\rELM327 v1.5\r\r>");
    QTest::newRow("ATD turns echo on again")
        << QStringList() << QByteArrayList{"ATE0", "ATD"} << QByteArray("ATI")
        << QByteArray("ATI\rELM327 v1.5\r\r>");
    // ATL1 turns every "\r" in the answer into "\r\n", including the blank line before the prompt.
    QTest::newRow("line feeds") << QStringList() << QByteArrayList{"ATE0", "ATL1"}
                                << QByteArray("ATI") << QByteArray("ELM327 v1.5\r\n\r\n>");
    QTest::newRow("line feeds from power-up")
        << QStringList{"--linefeeds"} << QByteArrayList() << QByteArray("ATE0")
        << QByteArray("ATE0\r\nOK\r\n\r\n>");
    // The echo reproduces the bytes exactly as typed, while the command is still recognised in
    // lower case and with a space.
    QTest::newRow("lower case and spaces echoed as typed")
        << QStringList() << QByteArrayList() << QByteArray("at i")
        << QByteArray("at i\rELM327 v1.5\r\r>");
    QTest::newRow("unknown command")
        << QStringList() << quiet << QByteArray("ATXX") << QByteArray("?\r\r>");
    QTest::newRow("request not hex")
        << QStringList() << quiet << QByteArray("01ZZ") << QByteArray("?\r\r>");
    QTest::newRow("AT@1") << QStringList() << quiet << QByteArray("AT@1")
                          << QByteArray("OBDII to RS232 Interpreter\r\r>");
    QTest::newRow("ATRV, engine running")
        << QStringList() << quiet << QByteArray("ATRV") << QByteArray("14.1V\r\r>");
    QTest::newRow("ATRV, fixed") << QStringList{"--volts", "12.6"} << quiet << QByteArray("ATRV")
                                 << QByteArray("12.6V\r\r>");
    QTest::newRow("ATH1 refused by a clone without headers")
        << QStringList{"--no-headers"} << quiet << QByteArray("ATH1") << QByteArray("?\r\r>");
    QTest::newRow("ATRV, ignition off")
        << fault("unable-to-connect:1") << quiet << QByteArray("ATRV") << QByteArray("12.4V\r\r>");
    QTest::newRow("adaptive timing")
        << QStringList() << quiet << QByteArray("ATAT2") << QByteArray("OK\r\r>");
    QTest::newRow("timeout") << QStringList() << quiet << QByteArray("ATST 32")
                             << QByteArray("OK\r\r>");
    // The empty command repeats 010C from the setup. Because 0100 already connected, no
    // "SEARCHING..." line appears.
    QTest::newRow("bare return repeats") << rpm << QByteArrayList{"ATE0", "0100", "010C"}
                                         << QByteArray() << QByteArray("41 0C 1A F8 \r\r>");

    // Protocols.
    QTest::newRow("search on the first request")
        << rpm << quiet << QByteArray("010C") << QByteArray("SEARCHING...\r41 0C 1A F8 \r\r>");
    QTest::newRow("no search once connected")
        << rpm << connected << QByteArray("010C") << QByteArray("41 0C 1A F8 \r\r>");
    // Before any search the protocol reads as automatic: "AUTO" and number "A0". After the search
    // the A prefix stays in front of the number that was found (A6). When ATSP set the protocol,
    // the number comes without A ("6" in the ATZ row).
    QTest::newRow("ATDP before the search")
        << QStringList() << quiet << QByteArray("ATDP") << QByteArray("AUTO\r\r>");
    QTest::newRow("ATDPN before the search")
        << QStringList() << quiet << QByteArray("ATDPN") << QByteArray("A0\r\r>");
    QTest::newRow("ATDP after the search") << QStringList() << connected << QByteArray("ATDP")
                                           << QByteArray("AUTO, ISO 15765-4 (CAN 11/500)\r\r>");
    QTest::newRow("ATDPN after the search")
        << QStringList() << connected << QByteArray("ATDPN") << QByteArray("A6\r\r>");
    QTest::newRow("ATDPN 29-bit") << car("can29") << connected << QByteArray("ATDPN")
                                  << QByteArray("A7\r\r>");
    QTest::newRow("ATDP ISO 9141")
        << car("iso9141") << connected << QByteArray("ATDP") << QByteArray("AUTO, ISO 9141-2\r\r>");
    QTest::newRow("ATDPN KWP") << car("kwp") << connected << QByteArray("ATDPN")
                               << QByteArray("A5\r\r>");
    QTest::newRow("KWP given as 5-baud init")
        << car("kwp") << QByteArrayList{"ATE0", "ATSP4", "0100"} << QByteArray("ATDP")
        << QByteArray("ISO 14230-4 (KWP 5BAUD)\r\r>");
    QTest::newRow("protocol given, no search")
        << rpm << QByteArrayList{"ATE0", "ATSP6"} << QByteArray("010C")
        << QByteArray("41 0C 1A F8 \r\r>");
    QTest::newRow("ATDP of a given protocol")
        << QStringList() << QByteArrayList{"ATE0", "ATSP6"} << QByteArray("ATDP")
        << QByteArray("ISO 15765-4 (CAN 11/500)\r\r>");
    // ATSP survives ATZ but ATTP does not; after ATTP and ATZ the adapter is back to automatic,
    // "A0".
    QTest::newRow("ATSP is kept over ATZ")
        << QStringList() << QByteArrayList{"ATE0", "ATSP6", "ATZ", "ATE0"} << QByteArray("ATDPN")
        << QByteArray("6\r\r>");
    QTest::newRow("ATTP is not kept over ATZ")
        << QStringList() << QByteArrayList{"ATE0", "ATTP6", "ATZ", "ATE0"} << QByteArray("ATDPN")
        << QByteArray("A0\r\r>");
    // On the default 11-bit 500 kbit CAN car, each wrong protocol fails its own way: a K-line bus
    // init error, a CAN error for another bit rate, and NO DATA for 29-bit.
    QTest::newRow("K-line protocol on a CAN car")
        << QStringList() << QByteArrayList{"ATE0", "ATSP3"} << QByteArray("0100")
        << QByteArray("BUS INIT: ...ERROR\r\r>");
    QTest::newRow("CAN of another bit rate") << QStringList() << QByteArrayList{"ATE0", "ATSP8"}
                                             << QByteArray("0100") << QByteArray("CAN ERROR\r\r>");
    QTest::newRow("29-bit on an 11-bit car") << QStringList() << QByteArrayList{"ATE0", "ATSP7"}
                                             << QByteArray("0100") << QByteArray("NO DATA\r\r>");
    // ATSPA3 keeps automatic search with another first choice, so the CAN car is still found and
    // the answer starts with "SEARCHING...".
    QTest::newRow("auto with another first choice")
        << rpm << QByteArrayList{"ATE0", "ATSPA3"} << QByteArray("010C")
        << QByteArray("SEARCHING...\r41 0C 1A F8 \r\r>");
    QTest::newRow("ISO 9141 bus init")
        << car("iso9141") << QByteArrayList{"ATE0", "ATSP3"} << QByteArray("010C")
        << QByteArray("BUS INIT: ...OK\r41 0C 1A F8 \r\r>");
    QTest::newRow("ISO 9141 found by search") << car("iso9141") << quiet << QByteArray("010C")
                                              << QByteArray("SEARCHING...\r41 0C 1A F8 \r\r>");

    // Headers and spaces.
    QTest::newRow("11-bit header")
        << rpm << headers << QByteArray("010C") << QByteArray("7E8 04 41 0C 1A F8 \r\r>");
    // With headers and no spaces, the 11-bit identifier 7E8, the length byte 04 and the four data
    // bytes run together.
    QTest::newRow("11-bit header packed")
        << rpm << packedHeaders << QByteArray("010C") << QByteArray("7E804410C1AF8\r\r>");
    QTest::newRow("packed") << rpm << packed << QByteArray("010C") << QByteArray("410C1AF8\r\r>");
    // A 29-bit identifier takes four bytes (18 DA F1 10) before the same length byte and data.
    QTest::newRow("29-bit header") << car("can29") << headers << QByteArray("010C")
                                   << QByteArray("18 DA F1 10 04 41 0C 1A F8 \r\r>");
    QTest::newRow("29-bit header packed") << car("can29") << packedHeaders << QByteArray("010C")
                                          << QByteArray("18DAF11004410C1AF8\r\r>");
    // On the K-line the three header bytes come first and a checksum byte comes last in place of a
    // length byte. The checksum is the byte sum modulo 256: 48+6B+10+41+0C+1A+F8 = 546 = 0x222,
    // which gives 22. The KWP row below works the same way: 84+F1+10+41+0C+1A+F8 = 740 = 0x2E4,
    // which gives E4.
    QTest::newRow("ISO 9141 header and checksum") << car("iso9141") << headers << QByteArray("010C")
                                                  << QByteArray("48 6B 10 41 0C 1A F8 22 \r\r>");
    QTest::newRow("KWP header and checksum") << car("kwp") << headers << QByteArray("010C")
                                             << QByteArray("84 F1 10 41 0C 1A F8 E4 \r\r>");

    // Several control units.
    QTest::newRow("two ECUs answer") << car("two-ecus", rpmSpeed) << headers << QByteArray("010D")
                                     << QByteArray("7E8 03 41 0D 32 \r7E9 03 41 0D 32 \r\r>");
    // Each unit answers 0100 with its own bitmap; the bitmap test merges them.
    QTest::newRow("two ECUs, two bitmaps")
        << car("two-ecus") << headers << QByteArray("0100")
        << QByteArray("7E8 06 41 00 BE 3F B8 13 \r7E9 06 41 00 80 08 00 11 \r\r>");
    // ATSH7E1 sends the request to one unit only, and its answer comes back under 7E9, eight above
    // the request identifier.
    QTest::newRow("transmission addressed by header")
        << car("two-ecus", rpmSpeed) << QByteArrayList{"ATE0", "ATH1", "ATSH7E1", "0100"}
        << QByteArray("010D") << QByteArray("7E9 03 41 0D 32 \r\r>");
    // ATCRA7E8 keeps only the lines received from 7E8, so the 7E9 answer is dropped even though
    // that unit replied.
    QTest::newRow("engine picked by receive filter")
        << car("two-ecus", rpmSpeed) << QByteArrayList{"ATE0", "ATH1", "ATCRA7E8", "0100"}
        << QByteArray("010D") << QByteArray("7E8 03 41 0D 32 \r\r>");
    // The high nibble of the second data byte is the gear and the last two bytes are the ratio.
    // Zeros in both mean neutral, as tst_Elm327Car reads them.
    QTest::newRow("gear from the transmission, idling in neutral")
        << car("two-ecus") << connected << QByteArray("01A4")
        << QByteArray("41 A4 03 00 00 00 \r\r>");

    // Several PIDs in one request.
    QTest::newRow("two PIDs, one frame")
        << rpmSpeed << connected << QByteArray("010C0D") << QByteArray("41 0C 1A F8 0D 32 \r\r>");
    QTest::newRow("three PIDs, two frames")
        << rpmSpeedCoolant << connected << QByteArray("010C0D05")
        << QByteArray("008\r0: 41 0C 1A F8 0D 32 \r1: 05 7B 00 00 00 00 00 \r\r>");
    // With headers the frame type bytes show: 10 08 marks the first frame and the total length,
    // and 21 marks the first consecutive frame.
    QTest::newRow("three PIDs, two frames with headers")
        << rpmSpeedCoolant << headers << QByteArray("010C0D05")
        << QByteArray("7E8 10 08 41 0C 1A F8 0D 32 \r7E8 21 05 7B 00 00 00 00 00 \r\r>");
    QTest::newRow("three PIDs, 29-bit packed")
        << car("can29", rpmSpeedCoolant) << packedHeaders << QByteArray("010C0D05")
        << QByteArray("18DAF1101008410C1AF80D32\r18DAF110"
                      "21057B0000000000\r\r>");
    // A PID the car does not support is left out of a multi-PID answer rather than failing the
    // request.
    QTest::newRow("unsupported PID left out")
        << rpm << connected << QByteArray("010C12") << QByteArray("41 0C 1A F8 \r\r>");
    // The request holds seven PIDs (04 05 06 07 0B 0C 0D), which is rejected with '?'.
    QTest::newRow("seven PIDs are too many")
        << rpm << connected << QByteArray("01040506070B0C0D") << QByteArray("?\r\r>");
    // When none of the requested PIDs is supported, the answer is NO DATA.
    QTest::newRow("nothing supported")
        << rpm << connected << QByteArray("0112") << QByteArray("NO DATA\r\r>");
    // On the K-line a request with two PIDs is not answered at all.
    QTest::newRow("K-line takes one PID a request")
        << car("iso9141", rpmSpeed) << connected << QByteArray("010C0D")
        << QByteArray("NO DATA\r\r>");
    // The trailing single hex digit is the number of answers to wait for and is not part of the
    // PID list.
    QTest::newRow("count of answers after the PID")
        << rpm << connected << QByteArray("010C1") << QByteArray("41 0C 1A F8 \r\r>");
    // A count of 1 stops after the first unit's line, so 7E9 stays unheard.
    QTest::newRow("no more answers than counted")
        << car("two-ecus", rpmSpeed) << headers << QByteArray("010D1")
        << QByteArray("7E8 03 41 0D 32 \r\r>");
    QTest::newRow("a chip before v1.3 refuses the count")
        << QStringList{"--refuse-counts"} + rpm << connected << QByteArray("010C1")
        << QByteArray("?\r\r>");

    // Vehicle identification and the other modes.
    QTest::newRow("VIN on CAN") << QStringList() << connected << QByteArray("0902")
                                << QByteArray(
                                       "014\r0: 49 02 01 4B 56 52 \r1: 31 45 33 32 37 58 4E \r"
                                       "2: 5A 30 30 30 30 31 34 \r\r>");
    // The VIN answer holds 20 bytes, shown as 014: 49 02 01 followed by the 17 VIN characters,
    // split into one first frame and two consecutive frames (21, 22).
    QTest::newRow("VIN on 29-bit CAN with headers")
        << car("can29") << headers << QByteArray("0902")
        << QByteArray("18 DA F1 10 10 14 49 02 01 4B 56 52 \r"
                      "18 DA F1 10 21 31 45 33 32 37 58 4E \r"
                      "18 DA F1 10 22 5A 30 30 30 30 31 34 \r\r>");
    // On the K-line the 17 characters are padded with three leading zero bytes to 20. They are
    // sent as five messages of four bytes each, numbered 01 to 05 after 49 02.
    QTest::newRow("VIN on the K-line")
        << car("iso9141") << connected << QByteArray("0902")
        << QByteArray("49 02 01 00 00 00 4B \r49 02 02 56 52 31 45 \r49 02 03 33 32 37 58 \r"
                      "49 02 04 4E 5A 30 30 \r49 02 05 30 30 31 34 \r\r>");
    QTest::newRow("mode 09 bitmap, engine only") << car("two-ecus") << headers << QByteArray("0900")
                                                 << QByteArray("7E8 06 49 00 40 00 00 00 \r\r>");
    // An empty code list is answered with 43 and a count of 00.
    QTest::newRow("no trouble codes")
        << QStringList() << connected << QByteArray("03") << QByteArray("43 00 \r\r>");

    // Trouble codes, readiness and freeze frames of two units with faults.
    const QStringList codes = car("codes");
    const QStringList kLineCodes = car("codes-kline");
    // 7E8 sends 12 bytes (0C): 43, a count of 05 and five two-byte codes, split over a first and a
    // consecutive frame. 7E9 sends one code in a single frame. The "codes kept when clearing is
    // refused" row reuses this text.
    const QByteArray storedCodes = "7E8 10 0C 43 05 03 01 03 02 \r7E8 21 01 71 04 20 2A 00 00 \r"
                                   "7E9 04 43 01 07 15 \r\r>";
    QTest::newRow("stored codes in several frames, two units")
        << codes << headers << QByteArray("03") << storedCodes;
    // Without headers the two units' answers are still separate lines, one per unit.
    QTest::newRow("pending codes")
        << codes << connected << QByteArray("07") << QByteArray("47 01 04 42 \r47 01 17 02 \r\r>");
    QTest::newRow("permanent codes") << codes << headers << QByteArray("0A")
                                     << QByteArray("7E8 06 4A 02 03 01 04 20 \r7E9 02 4A 00 \r\r>");
    // The first data byte holds the warning light in bit 7 and the code count below it: 85 means
    // light on with 5 codes, and 81 means light on with 1 code. These match the stored codes
    // above.
    QTest::newRow("light and monitors")
        << codes << headers << QByteArray("0101")
        << QByteArray("7E8 06 41 01 85 07 E5 05 \r7E9 06 41 01 81 04 00 00 \r\r>");
    QTest::newRow("monitors of this drive cycle")
        << codes << headers << QByteArray("0141") << QByteArray("7E8 06 41 41 00 07 E5 04 \r\r>");
    // Mode 02 requests carry a frame number after each PID; here it is PID 00 of frame 00.
    QTest::newRow("freeze frame bitmap")
        << codes << connected << QByteArray("020000") << QByteArray("42 00 00 7E 3E 80 00 \r\r>");
    // PID 02 of the freeze frame names the code that stored it, 03 01, which is the first stored
    // code of the engine.
    QTest::newRow("freeze frame code")
        << codes << connected << QByteArray("020200") << QByteArray("42 02 00 03 01 \r\r>");
    // Each PID in the answer is followed by its frame number, so the answer becomes 42 0C 00 1A F8
    // 0D 00 40, eight bytes sent in two frames.
    QTest::newRow("freeze frame, two PIDs in two frames")
        << codes << connected << QByteArray("020C000D00")
        << QByteArray("008\r0: 42 0C 00 1A F8 0D \r1: 00 40 00 00 00 00 00 \r\r>");
    QTest::newRow("freeze frame 1 is not stored")
        << codes << connected << QByteArray("020C01") << QByteArray("NO DATA\r\r>");
    QTest::newRow("clearing") << codes << headers << QByteArray("04")
                              << QByteArray("7E8 01 44 \r7E9 01 44 \r\r>");
    // Setup for the rows below: everything from headers, then mode 04 to clear the codes.
    const QByteArrayList cleared = headers + QByteArrayList{"04"};
    QTest::newRow("no stored codes after clearing")
        << codes << cleared << QByteArray("03") << QByteArray("7E8 02 43 00 \r7E9 02 43 00 \r\r>");
    // After clearing, the light-and-count byte drops to 00 for both units.
    QTest::newRow("light off, monitors to run again after clearing")
        << codes << cleared << QByteArray("0101")
        << QByteArray("7E8 06 41 01 00 07 E5 E5 \r7E9 06 41 01 00 04 00 00 \r\r>");
    // After clearing, freeze frame 0 is still answered, but its code reads 00 00.
    QTest::newRow("no freeze frame after clearing")
        << codes << cleared << QByteArray("020200") << QByteArray("7E8 05 42 02 00 00 00 \r\r>");
    QTest::newRow("permanent codes stay after clearing")
        << codes << cleared << QByteArray("0A")
        << QByteArray("7E8 06 4A 02 03 01 04 20 \r7E9 02 4A 00 \r\r>");
    // The refuse-clear fault makes both units send the negative answer 7F 04 22 instead of 44.
    QTest::newRow("clearing refused with the engine running")
        << QStringList{"--fault", "refuse-clear"} + codes << headers << QByteArray("04")
        << QByteArray("7E8 03 7F 04 22 \r7E9 03 7F 04 22 \r\r>");
    // The refused clear in the setup must leave the stored codes exactly as before.
    QTest::newRow("codes kept when clearing is refused")
        << QStringList{"--fault", "refuse-clear"} + codes << cleared << QByteArray("03")
        << storedCodes;
    // On the K-line each 43 message carries three codes without a count byte. The six codes fill
    // two messages.
    QTest::newRow("K-line codes, three a message")
        << kLineCodes << connected << QByteArray("03")
        << QByteArray("43 03 01 03 02 01 71 \r43 04 20 2A 00 01 13 \r\r>");
    QTest::newRow("K-line, no permanent codes")
        << kLineCodes << connected << QByteArray("0A") << QByteArray("NO DATA\r\r>");
    QTest::newRow("mode 09 bitmaps") << codes << headers << QByteArray("0900")
                                     << QByteArray("7E8 06 49 00 50 40 00 00 \r"
                                                   "7E9 06 49 00 10 40 00 00 \r\r>");
    // Thirty-two bytes arrive as eight numbered messages of four bytes each; each 16-byte half is
    // padded with zero bytes.
    QTest::newRow("K-line calibration IDs in numbered parts")
        << kLineCodes << connected << QByteArray("0904")
        << QByteArray("49 04 01 4B 56 52 2D \r49 04 02 45 4E 47 2D \r49 04 03 30 31 31 37 \r"
                      "49 04 04 00 00 00 00 \r49 04 05 4B 56 52 2D \r49 04 06 45 4D 49 53 \r"
                      "49 04 07 2D 30 30 34 \r49 04 08 32 00 00 00 \r\r>");

    // Faults.
    QTest::newRow("no-data of an advertised PID")
        << fault("no-data:0C") << connected << QByteArray("010C") << QByteArray("NO DATA\r\r>");
    // A PID with a no-data fault is dropped from a multi-PID answer while the other PIDs still
    // answer.
    QTest::newRow("no-data left out of several")
        << fault("no-data:0C", rpmSpeed) << connected << QByteArray("010C0D")
        << QByteArray("41 0D 32 \r\r>");
    // unable-to-connect:2 makes two searches fail. The setup's 0100 uses one, so this command
    // fails too. The next row shows that the third search connects.
    QTest::newRow("unable to connect")
        << fault("unable-to-connect:2") << connected << QByteArray("0100")
        << QByteArray("SEARCHING...\rUNABLE TO CONNECT\r\r>");
    QTest::newRow("connects after the failed searches")
        << fault("unable-to-connect:2") << QByteArrayList{"ATE0", "0100", "0100"}
        << QByteArray("010C") << QByteArray("SEARCHING...\r41 0C 1A F8 \r\r>");
    // The setup's 0100 and 010C count as requests one and two, so the command here is the third
    // and gets the error text in place of data.
    QTest::newRow("error on every third request")
        << fault("error:CAN ERROR:3") << QByteArrayList{"ATE0", "0100", "010C"}
        << QByteArray("010C") << QByteArray("CAN ERROR\r\r>");
    QTest::newRow("answers between errors")
        << fault("error:CAN ERROR:3") << connected << QByteArray("010C")
        << QByteArray("41 0C 1A F8 \r\r>");
    // The error text keeps its colons; only the last field of the argument is the interval.
    // Because only echo is off, the search line comes before the error.
    QTest::newRow("error text with colons")
        << fault("error:BUS INIT: ...ERROR:1") << quiet << QByteArray("0100")
        << QByteArray("SEARCHING...\rBUS INIT: ...ERROR\r\r>");
    // AT commands are not counted as requests for the error fault and are not replaced by its
    // text.
    QTest::newRow("errors spare AT commands")
        << fault("error:?:1") << quiet << QByteArray("ATI") << QByteArray("ELM327 v1.5\r\r>");
}

void tst_Elm327Adapter::commands()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArrayList, setup);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, expected);

    QString error;
    const auto options = optionsFor(arguments, &error);
    QVERIFY2(options, qPrintable(error));
    // The Adapter starts at time 0, and exchange uses the same time, so every answer is taken as
    // due at once.
    Adapter adapter(*options, 0);
    for (const QByteArray &step : setup)
        exchange(adapter, step);
    QCOMPARE(exchange(adapter, command), expected);
    // Nothing else may still be waiting for output once the answer has been taken.
    QVERIFY(!adapter.nextOutputAt());
}

// Each expected list holds every data PID of the car, merged over its units, sorted, as two
// uppercase hex digits and joined by spaces. Bitmap PIDs (multiples of 0x20) are left out.
void tst_Elm327Adapter::bitmapsListSupportedPids_data()
{
    QTest::addColumn<QString>("car");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("can11") << "can11"
                           << QByteArray("01 03 04 05 06 07 08 09 0B 0C 0D 0E 0F 10 11 13 15 1C "
                                         "1F 21 24 2F 33 42 46 5C 5E");
    QTest::newRow("can29") << "can29"
                           << QByteArray("01 03 04 05 06 07 0B 0C 0D 0E 0F 10 11 13 14 15 16 17 "
                                         "18 19 1A 1B 1C 1F 21 2F 33 34 35 42 46 5E");
    QTest::newRow("two-ecus merged") << "two-ecus"
                                     << QByteArray("01 03 04 05 06 07 0B 0C 0D 0E 0F 10 11 13 14 "
                                                   "15 1C 1F 21 2F 33 42 46 A4");
    QTest::newRow("iso9141") << "iso9141"
                             << QByteArray("01 03 04 05 06 07 0B 0C 0D 0E 0F 10 11 13 14 15 1C "
                                           "1F 21 2F 33");
    QTest::newRow("kwp") << "kwp"
                         << QByteArray("01 03 04 05 06 07 0B 0C 0D 0E 0F 10 11 13 14 15 1C 1F "
                                       "21 2F 33 42 46");
}

// Walks the bitmap chain as a scan tool does, each unit on its own, and checks that the merged
// bits name exactly the PIDs that answer with data.
void tst_Elm327Adapter::bitmapsListSupportedPids()
{
    QFETCH(QString, car);
    QFETCH(QByteArray, expected);

    QString error;
    const auto options = optionsFor({"--car", car}, &error);
    QVERIFY2(options, qPrintable(error));
    Adapter adapter(*options, 0);
    // Headers on and spaces off make each answer line a single hex string: the identifier, then
    // the data.
    for (const char *step : {"ATE0", "ATH1", "ATS0", "0100"})
        exchange(adapter, step);

    // A unit is known by its CAN identifier, or on the K-line by the source address after the
    // format and target bytes; CAN puts a length byte before the data, the K-line a checksum after.
    const bool kLine = car == "iso9141" || car == "kwp";
    // Lengths are in hex characters: a 29-bit identifier takes 8, a 3-byte K-line header takes 6
    // and an 11-bit identifier takes 3.
    const qsizetype idLength = car == "can29" ? 8 : kLine ? 6 : 3;
    const auto unitOf = [&](const QByteArray &line) {
        // On the K-line the source address is the third header byte. For example,
        // "486B10410C1AF822" gives "10".
        return kLine ? line.mid(4, 2) : line.left(idLength);
    };
    const auto payloadOf = [&](const QByteArray &line) {
        // For "7E806410C..." the bytes after the identifier start with the length byte 06, which
        // mid(1) drops. On the K-line, chopped(1) drops the trailing checksum instead.
        const QByteArray data = QByteArray::fromHex(line.mid(idLength));
        return kLine ? data.chopped(1) : data.mid(1);
    };
    // The answer ends in "\r\r>", so splitting it on '\r' leaves empty pieces and a lone ">", and
    // both are removed.
    const auto answerLines = [](const QByteArray &answer) {
        QByteArrayList lines = answer.split('\r');
        lines.removeAll(QByteArray());
        lines.removeAll(">");
        return lines;
    };

    // The map is keyed by the unit's identifier text, so units are visited in sorted order later.
    // asked always begins with bitmap 00.
    std::map<QByteArray, std::set<int>> perUnit;
    std::set<int> asked = {0x00};
    // Bases run 00, 20, … E0 in increasing order. A base inserted while reading a lower bitmap is
    // therefore reached later in the same loop.
    for (int base = 0; base < 0x100; base += 0x20) {
        if (!asked.contains(base))
            continue;
        const QByteArray request =
            "01" + QByteArray::number(base, 16).rightJustified(2, '0').toUpper();
        for (const QByteArray &line : answerLines(exchange(adapter, request))) {
            const QByteArray payload = payloadOf(line);
            // Every line must be 41, then the bitmap PID itself, then four bitmap bytes, six bytes
            // in all.
            QCOMPARE(payload.left(2), QByteArray::fromHex("41") + char(base));
            QCOMPARE(payload.size(), 6);
            std::set<int> &pids = perUnit[unitOf(line)];
            // Bit 0 is the high bit of the first bitmap byte and stands for base+1. For example,
            // BE (1011 1110) at base 00 gives PIDs 01, 03, 04, 05, 06 and 07.
            for (int bit = 0; bit < 32; ++bit) {
                if (payload[2 + bit / 8] & (0x80 >> (bit % 8)))
                    pids.insert(base + bit + 1);
            }
            // The last bit, base+0x20, means another bitmap follows, so the next base is
            // requested.
            if (pids.contains(base + 0x20))
                asked.insert(base + 0x20);
        }
    }
    QVERIFY(!perUnit.empty());

    QByteArrayList merged;
    std::set<int> all;
    // Each data PID a unit claims must come back from that same unit with more than the two bytes
    // 41 and the PID.
    for (const auto &[id, pids] : perUnit) {
        for (int pid : pids) {
            if (pid % 0x20 == 0)
                continue;
            all.insert(pid);
            const QByteArray request =
                "01" + QByteArray::number(pid, 16).rightJustified(2, '0').toUpper();
            const QByteArrayList lines = answerLines(exchange(adapter, request));
            QVERIFY2(std::any_of(lines.begin(), lines.end(),
                                 [&](const QByteArray &line) {
                                     return unitOf(line) == id && payloadOf(line).size() > 2;
                                 }),
                     request + " not answered by " + id);
        }
    }
    // all is a std::set, so the list is already sorted and free of duplicates.
    for (int pid : all)
        merged += QByteArray::number(pid, 16).rightJustified(2, '0').toUpper();
    QCOMPARE(merged.join(' '), expected);
}

// Three option sets: clean values, noise, and the same noise with another seed.
void tst_Elm327Adapter::noiseIsDeterministicAndLeavesAtAnswersAlone()
{
    QString error;
    const auto clean = optionsFor(rpm, &error);
    const auto noisy = optionsFor(fault("noise:100"), &error);
    const auto reseeded = optionsFor(fault("noise:100") + QStringList{"--seed", "7"}, &error);
    QVERIFY2(clean && noisy && reseeded, qPrintable(error));

    // Each run creates a new Adapter and sends the same 43 commands, so the runs can be compared
    // position by position.
    const auto session = [](const AdapterOptions &options) {
        Adapter adapter(options, 0);
        QByteArrayList answers;
        for (const char *step : {"ATE0", "ATI", "0100"})
            answers += exchange(adapter, step);
        for (int i = 0; i < 40; ++i)
            answers += exchange(adapter, "010C");
        return answers;
    };
    const QByteArrayList expected = session(*clean);
    const QByteArrayList first = session(*noisy);
    // Two runs with the same options must match byte for byte; a different seed must change the
    // output.
    QCOMPARE(session(*noisy), first);
    QVERIFY(session(*reseeded) != first);

    // The first two answers (ATE0 and ATI) must be untouched. From index 2 on, every OBD answer
    // must differ, grow, keep a single final prompt, and keep its hex digits in the same order.
    QCOMPARE(first.mid(0, 2), expected.mid(0, 2));
    for (qsizetype i = 2; i < first.size(); ++i) {
        QVERIFY2(first[i] != expected[i], first[i].toHex(' '));
        QVERIFY(first[i].endsWith("\r>"));
        QCOMPARE(first[i].count('>'), 1);
        QVERIFY(first[i].size() > expected[i].size());
        // Only bytes that no answer is made of were put in.
        QByteArray hexOnly;
        for (const char c : first[i]) {
            if (std::isxdigit(uchar(c)))
                hexOnly += c;
        }
        QByteArray expectedHex;
        for (const char c : expected[i]) {
            if (std::isxdigit(uchar(c)))
                expectedHex += c;
        }
        QCOMPARE(hexOnly, expectedHex);
    }
}

// Every answer must be at least 16 bytes long, and none may contain a prompt, the banner or OK, so
// a client waiting for '>' never gets one.
void tst_Elm327Adapter::garbageNeverPrompts()
{
    QString error;
    const auto options = optionsFor(fault("garbage"), &error);
    QVERIFY2(options, qPrintable(error));
    Adapter adapter(*options, 0);
    QByteArray all;
    for (const char *step : {"ATZ", "ATI", "ATE0", "0100"}) {
        const QByteArray answer = exchange(adapter, step);
        QVERIFY(answer.size() >= 16);
        all += answer;
    }
    QVERIFY(!all.contains('>'));
    QVERIFY(!all.contains("ELM327"));
    QVERIFY(!all.contains("OK"));
}

// Here the first OBD request comes at 1000 ms; the AT commands before it do not start the count.
// vanishAt is that time plus 2.5 s, 3500, and is not moved by the request at 1500. vanishForMs is
// the second field in milliseconds, 4000.
void tst_Elm327Adapter::vanishCountsFromFirstRequest()
{
    QString error;
    const auto options = optionsFor(fault("vanish:2.5:4"), &error);
    QVERIFY2(options, qPrintable(error));
    Adapter adapter(*options, 0);
    exchange(adapter, "ATZ", 100);
    exchange(adapter, "ATE0", 200);
    QCOMPARE(adapter.vanishAt(), std::nullopt);
    exchange(adapter, "0100", 1000);
    exchange(adapter, "010C", 1500);
    QCOMPARE(adapter.vanishAt(), std::optional<qint64>(3500));
    QCOMPARE(adapter.vanishForMs(), 4000);

    // Without the vanish fault, vanishAt stays empty even after a request.
    const auto steady = optionsFor({}, &error);
    Adapter still(*steady, 0);
    exchange(still, "0100", 1000);
    QCOMPARE(still.vanishAt(), std::nullopt);
}

void tst_Elm327Adapter::powerOnRestoresDefaults()
{
    QString error;
    const auto options = optionsFor(rpm, &error);
    QVERIFY2(options, qPrintable(error));
    Adapter adapter(*options, 0);
    for (const char *step : {"ATE0", "ATH1", "ATS0", "ATSP6", "010C"})
        exchange(adapter, step);
    // The "AT" without a carriage return stays as unfinished input until powerOn discards it.
    adapter.receive("AT", 0);
    adapter.powerOn();
    // The half-typed command went with the power; the stored protocol stays, unconnected.
    QCOMPARE(exchange(adapter, "I"), QByteArray("I\r?\r\r>"));
    QCOMPARE(exchange(adapter, "ATDPN"), QByteArray("ATDPN\r6\r\r>"));
    QCOMPARE(exchange(adapter, "010C"), QByteArray("010C\r41 0C 1A F8 \r\r>"));
}

// After a successful search, ignitionOff(1) is expected to make exactly one search fail. The next
// request then searches again and connects.
void tst_Elm327Adapter::ignitionGoesOff()
{
    QString error;
    Adapter adapter(*optionsFor(rpm, &error), 0);
    exchange(adapter, "ATE0");
    QCOMPARE(exchange(adapter, "010C"), QByteArray("SEARCHING...\r41 0C 1A F8 \r\r>"));
    adapter.ignitionOff(1);
    QCOMPARE(exchange(adapter, "010C"), QByteArray("SEARCHING...\rUNABLE TO CONNECT\r\r>"));
    QCOMPARE(exchange(adapter, "010C"), QByteArray("SEARCHING...\r41 0C 1A F8 \r\r>"));
}

// answerNext queues answers for the next requests. The first request gets "CAN ERROR" after the
// search line; the test expects the real answer for the request covered by the empty entry and for
// the one after it.
void tst_Elm327Adapter::scriptedAnswers()
{
    QString error;
    Adapter adapter(*optionsFor(rpm, &error), 0);
    exchange(adapter, "ATE0");
    adapter.answerNext({"CAN ERROR", ""});
    QCOMPARE(exchange(adapter, "010C"), QByteArray("SEARCHING...\rCAN ERROR\r\r>"));
    QCOMPARE(exchange(adapter, "010C"), QByteArray("41 0C 1A F8 \r\r>"));
    QCOMPARE(exchange(adapter, "010C"), QByteArray("41 0C 1A F8 \r\r>"));
}

QTEST_MAIN(tst_Elm327Adapter)
#include "tst_elm327adapter.moc"
