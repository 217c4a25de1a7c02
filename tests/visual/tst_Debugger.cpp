#include "Debugger.h"

#include "debuglog.h"

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

class tst_Debugger : public QObject
{
    Q_OBJECT
private slots:
    void logStartsWithItsTitleAndAnEmptyLine();
    void logAppendsAndClears();
    void logTellsOnceUntilSeen();
    void window();
    void showsTheLogWhenShown();
    void refreshesAVisibleWindowInBatches();
    void startsAfreshWhenTheLogIsEmptied();
    void decodesEachLineAlone();
};

void tst_Debugger::logStartsWithItsTitleAndAnEmptyLine()
{
    visual::DebugLog log;
    QCOMPARE(log.text(), QByteArray("Kavro Scanner Gauges Debugger\n\n"));
    QCOMPARE(log.lineCount(), 2);
    QCOMPARE(log.clearCount(), 0u);
}

void tst_Debugger::logAppendsAndClears()
{
    visual::DebugLog log;
    log.append({"PID Data[", "7", "] = ", QByteArray("a\0b", 3)});
    QCOMPARE(log.lineCount(), 3);
    QVERIFY(log.text().endsWith(QByteArray("PID Data[7] = a\0b\n", 18)));
    log.clear();
    QCOMPARE(log.text(), QByteArray());
    QCOMPARE(log.lineCount(), 0);
    QCOMPARE(log.clearCount(), 1u);
    log.append({"x"});
    QCOMPARE(log.text(), QByteArray("x\n"));
}

void tst_Debugger::logTellsOnceUntilSeen()
{
    visual::DebugLog log;
    int calls = 0;
    log.setChangeHandler([&] { ++calls; });
    log.markSeen();
    log.append({"a"});
    log.append({"b"});
    log.clear();
    QCOMPARE(calls, 1);
    log.markSeen();
    log.append({"c"});
    QCOMPARE(calls, 2);
}

void tst_Debugger::window()
{
    visual::DebugLog log;
    TDebugFrm window(log);
    QCOMPARE(window.windowTitle(), QStringLiteral("Kavro Gauges DEBUG"));
    QCOMPARE(window.size(), QSize(426, 223));
    window.show();
    QCOMPARE(window.memo()->geometry(), window.rect());
    QCOMPARE(window.memo()->toPlainText(), QStringLiteral("Kavro Scanner Gauges Debugger\n"));
    QCOMPARE(window.memo()->document()->blockCount(), 2);
    window.close();
    QVERIFY(!window.isVisible());
    QVERIFY(!window.testAttribute(Qt::WA_DeleteOnClose));
}

void tst_Debugger::showsTheLogWhenShown()
{
    visual::DebugLog log;
    TDebugFrm window(log);
    log.append({"hidden line"});
    QTest::qWait(TDebugFrm::RefreshInterval * 2);
    QVERIFY(!window.memo()->toPlainText().contains(QStringLiteral("hidden line")));
    window.show();
    QVERIFY(window.memo()->toPlainText().endsWith(QStringLiteral("\nhidden line")));
}

void tst_Debugger::refreshesAVisibleWindowInBatches()
{
    visual::DebugLog log;
    TDebugFrm window(log);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy changes(window.memo(), &QPlainTextEdit::textChanged);
    for (int i = 0; i < 200; ++i)
        log.append({"line ", QByteArray::number(i)});
    QCOMPARE(changes.count(), 0);
    QTRY_VERIFY(window.memo()->toPlainText().endsWith(QStringLiteral("\nline 199")));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(window.memo()->document()->blockCount(), 202);
}

void tst_Debugger::startsAfreshWhenTheLogIsEmptied()
{
    visual::DebugLog log;
    TDebugFrm window(log);
    window.show();
    log.clear();
    log.append({"after"});
    QTRY_COMPARE(window.memo()->toPlainText(), QStringLiteral("after"));
    log.clear();
    QTRY_COMPARE(window.memo()->toPlainText(), QString());
    log.append({"again"});
    QTRY_COMPARE(window.memo()->toPlainText(), QStringLiteral("again"));
}

void tst_Debugger::decodesEachLineAlone()
{
    visual::DebugLog log;
    log.clear();
    log.append({"caf\xc3\xa9"});
    log.append({"caf\xe9"});
    TDebugFrm window(log);
    window.show();
    QCOMPARE(window.memo()->toPlainText(), QStringLiteral(u"café\ncafé"));
}

QTEST_MAIN(tst_Debugger)
#include "tst_Debugger.moc"
