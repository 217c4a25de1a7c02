/*
 * Tests DebugLog, a log of lines bounded both by a line count, Capacity, and by a byte total,
 * MaxBytes: the order of its lines and its append callback, dropping the oldest lines when either
 * bound is passed, a single line larger than the byte bound, and that the lines of a long drive
 * fit within both bounds.
 */
#include "debuglog.h"

#include <QTest>

using pidgrid::DebugLog;

class tst_DebugLog : public QObject
{
    Q_OBJECT
private slots:
    void keepsOrder();
    void keepsNewestWhenFull();
    void boundedByBytes();
    void keepsCapacityOfAFullDrive();
};

void tst_DebugLog::keepsOrder()
{
    DebugLog log;
    int calls = 0;
    // The callback runs once for each appended line.
    log.setAppendedCallback([&calls] { ++calls; });
    log.append("first");
    log.append("--");
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.line(0), QByteArray("first"));
    QCOMPARE(log.line(1), QByteArray("--"));
    // totalAppended counts every line ever appended, dropped ones included.
    QCOMPARE(log.totalAppended(), quint64(2));
    QCOMPARE(calls, 2);
}

void tst_DebugLog::keepsNewestWhenFull()
{
    DebugLog log;
    const int extra = 2500;
    for (int i = 0; i < DebugLog::Capacity + extra; ++i)
        log.append(QByteArray::number(i));
    QCOMPARE(log.size(), DebugLog::Capacity);
    QCOMPARE(log.totalAppended(), quint64(DebugLog::Capacity + extra));
    QCOMPARE(log.line(0), QByteArray::number(extra));
    QCOMPARE(log.line(DebugLog::Capacity - 1), QByteArray::number(DebugLog::Capacity + extra - 1));
    for (qsizetype i = 1; i < log.size(); ++i)
        QCOMPARE(log.line(i).toInt(), log.line(i - 1).toInt() + 1);
}

void tst_DebugLog::boundedByBytes()
{
    DebugLog log;
    const qsizetype lineBytes = 1000;
    // Each line is padded to exactly 1000 bytes, so fit lines fill the byte bound and the 500
    // oldest of fit + 500 are dropped.
    const qsizetype fit = DebugLog::MaxBytes / lineBytes;
    const auto numbered = [lineBytes](qsizetype i) {
        return QByteArray::number(i).leftJustified(lineBytes, '.');
    };
    for (qsizetype i = 0; i < fit + 500; ++i)
        log.append(numbered(i));
    QCOMPARE(log.size(), fit);
    QCOMPARE(log.bytes(), fit * lineBytes);
    QCOMPARE(log.line(0), numbered(500));
    QCOMPARE(log.line(fit - 1), numbered(fit + 499));

    // A line longer than the bound on its own is kept alone, and goes with the next one.
    const QByteArray huge(DebugLog::MaxBytes + 1, 'x');
    log.append(huge);
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.line(0), huge);
    log.append("--");
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.line(0), QByteArray("--"));
    QCOMPARE(log.bytes(), 2);
    // fit + 500 numbered lines, the huge one and "--" make fit + 502.
    QCOMPARE(log.totalAppended(), quint64(fit + 502));
}

// The lines a drive leaves, with all 60 cells of the grid taken: a DATA packet of 60 items with
// values as a car gives them, then "--", again and again.
void tst_DebugLog::keepsCapacityOfAFullDrive()
{
    QByteArray packet;
    for (int item = 0; item < 60; ++item)
        packet += "%PID" + QByteArray::number(item) + "%," +
                  QByteArray::number(1234.5 + item * 101.25, 'f', 2) + ';';
    QVERIFY(packet.size() > 900);

    DebugLog log;
    // Each pass appends two lines, so the log reaches Capacity; the byte check shows the byte
    // bound is not what stops it.
    for (int i = 0; i < DebugLog::Capacity; i += 2) {
        log.append(packet);
        log.append("--");
    }
    QCOMPARE(log.size(), DebugLog::Capacity);
    QVERIFY(log.bytes() <= DebugLog::MaxBytes);
}

QTEST_MAIN(tst_DebugLog)
#include "tst_debuglog.moc"
