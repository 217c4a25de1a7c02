/*
 * Tests the replay log's CSV reading through three entry points. parseReplayLog takes a whole text
 * and returns its PID columns and rows, or throws LogError with a message and the 1-based line and
 * column of the fault. LogReader takes the header from a QIODevice and then hands out one row per
 * call. checkReplayLog walks a device, reports how many bytes it has read and returns a
 * LogSummary. The last test joins them: the byte count a check returns bounds a later LogReader,
 * so rows written after the check are not read.
 */
#include "frame.h"
#include "replaylog.h"

#include <QBuffer>
#include <QTest>

#include <algorithm>

using namespace hostcli;

using Values = QList<std::optional<double>>;
Q_DECLARE_METATYPE(Values)

class tst_ReplayLog : public QObject
{
    Q_OBJECT
private slots:
    void headers_data();
    void headers();
    void rows();
    void semicolons();
    void malformed_data();
    void malformed();
    void messagesDoNotCutACharacter();
    void readsALineAtATime();
    void checkTellsItsProgress();
    void aLogBeingWrittenEndsAtItsLastWholeRow_data();
    void aLogBeingWrittenEndsAtItsLastWholeRow();
};

// Each case gives a header line and the keys and descriptions its PID columns must get; the first
// cell is the time column and yields no column.
void tst_ReplayLog::headers_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArrayList>("keys");
    QTest::addColumn<QByteArrayList>("descriptions");

    // A bare key takes the description the parser knows for it.
    QTest::newRow("keys") << QByteArray("Time,%RPM%,%MPH%") << QByteArrayList{"%RPM%", "%MPH%"}
                          << QByteArrayList{"Engine Speed RPM", "Vehicle Speed MPH"};
    // In 'text (KEY)' the text before the parenthesis becomes the description, and the blanks
    // around the cell and before the parenthesis are dropped.
    QTest::newRow("descriptions") << QByteArray(
                                         "Time (s),Engine Speed (rpm) (%RPM%), Boost (%BST%) ")
                                  << QByteArrayList{"%RPM%", "%BST%"}
                                  << QByteArrayList{"Engine Speed (rpm)", "Boost"};
    // A key with no known description and none written falls back to the key itself.
    QTest::newRow("a key the drive does not know")
        << QByteArray("t,%XYZ%") << QByteArrayList{"%XYZ%"} << QByteArrayList{"%XYZ%"};
    // Nothing before the parenthesis counts as no description, so the known one is used.
    QTest::newRow("no description before the key")
        << QByteArray("t,(%TPS%)") << QByteArrayList{"%TPS%"}
        << QByteArrayList{"Throttle Position %"};
    // Quotes let a cell hold commas, and a doubled quote inside stands for one quote.
    QTest::newRow("quoted") << QByteArray("\"Time, s\",\"Speed, \"\"road\"\" (%MPH%)\"")
                            << QByteArrayList{"%MPH%"} << QByteArrayList{"Speed, \"road\""};
    // A semicolon inside quotes stays in the description and does not split the cell.
    QTest::newRow("a semicolon in a quoted cell")
        << QByteArray("Time,\"a;b (%X%)\"") << QByteArrayList{"%X%"} << QByteArrayList{"a;b"};
    // Bytes above 127 reach the description unchanged.
    QTest::newRow("8-bit description")
        << QByteArray("Time,K\xfchlmittel (%ECT%)") << QByteArrayList{"%ECT%"}
        << QByteArrayList{"K\xfchlmittel"};
}

void tst_ReplayLog::headers()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArrayList, keys);
    QFETCH(QByteArrayList, descriptions);

    // The parser refuses a header without rows and a row of the wrong width, so one data row with
    // a 1 per expected key goes with it: for two keys the row is 0,1,1.
    QByteArray row = "0";
    for (qsizetype i = 0; i < keys.size(); ++i)
        row += ",1";
    const ReplayLog log = parseReplayLog(header + '\n' + row + '\n');
    QCOMPARE(log.columns.size(), keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        QCOMPARE(log.columns[i].key, keys[i]);
        QCOMPARE(log.columns[i].description, descriptions[i]);
    }
}

void tst_ReplayLog::rows()
{
    // A byte-order mark, CRLF, blank lines, blanks around cells, empty and quoted cells.
    const ReplayLog log = parseReplayLog("\xEF\xBB\xBFTime,%RPM%,%MPH%,%IGV%\r\n"
                                         "\r\n"
                                         "10.5, 800 ,0,14.1\r\n"
                                         "10.6,,,\r\n"
                                         "10.6,\"1.2e3\",-0.5,\r\n"
                                         "  \r\n"
                                         "12,900,1,14\r\n"
                                         "\r\n");
    // The blank lines are skipped, including the one of two spaces, so eight lines give four rows.
    QCOMPARE(log.rows.size(), 4);
    QCOMPARE(log.rows[0].time, 10.5);
    QCOMPARE(log.rows[0].values, (Values{800.0, 0.0, 14.1}));
    // Empty cells become no value rather than zero.
    QCOMPARE(log.rows[1].values, (Values{std::nullopt, std::nullopt, std::nullopt}));
    QCOMPARE(log.rows[2].time, 10.6);
    // The quoted 1.2e3 reads as 1200, and the repeated time 10.6 is accepted because only a time
    // going back is refused.
    QCOMPARE(log.rows[2].values, (Values{1200.0, -0.5, std::nullopt}));
    QCOMPARE(log.rows[3].time, 12.0);
    // Duration is the last time minus the first: 12 − 10.5 = 1.5.
    QCOMPARE(log.duration(), 1.5);
}

// As spreadsheets write CSV where the decimal separator is a comma.
void tst_ReplayLog::semicolons()
{
    // With semicolons separating the header, a comma in a value is a decimal comma: 12,5 is 12.5,
    // 0,5 is time 0.5 and 1,2e3 is 1200. An unquoted comma stays inside the description 'Speed,
    // engine'.
    const ReplayLog log = parseReplayLog("Time (s);\"Speed; road (%MPH%)\";Speed, engine (%RPM%)\n"
                                         "0;12,5;800\n"
                                         "0,5; -1.5 ;1,2e3\n"
                                         "1;;\n");
    QCOMPARE(log.columns.size(), 2);
    QCOMPARE(log.columns[0].description, QByteArray("Speed; road"));
    QCOMPARE(log.columns[1].key, QByteArray("%RPM%"));
    QCOMPARE(log.columns[1].description, QByteArray("Speed, engine"));
    QCOMPARE(log.rows.size(), 3);
    QCOMPARE(log.rows[0].values, (Values{12.5, 800.0}));
    QCOMPARE(log.rows[1].time, 0.5);
    QCOMPARE(log.rows[1].values, (Values{-1.5, 1200.0}));
    // The row 1;; has its time and two empty cells.
    QCOMPARE(log.rows[2].values, (Values{std::nullopt, std::nullopt}));
}

// Each case gives content that must be refused, the 1-based line and column reported, and the
// exact message. The column points at the first byte of the faulty cell after its blanks, or just
// past the end of the line when a cell is missing. In Time,%RPM%, RPM the eleven bytes and one
// blank before RPM put it at column 13.
void tst_ReplayLog::malformed_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("message");

    const QString noPid = "column header '%1' names no PID: write its key like %RPM% or "
                          "\"Engine Speed (%RPM%)\"";
    QTest::newRow("empty") << QByteArray("\n\n") << 1 << 1
                           << "empty log: expected a header line like Time,%RPM%,%MPH%";
    QTest::newRow("time column only")
        << QByteArray("Time\n0\n") << 1 << 5 << "no PID columns after the time column";
    QTest::newRow("no time column") << QByteArray("%RPM%,%MPH%\n0,0\n") << 1 << 1
                                    << "the first column holds the time in seconds, not a PID";
    QTest::newRow("header without key")
        << QByteArray("Time,%RPM%, RPM\n") << 1 << 13 << noPid.arg("RPM");
    QTest::newRow("semicolons, header without key")
        << QByteArray("Time;RPM;%MPH%\n") << 1 << 6 << noPid.arg("RPM");
    // With both separators present, this line splits at commas, so RPM;X is one cell.
    QTest::newRow("commas and semicolons, neither a header")
        << QByteArray("Time,RPM;X,%MPH%\n") << 1 << 6 << noPid.arg("RPM;X");
    // Only one decimal comma is allowed, so 14,1,2 is no number.
    QTest::newRow("semicolons, value with two commas")
        << QByteArray("Time;%IGV%\n0;14,1,2\n") << 2 << 3
        << "'14,1,2' is not a number (write numbers like 14.7)";
    // The header chose semicolons, so 0,14.1 is a single cell; column 7 lies just past its six
    // bytes.
    QTest::newRow("semicolons, row with commas only")
        << QByteArray("Time;%IGV%\n0,14.1\n") << 2 << 7 << "1 cells where the header has 2";
    QTest::newRow("key with a blank")
        << QByteArray("Time,Speed (%M H%)\n") << 1 << 6 << noPid.arg("Speed (%M H%)");
    QTest::newRow("key with a comma")
        << QByteArray("Time,\"%A,B%\"\n") << 1 << 6 << noPid.arg("%A,B%");
    QTest::newRow("key twice") << QByteArray("Time,%RPM%,Engine (%RPM%)\n0,1,2\n") << 1 << 12
                               << "PID %RPM% appears twice (first at column 6)";
    QByteArray wide = "Time";
    for (int i = 1; i <= 61; ++i)
        wide += ",%P" + QByteArray::number(i) + '%';
    // The column is 1-based, so it is the offset of the 61st key plus one.
    QTest::newRow("61 PIDs") << wide << 1 << int(wide.indexOf("%P61%")) + 1
                             << "more than 60 PID columns (the grid shows at most 60)";
    QTest::newRow("description over 1 MiB")
        << "Time," + QByteArray(hostlink::MaxPayload, 'x') + " (%RPM%)\n0,1\n"
        << 1 << 1 << "the header's descriptions are too long to announce";
    QTest::newRow("no rows") << QByteArray("Time,%RPM%\n\n") << 2 << 1
                             << "no rows after the header";
    QTest::newRow("extra cell") << QByteArray("Time,%RPM%\n0,800\n1,800,5\n") << 3 << 7
                                << "more cells than the header's 2";
    // With commas separating, a decimal comma adds a cell.
    QTest::newRow("decimal comma")
        << QByteArray("Time,%IGV%\n0,14,1\n") << 2 << 6 << "more cells than the header's 2";
    QTest::newRow("missing cell") << QByteArray("Time,%RPM%,%MPH%\n0,800\n") << 2 << 6
                                  << "2 cells where the header has 3";
    QTest::newRow("value not a number") << QByteArray("Time,%RPM%,%MPH%\n0,abc,1\n") << 2 << 3
                                        << "'abc' is not a number (write numbers like 14.7)";
    QTest::newRow("nan") << QByteArray("Time,%RPM%\n0, nan\n") << 2 << 4
                         << "'nan' is not a number (write numbers like 14.7)";
    QTest::newRow("time not a number") << QByteArray("Time,%RPM%\n0:01,800\n") << 2 << 1
                                       << "'0:01' is not a time in seconds (write numbers like "
                                          "14.7)";
    QTest::newRow("no time") << QByteArray("Time,%RPM%\n0,1\n ,800\n") << 3 << 2
                             << "no time in the first cell";
    QTest::newRow("negative time")
        << QByteArray("Time,%RPM%\n-1,800\n") << 2 << 1 << "negative time";
    // Time may repeat but not fall: 1.5 after 2 is refused at its own row.
    QTest::newRow("time goes back")
        << QByteArray("Time,%RPM%\n0,1\n2,1\n1.5,1\n") << 4 << 1 << "time goes back (1.5 after 2)";
    // The unclosed quote runs to the end of the content and is reported at the opening quote.
    QTest::newRow("unclosed quote")
        << QByteArray("Time,\"%RPM%\n0,1\n") << 1 << 6 << "quoted cell without its closing quote";
    // The x at column 13 follows the closing quote at column 12.
    QTest::newRow("text after quote")
        << QByteArray("Time,\"%RPM%\"x\n") << 1 << 13 << "text after the closing quote of a cell";
    QTest::newRow("quote in plain cell")
        << QByteArray("Time,Engine \"x\" (%RPM%)\n") << 1 << 13
        << "quote inside a plain cell (quote the whole cell and double the quote)";
    // The literal is split so that \0 is not read together with the next 00 as one octal escape.
    // The length 18 keeps the NUL and the bytes after it, and the NUL is the fourth byte of its
    // line.
    QTest::newRow("NUL byte") << QByteArray("Time,%RPM%\n0,8\0"
                                            "00\n",
                                            18)
                              << 2 << 4 << "NUL byte";
    QTest::newRow("lines counted over CRLF and blank lines")
        << QByteArray("\r\nTime,%RPM%\r\n\r\n0,x\r\n") << 4 << 3
        << "'x' is not a number (write numbers like 14.7)";
    // A line holding only a form feed is not skipped as blank, and it reads as a one-cell row.
    QTest::newRow("a form feed is no blank")
        << QByteArray("Time,%RPM%\n0,1\n\f\n") << 3 << 2 << "1 cells where the header has 2";
    // The three bytes of the byte-order mark do not count toward the column.
    QTest::newRow("columns counted after a byte-order mark")
        << QByteArray("\xEF\xBB\xBFTime,RPM\n") << 1 << 6 << noPid.arg("RPM");

    // Whatever a cell holds, a message quotes a readable part of it.
    const QByteArray x40(40, 'x');
    // A long cell is quoted by its first 40 bytes followed by ...
    QTest::newRow("long value") << "Time,%RPM%\n0," + QByteArray(100000, 'x') + "\n"
                                << 2 << 3
                                << QString("'" + x40 +
                                           "...' is not a number (write numbers like 14.7)");
    // Control bytes are shown as \xNN escapes: escape becomes \x1b and tab becomes \x09.
    QTest::newRow("escape sequence in a value")
        << QByteArray("Time,%RPM%\n0,\x1b[31m8\t0\n") << 2 << 3
        << "'\\x1b[31m8\\x090' is not a number (write numbers like 14.7)";
    QTest::newRow("long quoted header") << "Time,\"" + QByteArray(100000, 'x') + "\"\n"
                                        << 1 << 6 << noPid.arg(x40 + "...");
    // 1.000… still equals 1, so it goes back from 2; its quote is cut to 40 bytes, which is 1. and
    // 38 zeros.
    QTest::newRow("long time") << "Time,%RPM%\n2,1\n1." + QByteArray(100, '0') + ",1\n"
                               << 3 << 1
                               << "time goes back (1." + QString(38, '0') + "... after 2)";
    const QByteArray x60(60, 'x');
    // The first key cell spans columns 6 to 67, so the repeated key's cell begins at column 69,
    // and the key in the message is cut to 40 bytes.
    QTest::newRow("long key twice")
        << "Time,%" + x60 + "%,(%" + x60 + "%)\n"
        << 1 << 69 << "PID %" + QString(39, 'x') + "... appears twice (first at column 6)";
    // The row is MaxLogLine + 2 bytes long, and the fault is reported at column MaxLogLine + 1,
    // the first byte past the limit.
    QTest::newRow("line over the limit") << "Time,%RPM%\n0," + QByteArray(MaxLogLine, '1') + "\n"
                                         << 2 << int(MaxLogLine) + 1 << "line longer than 4 MiB";
}

void tst_ReplayLog::malformed()
{
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, message);
    try {
        parseReplayLog(content);
        QFAIL("accepted");
    } catch (const LogError &error) {
        QCOMPARE(QString::fromLatin1(error.what()), message);
        QCOMPARE(error.line(), line);
        QCOMPARE(error.column(), column);
    }
}

void tst_ReplayLog::messagesDoNotCutACharacter()
{
    // The cell is 1 + 30 × 2 = 61 bytes, more than the 40 bytes a message quotes.
    QByteArray cell = "a";
    for (int i = 0; i < 30; ++i)
        cell += "\xc3\xa4"; // 'ä' in UTF-8
    try {
        parseReplayLog("Time,%RPM%\n0," + cell + "\n");
        QFAIL("accepted");
    } catch (const LogError &error) {
        // 40 bytes would end inside the 20th character.
        QCOMPARE(QByteArray(error.what()), "'" + cell.first(39) +
                                               "...' is not a number (write "
                                               "numbers like 14.7)");
    }
}

namespace {

// An endless log, made up as it is read: the rows a recorder would still be writing.
class EndlessLog : public QIODevice
{
public:
    // A QIODevice must be open to be read, so it is opened at construction.
    EndlessLog() { open(QIODevice::ReadOnly); }
    // The device is sequential, so the reader cannot seek or ask for a size and must read forward.
    bool isSequential() const override { return true; }
    qint64 handedOut = 0;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Rows are made until the request can be met in full, so every read returns exactly
        // maxSize and the device never ends.
        while (pending_.size() < maxSize) {
            // The first piece is the header, and row k has time k, so the reader's k-th row has
            // time k.
            pending_ += rows_ == 0 ? QByteArray("Time,%RPM%,%MPH%\n")
                                   : QByteArray::number(rows_) + ",800,55.5\n";
            ++rows_;
        }
        std::copy(pending_.cbegin(), pending_.cbegin() + maxSize, data);
        // Bytes made beyond the request wait for the next read.
        pending_.remove(0, maxSize);
        handedOut += maxSize;
        return maxSize;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray pending_;
    qint64 rows_ = 0;
};

} // namespace

void tst_ReplayLog::readsALineAtATime()
{
    EndlessLog endless;
    LogReader reader(endless);
    // The columns are known before the first next(), so the reader has taken the header by then.
    QCOMPARE(reader.columns().size(), 2);
    LogRow row;
    qint64 furthestAhead = 0;
    for (int k = 1; k <= 100000; ++k) {
        QVERIFY(reader.next(row));
        QCOMPARE(row.time, double(k));
        // The gap between the bytes handed out and the reader's position measures how far it reads
        // ahead.
        furthestAhead = std::max(furthestAhead, endless.handedOut - reader.position());
    }
    // The device's own buffer and the reader's chunk: nothing grows with the log.
    QVERIFY2(furthestAhead <= 128 * 1024, qPrintable(QString::number(furthestAhead)));
}

void tst_ReplayLog::checkTellsItsProgress()
{
    QByteArray log = "Time,%RPM%\n";
    for (int k = 0; k < 200000; ++k)
        log += QByteArray::number(k) + ",800\n";
    QBuffer device(&log);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QList<qint64> told;
    // The callback receives byte counts as reading goes on.
    const LogSummary summary = checkReplayLog(device, [&](qint64 bytes) { told.append(bytes); });
    QCOMPARE(summary.rows, 200000);
    // The rows run from time 0 to 199999, so the duration is 199999 − 0.
    QCOMPARE(summary.duration(), 199999.0);
    // Progress starts at 0, ends at the full size of the log, comes in several steps and never
    // goes back.
    QCOMPARE(told.first(), 0);
    QCOMPARE(told.last(), log.size());
    QVERIFY(told.size() > 3);
    QVERIFY(std::is_sorted(told.cbegin(), told.cend()));
}

void tst_ReplayLog::aLogBeingWrittenEndsAtItsLastWholeRow_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("unfinishedLine");

    const QByteArray start = "Time,%RPM%,%MPH%\n0,800,0\n";
    QTest::newRow("cut in the last cell but one") << start + "0.1,81" << 1 << 3;
    // A row ending in a CR alone is whole, and 0 means no line is unfinished.
    QTest::newRow("a whole row cut between CR and LF") << start + "0.1,810,1\r" << 2 << 0;
    QTest::newRow("cut in a blank line") << start + "0.1,810,1\n " << 2 << 0;
    QTest::newRow("a whole row without its line end") << start + "0.1,810,1" << 2 << 0;
    QTest::newRow("all lines ended") << start + "0.1,810,1\n\n" << 2 << 0;
}

void tst_ReplayLog::aLogBeingWrittenEndsAtItsLastWholeRow()
{
    QFETCH(QByteArray, log);
    QFETCH(int, rows);
    QFETCH(int, unfinishedLine);

    QByteArray content = log;
    QBuffer device(&content);
    QVERIFY(device.open(QIODevice::ReadOnly));
    const LogSummary summary = checkReplayLog(device);
    QCOMPARE(summary.rows, rows);
    QCOMPARE(summary.unfinishedLine, unfinishedLine);

    // The recorder writes on: a second reading takes what was checked and no more.
    content += "0\n5,900,2\n6,1000,3\n";
    // Appending to content grows what the buffer reads, and seeking to 0 starts over. The added 0
    // completes a cut last line, so 0.1,81 becomes 0.1,810, which still has only two cells.
    QVERIFY(device.seek(0));
    // Limited to summary.bytes, the reader stops where the check stopped and reads neither the
    // completed line nor the new rows.
    LogReader again(device, summary.bytes);
    LogRow row;
    int read = 0;
    while (again.next(row))
        ++read;
    QCOMPARE(read, rows);

    // A line with its end is whole: its fault counts.
    try {
        parseReplayLog("Time,%RPM%,%MPH%\n0,800,0\n0.1,81\n");
        QFAIL("a malformed row with its line end was taken");
    } catch (const LogError &error) {
        QCOMPARE(error.line(), 3);
    }
}

QTEST_MAIN(tst_ReplayLog)
#include "tst_replaylog.moc"
