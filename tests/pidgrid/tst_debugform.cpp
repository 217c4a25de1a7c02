#include "debugform.h"
#include "debuglog.h"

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
};

void tst_DebugForm::showsLogOnlyWhenVisible()
{
    DebugLog log;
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
    DebugLog log;
    Tdebugfrm form(log);
    form.show();
    log.append("old");
    QTRY_COMPARE(form.Memo1->blockCount(), 1);
    form.hide();
    for (int i = 0; i < DebugLog::Capacity + 10; ++i)
        log.append(QByteArray::number(i));
    form.show();
    QTRY_COMPARE(form.Memo1->document()->lastBlock().text(),
                 QString::number(DebugLog::Capacity + 9));
    QCOMPARE(form.Memo1->blockCount(), int(DebugLog::Capacity));
    QCOMPARE(form.Memo1->document()->firstBlock().text(), QString("10"));
}

QTEST_MAIN(tst_DebugForm)
#include "tst_debugform.moc"
