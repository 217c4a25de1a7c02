#include "debuglog.h"

#include <QTest>

using pidgrid::DebugLog;

class tst_DebugLog : public QObject
{
    Q_OBJECT
private slots:
    void keepsOrder();
    void keepsNewestWhenFull();
};

void tst_DebugLog::keepsOrder()
{
    DebugLog log;
    int calls = 0;
    log.setAppendedCallback([&calls] { ++calls; });
    log.append("first");
    log.append("--");
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.line(0), QByteArray("first"));
    QCOMPARE(log.line(1), QByteArray("--"));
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

QTEST_MAIN(tst_DebugLog)
#include "tst_debuglog.moc"
