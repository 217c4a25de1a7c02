/*
 * Tests the debug window against a real gaugecore::PacketLog that the tests append to and clear.
 * The window reads the log only while it is shown, and catches up in one step on show(). While
 * visible, it takes appended lines in timed batches, so many appends cause one text change.
 * Clearing the log makes the window start over without the title line. Each line is decoded on its
 * own.
 */
#include "Debugger.h"

#include "gaugepackets.h"

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

using visual::TDebugFrm;

class tst_Debugger : public QObject
{
    Q_OBJECT
private slots:
    void logStartsWithItsTitleAndAnEmptyLine();
    void window();
    void showsTheLogWhenShown();
    void refreshesAVisibleWindowInBatches();
    void startsAfreshWhenTheLogIsEmptied();
    void decodesEachLineAlone();
};

void tst_Debugger::logStartsWithItsTitleAndAnEmptyLine()
{
    gaugecore::PacketLog log;
    // A new log already holds two lines, the title and an empty one, and totalAppended() counts
    // both.
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.line(0), QByteArray("Kavro Scanner Gauges Debugger"));
    QCOMPARE(log.line(1), QByteArray());
    QCOMPARE(log.totalAppended(), quint64(2));
}

void tst_Debugger::window()
{
    gaugecore::PacketLog log;
    TDebugFrm window(log);
    QCOMPARE(window.windowTitle(), QStringLiteral("Kavro Gauges DEBUG"));
    QCOMPARE(window.size(), QSize(426, 223));
    window.show();
    QCOMPARE(window.memo()->geometry(), window.rect());
    // The empty second log line is what leaves the trailing newline, giving the document 2 blocks.
    QCOMPARE(window.memo()->toPlainText(), QStringLiteral("Kavro Scanner Gauges Debugger\n"));
    QCOMPARE(window.memo()->document()->blockCount(), 2);
    window.close();
    QVERIFY(!window.isVisible());
    QVERIFY(!window.testAttribute(Qt::WA_DeleteOnClose));
}

void tst_Debugger::showsTheLogWhenShown()
{
    gaugecore::PacketLog log;
    TDebugFrm window(log);
    log.append({"hidden line"});
    // Two refresh intervals pass with the window hidden, so the line stays out until show() brings
    // it in at once.
    QTest::qWait(TDebugFrm::RefreshInterval * 2);
    QVERIFY(!window.memo()->toPlainText().contains(QStringLiteral("hidden line")));
    window.show();
    QVERIFY(window.memo()->toPlainText().endsWith(QStringLiteral("\nhidden line")));
}

void tst_Debugger::refreshesAVisibleWindowInBatches()
{
    gaugecore::PacketLog log;
    TDebugFrm window(log);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy changes(window.memo(), &QPlainTextEdit::textChanged);
    for (int i = 0; i < 200; ++i)
        log.append({"line ", QByteArray::number(i)});
    // No append reaches the memo directly; the 200 lines land together in one change, for 2 + 200
    // = 202 blocks.
    QCOMPARE(changes.count(), 0);
    QTRY_VERIFY(window.memo()->toPlainText().endsWith(QStringLiteral("\nline 199")));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(window.memo()->document()->blockCount(), 202);
}

void tst_Debugger::startsAfreshWhenTheLogIsEmptied()
{
    gaugecore::PacketLog log;
    TDebugFrm window(log);
    window.show();
    log.clear();
    log.append({"after"});
    // After a clear, the memo holds only what was appended since, without the title line.
    QTRY_COMPARE(window.memo()->toPlainText(), QStringLiteral("after"));
    log.clear();
    QTRY_COMPARE(window.memo()->toPlainText(), QString());
    log.append({"again"});
    QTRY_COMPARE(window.memo()->toPlainText(), QStringLiteral("again"));
}

void tst_Debugger::decodesEachLineAlone()
{
    gaugecore::PacketLog log;
    log.clear();
    log.append({"caf\xc3\xa9"});
    // The lone byte \xe9 is not valid UTF-8, yet it is expected to show as é, just like the
    // two-byte UTF-8 form before it.
    log.append({"caf\xe9"});
    TDebugFrm window(log);
    window.show();
    QCOMPARE(window.memo()->toPlainText(), QStringLiteral(u"café\ncafé"));
    // A host text that holds a line end shows as lines too, each decoded alone.
    log.append({"caf\xe9\ncaf\xc3\xa9"});
    QTRY_COMPARE(window.memo()->toPlainText(), QStringLiteral(u"café\ncafé\ncafé\ncafé"));
}

QTEST_MAIN(tst_Debugger)
#include "tst_Debugger.moc"
