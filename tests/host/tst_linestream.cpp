/*
 * Tests LineStream, which turns lines into INIT and DATA packets on a RecordingFeed. A line is
 * either a log (a Time header, then rows) or items (%KEY%,value; pairs). A skipped line throws a
 * LogError carrying a 1-based line and column. DescriptorLines reads lines from a file descriptor.
 * run joins the two, reports faults and progress through callbacks, and ends early when its
 * FakeClock has been told to stop.
 */
#include "fakeclock.h"
#include "linestream.h"

#include "frame.h"

#include <QTemporaryFile>
#include <QTest>

using namespace hostcli;

namespace {

// "INIT text" and "DATA text", in the order sent.
QByteArrayList sent(const RecordingFeed &feed)
{
    // A packet type of 0 is written as INIT, any other as DATA.
    QByteArrayList packets;
    for (const RecordingFeed::Packet &packet : feed.packets)
        packets.append((packet.type == 0 ? "INIT " : "DATA ") + packet.text);
    return packets;
}

QByteArray fault(const LogError &error)
{
    // Formats an error as "line:column: message", the way the tables write faults.
    return QByteArray::number(error.line()) + ':' + QByteArray::number(error.column()) + ": " +
           error.what();
}

// The init packet for %RPM% alone: the count 1, then the key, description and position of the PID.
const QByteArray RpmInit = "INIT 1;%RPM%;\"Engine Speed RPM\";1;";
const QByteArray NotANumber = " is not a number (write numbers like 14.7)";

} // namespace

class tst_LineStream : public QObject
{
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void decimalSeparatorOfTheUser();
    void linesOfADescriptor();
    void runCountsAndStops();
};

void tst_LineStream::lines_data()
{
    QTest::addColumn<QByteArrayList>("input");
    QTest::addColumn<QByteArrayList>("packets");
    QTest::addColumn<QByteArrayList>("faults");

    // Time is not sent. "Boost (%BST%)" takes its key from the brackets and the text before them
    // as its description. Empty cells are left out, so "0.1,," sends nothing.
    QTest::newRow("log") << QByteArrayList{"Time,%RPM%,Boost (%BST%)", "0,800,-9.5", "0.1,,",
                                           "0.2,810,"}
                         << QByteArrayList{"INIT 2;%RPM%;\"Engine Speed RPM\";1;%BST%;Boost;2;",
                                           "DATA %RPM%,800;%BST%,-9.5;", "DATA %RPM%,810;"}
                         << QByteArrayList{};
    // With semicolons between cells, a comma inside a cell is read as a decimal separator. The
    // packets still write '.', the stream's separator.
    QTest::newRow("log separated by semicolons")
        << QByteArrayList{"Time;%IGV%", "0;14,1", "0,1;14.2"}
        << QByteArrayList{"INIT 1;%IGV%;\"Ignition Voltage V\";1;", "DATA %IGV%,14.1;",
                          "DATA %IGV%,14.2;"}
        << QByteArrayList{};
    // A key not seen before sends a new init packet listing every key so far. Blanks around keys
    // and values are dropped, an empty value is left out, and "14,1" is read as 14.1.
    QTest::newRow("items") << QByteArrayList{"%RPM%,800;%MPH%,3;", "%RPM%,810",
                                             " %MPH% , 4.5 ;%RPM%,;", "%IGV%,14,1;"}
                           << QByteArrayList{"INIT 2;%RPM%;\"Engine Speed RPM\";1;%MPH%;"
                                             "\"Vehicle Speed MPH\";2;",
                                             "DATA %RPM%,800;%MPH%,3;",
                                             "DATA %RPM%,810;",
                                             "DATA %MPH%,4.5;",
                                             "INIT 3;%RPM%;\"Engine Speed RPM\";1;%MPH%;"
                                             "\"Vehicle Speed MPH\";2;%IGV%;\"Ignition Voltage "
                                             "V\";3;",
                                             "DATA %IGV%,14.1;"}
                           << QByteArrayList{};
    // The byte-order mark is dropped, and lines that are blank or only whitespace send nothing.
    QTest::newRow("blank lines and a byte-order mark")
        << QByteArrayList{"\xEF\xBB\xBFTime,%RPM%", "", " \t", "0,1"}
        << QByteArrayList{RpmInit, "DATA %RPM%,1;"} << QByteArrayList{};
    QTest::newRow("a row without values sends nothing")
        << QByteArrayList{"Time,%RPM%", "0,"} << QByteArrayList{RpmInit} << QByteArrayList{};
    QTest::newRow("a header again announces again")
        << QByteArrayList{"Time,%RPM%", "0,800", "Time,%MPH%", "0,30"}
        << QByteArrayList{RpmInit, "DATA %RPM%,800;", "INIT 1;%MPH%;\"Vehicle Speed MPH\";1;",
                          "DATA %MPH%,30;"}
        << QByteArrayList{};
    // '8OO' starts at column 3. "1,800," takes 6 bytes, so the third cell starts at column 7.
    QTest::newRow("malformed rows are skipped")
        << QByteArrayList{"Time,%RPM%", "0,8OO", "1,800,3", "0.5,900"}
        << QByteArrayList{RpmInit, "DATA %RPM%,900;"}
        << QByteArrayList{"2:3: '8OO'" + NotANumber, "3:7: more cells than the header's 2"};
    QTest::newRow("a row before the header")
        << QByteArrayList{"0.1,800", "Time,%RPM%", "0.2,900"}
        << QByteArrayList{RpmInit, "DATA %RPM%,900;"}
        << QByteArrayList{"1:1: a row before any header: begin with a header line like "
                          "Time,%RPM%,%MPH%, or write items like %RPM%,800;%MPH%,31.5;"};
    // "Time," takes 5 bytes, so 'RPM' is at column 6. A later good header still works.
    QTest::newRow("a bad header, then a good one")
        << QByteArrayList{"Time,RPM", "Time,%RPM%", "0,1"}
        << QByteArrayList{RpmInit, "DATA %RPM%,1;"}
        << QByteArrayList{"1:6: column header 'RPM' names no PID: write its key like %RPM% or "
                          "\"Engine Speed (%RPM%)\""};
    // In "%RPM%, abc;", "%RPM%, " takes 7 bytes, so 'abc' is at column 8. In "%RPM%,1;%RPM%,2;"
    // the second %RPM% starts at column 9.
    QTest::newRow("malformed items are skipped")
        << QByteArrayList{"%RPM%,800;",  "RPM,800;",         "%RPM%;",
                          "%RPM%, abc;", "%RPM%,1;%RPM%,2;", "%RPM%,900"}
        << QByteArrayList{RpmInit, "DATA %RPM%,800;", "DATA %RPM%,900;"}
        << QByteArrayList{"2:1: 'RPM' is not a PID key: write it like %RPM%",
                          "3:1: '%RPM%' is not an item: write %KEY%,value like %RPM%,800",
                          "4:8: 'abc'" + NotANumber, "5:9: PID %RPM% appears twice in the line"};
    // "%RPM%,800;" and "%NEW%," take 16 bytes, so 'x' is at column 17. The good item is not sent
    // either, and no init packet announces %NEW%.
    QTest::newRow("a malformed item sends nothing of its line")
        << QByteArrayList{"%RPM%,800;%NEW%,x;"} << QByteArrayList{}
        << QByteArrayList{"1:17: 'x'" + NotANumber};
    // After a header, an items line is read as a row, so its first cell must be a time.
    QTest::newRow("items in a log")
        << QByteArrayList{"Time,%RPM%", "%RPM%,800;"} << QByteArrayList{RpmInit}
        << QByteArrayList{"2:1: '%RPM%' is not a time in seconds (write numbers like 14.7)"};
    // Told as a terminal may show it: cut short, and no escape sequence that would act on it.
    QTest::newRow("long and coloured bad values are quoted short and escaped")
        << QByteArrayList{"%RPM%," + QByteArray(100000, 'x'), "%RPM%,\x1b[31mred\x7f",
                          "Time,%RPM%\r\n"}
        << QByteArrayList{}
        << QByteArrayList{"1:7: '" + QByteArray(40, 'x') + "...'" + NotANumber,
                          "2:7: '\\x1b[31mred\\x7f'" + NotANumber,
                          "3:6: column header '%RPM%\\x0d\\x0a' names no PID: write its key like "
                          "%RPM% or \"Engine Speed (%RPM%)\""};
    // Builds one line with keys %P1% to %P61%, one more than the limit of 60.
    QByteArray many;
    for (int i = 1; i <= 61; ++i)
        many += "%P" + QByteArray::number(i) + "%,1;";
    QTest::newRow("61 keys") << QByteArrayList{many} << QByteArrayList{}
                             << QByteArrayList{
                                    "1:1: more than 60 PIDs (the grid shows at most 60)"};
    // The line is MaxPayload + 6 bytes long. The column reported is 1048577, one past the 1 MiB
    // limit.
    QTest::newRow("line over a packet's size")
        << QByteArrayList{"%RPM%," + QByteArray(hostlink::MaxPayload, '1')} << QByteArrayList{}
        << QByteArrayList{"1:1048577: line longer than a packet may be (1 MiB)"};
}

// Gives each line its number from 1. A LogError is caught and recorded, and the stream goes on
// with the next line.
void tst_LineStream::lines()
{
    QFETCH(QByteArrayList, input);
    QFETCH(QByteArrayList, packets);
    QFETCH(QByteArrayList, faults);

    FakeClock clock;
    RecordingFeed feed(clock);
    LineStream stream('.', feed);
    QByteArrayList told;
    for (qsizetype i = 0; i < input.size(); ++i) {
        try {
            stream.take(input[i], int(i) + 1);
        } catch (const LogError &error) {
            told.append(fault(error));
        }
    }
    QCOMPARE(sent(feed), packets);
    QCOMPARE(told, faults);
}

// With ',' as the user's separator, values come out with a comma, even those written with '.' in
// the input.
void tst_LineStream::decimalSeparatorOfTheUser()
{
    FakeClock clock;
    RecordingFeed feed(clock);
    LineStream stream(',', feed);
    stream.take("%IGV%,14.1;%LTF%,-2,5", 1);
    QCOMPARE(feed.dataTexts(), QByteArrayList{"%IGV%,14,1;%LTF%,-2,5;"});
}

// Line ends "\r\n" and "\n" are both removed, an empty line comes back empty, an overlong line is
// cut to MaxPayload + 1 bytes, and a last line without a line end is still returned, followed by
// nullopt.
void tst_LineStream::linesOfADescriptor()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    const QByteArray overlong(hostlink::MaxPayload + 10, 'x');
    file.write("a\r\n\nb\n" + overlong + "\nc");
    QVERIFY(file.flush());
    QVERIFY(file.seek(0));

    FakeClock clock;
    DescriptorLines lines(file.handle(), clock);
    QCOMPARE(lines.next(), QByteArray("a"));
    QCOMPARE(lines.next(), QByteArray(""));
    QCOMPARE(lines.next(), QByteArray("b"));
    // Cut so that the stream can tell it is too long, without keeping it whole.
    QCOMPARE(lines.next(), overlong.first(hostlink::MaxPayload + 1));
    QCOMPARE(lines.next(), QByteArray("c"));
    QCOMPARE(lines.next(), std::nullopt);
    QVERIFY(!lines.stopped());
}

// The progress callback runs once per line with the data packets sent so far. For the header,
// "0,800", "0.1,x", the blank line and "0.2,900" that is 0, 1, 1, 1, 2. All five lines are
// counted, and one is skipped.
void tst_LineStream::runCountsAndStops()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write("Time,%RPM%\n0,800\n0.1,x\n\n0.2,900\n");
    QVERIFY(file.flush());
    QVERIFY(file.seek(0));

    FakeClock clock;
    RecordingFeed feed(clock);
    DescriptorLines source(file.handle(), clock);
    LineStream stream('.', feed);
    QByteArrayList told;
    QList<qint64> progress;
    const StreamProgress done = stream.run(
        source, [&](const LogError &error) { told.append(fault(error)); },
        [&](const StreamProgress &now) { progress.append(now.packets); });
    QCOMPARE(told, QByteArrayList{"3:5: 'x'" + NotANumber});
    QCOMPARE(progress, (QList<qint64>{0, 1, 1, 1, 2}));
    QCOMPARE(done.packets, 2);
    QVERIFY(!done.stopped);
    QCOMPARE(stream.lines(), 5);
    QCOMPARE(stream.skipped(), 1);

    QVERIFY(file.seek(0));
    FakeClock stopping;
    // Told to stop after no waits, the clock makes run halt before sending anything.
    stopping.stopAfterWaits(0);
    RecordingFeed nothing(stopping);
    DescriptorLines stopped(file.handle(), stopping);
    // The error callback is empty and no progress callback is given; neither is needed when
    // nothing is read.
    const StreamProgress halted = LineStream('.', nothing).run(stopped, {});
    QVERIFY(halted.stopped);
    QCOMPARE(halted.packets, 0);
    QVERIFY(nothing.packets.isEmpty());
}

QTEST_MAIN(tst_LineStream)
#include "tst_linestream.moc"
