#include "debugform.h"
#include "pidgridcore.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

using namespace pidgrid;

class tst_DebugForm : public QObject
{
    Q_OBJECT
private slots:
    void showsLogOnlyWhenVisible();
    void keepsNewestLines();
    void boundedLikeTheLog();
    void showsAWholeInitOf80Pids();
    void logKeepsTheLinesOfAFullDrive();
};

void tst_DebugForm::showsLogOnlyWhenVisible()
{
    DebugLog log(DebugLogPolicy);
    Tdebugfrm form(log);
    QCOMPARE(form.windowTitle(), QString("Debug"));
    QCOMPARE(form.size(), QSize(613, 433));

    log.append("3;%A%;A;1;");
    log.append("--");
    QCoreApplication::processEvents();
    QVERIFY(form.Memo1->toPlainText().isEmpty());

    form.show();
    QTRY_COMPARE(form.Memo1->toPlainText(), QString("3;%A%;A;1;\n--"));

    log.append("%A%,1;");
    log.append("--");
    QCOMPARE(form.Memo1->blockCount(), 2);
    QTRY_COMPARE(form.Memo1->toPlainText(), QString("3;%A%;A;1;\n--\n%A%,1;\n--"));

    form.hide();
    log.append("%A%,2;");
    form.show();
    QTRY_COMPARE(form.Memo1->blockCount(), 5);
    QCOMPARE(form.Memo1->document()->lastBlock().text(), QString("%A%,2;"));
}

void tst_DebugForm::keepsNewestLines()
{
    DebugLog log(DebugLogPolicy);
    Tdebugfrm form(log);
    form.show();
    log.append("old");
    QTRY_COMPARE(form.Memo1->blockCount(), 1);
    form.hide();
    for (int i = 0; i < DebugLogPolicy.maxLines + 10; ++i)
        log.append(QByteArray::number(i));
    form.show();
    QTRY_COMPARE(form.Memo1->document()->lastBlock().text(),
                 QString::number(DebugLogPolicy.maxLines + 9));
    QCOMPARE(form.Memo1->blockCount(), int(DebugLogPolicy.maxLines));
    QCOMPARE(form.Memo1->document()->firstBlock().text(), QString("10"));
}

// Long packets: the memo holds what the log holds, line for line, and no more; a line too long
// to read is shown up to its first DisplayChars characters.
void tst_DebugForm::boundedLikeTheLog()
{
    DebugLog log(DebugLogPolicy);
    Tdebugfrm form(log);
    form.show();
    const auto packet = [](int i) { return QByteArray::number(i).leftJustified(200 * 1024, 'x'); };
    const auto matchesLog = [&log, &form] {
        if (form.Memo1->blockCount() != log.size())
            return false;
        QTextBlock block = form.Memo1->document()->firstBlock();
        for (qsizetype i = 0; i < log.size(); ++i, block = block.next()) {
            if (block.text() != Tdebugfrm::shownLine(log.line(i)))
                return false;
        }
        return true;
    };

    // Each packet shown before the next comes, as at a host's pace.
    const int packets = 40;
    for (int i = 0; i < packets; ++i) {
        log.append(packet(i));
        log.append("--");
        QTRY_VERIFY(
            form.Memo1->document()->lastBlock().previous().text().startsWith(QString::number(i)));
    }
    QVERIFY2(matchesLog(), qPrintable(QStringLiteral("%1 lines shown, %2 in the log")
                                          .arg(form.Memo1->blockCount())
                                          .arg(log.size())));
    QVERIFY(log.size() < 2 * packets);
    QCOMPARE(form.Memo1->document()->lastBlock().previous().text(),
             "39" + QString(Tdebugfrm::DisplayChars - 2, 'x') + " [... 204800 bytes in all]");
    QVERIFY(form.Memo1->document()->characterCount() < log.size() * (Tdebugfrm::DisplayChars + 40));
}

// An INIT of as many PIDs as the table takes, each with a long description, is one line.
void tst_DebugForm::showsAWholeInitOf80Pids()
{
    QByteArray init = QByteArray::number(MaxPids) + ';';
    for (int k = 1; k <= MaxPids; ++k) {
        const QByteArray number = QByteArray::number(k);
        init += "%PID" + number + "%;\"" +
                QByteArray("Description of PID ").append(number).leftJustified(150, '.') + "\";" +
                number + ';';
    }
    QVERIFY(init.size() > 12 * 1024);
    QCOMPARE(Tdebugfrm::shownLine(init), QString::fromLatin1(init));
}

// The lines a drive leaves, with all 60 cells of the grid taken: a DATA packet of 60 items with
// values as a car gives them, then "--", again and again.
void tst_DebugForm::logKeepsTheLinesOfAFullDrive()
{
    QByteArray packet;
    for (int item = 0; item < 60; ++item)
        packet += "%PID" + QByteArray::number(item) + "%," +
                  QByteArray::number(1234.5 + item * 101.25, 'f', 2) + ';';
    QVERIFY(packet.size() > 900);

    DebugLog log(DebugLogPolicy);
    for (qsizetype i = 0; i < DebugLogPolicy.maxLines; i += 2) {
        log.append(packet);
        log.append("--");
    }
    QCOMPARE(log.size(), DebugLogPolicy.maxLines);
    QVERIFY(log.bytes() <= DebugLogPolicy.maxBytes);
}

QTEST_MAIN(tst_DebugForm)
#include "tst_debugform.moc"
