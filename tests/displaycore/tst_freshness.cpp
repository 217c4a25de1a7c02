/*
 * Tests Freshness, which tells for each value index whether the value is Fresh, Old or Missing.
 * The answer depends on the host's status and stale time, the user's override and when each value
 * was last renewed. play() replays each data row on a two-value instance, and the test then asks
 * for value 0's age at the row's time. A separate case checks that values age independently and
 * that indexes outside the range read as fresh.
 */
#include "freshness.h"

#include <QTest>

using displaycore::Freshness;
using Age = Freshness::Age;

Q_DECLARE_METATYPE(Freshness::Age)

// Each row plays steps on value 0 of two, then asks its age at a time:
//   live S / stopped S   the host's status, stale time S ms
//   renew T              value 0 renewed at T
//   override S / none    the user's stale time
//   restart              a new INIT
class tst_Freshness : public QObject
{
    Q_OBJECT
private slots:
    void age_data();
    void age();
    void othersKeepTheirAge();
};

void tst_Freshness::age_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<Age>("expected");

    QTest::newRow("no status: never told") << QStringList{} << qint64(0) << Age::Fresh;
    // Until a host status arrives nothing ages, and an override alone does not change that.
    QTest::newRow("no status, stale time asked by the user")
        << QStringList{"override 100", "renew 0"} << qint64(5000) << Age::Fresh;
    // Once a status has come, a value that was never renewed is missing.
    QTest::newRow("status, nothing given") << QStringList{"live 0"} << qint64(0) << Age::Missing;
    // With a stale time of 0 the value stays fresh even 99989 ms after its renewal.
    QTest::newRow("status before the value")
        << QStringList{"live 0", "renew 10"} << qint64(99999) << Age::Fresh;
    QTest::newRow("status after the value")
        << QStringList{"renew 10", "live 0"} << qint64(20) << Age::Fresh;
    QTest::newRow("host stopped") << QStringList{"renew 10", "stopped 0"} << qint64(20) << Age::Old;
    // A stop makes values renewed before it old, and the host going live again does not undo that;
    // only a later renewal does.
    QTest::newRow("host stopped, then live again: still old")
        << QStringList{"renew 10", "stopped 0", "live 0"} << qint64(20) << Age::Old;
    QTest::newRow("renewed after the stop")
        << QStringList{"renew 10", "stopped 0", "renew 30"} << qint64(40) << Age::Fresh;
    QTest::newRow("stale time: just before")
        << QStringList{"live 1000", "renew 0"} << qint64(999) << Age::Fresh;
    // The value is old once now minus the renewal time reaches the stale time: 1000 - 0 = 1000.
    QTest::newRow("stale time: reached")
        << QStringList{"live 1000", "renew 0"} << qint64(1000) << Age::Old;
    // The override replaces the host's stale time, so the value is old at 100 ms although the host
    // allows 1000.
    QTest::newRow("user's stale time wins")
        << QStringList{"live 1000", "override 100", "renew 0"} << qint64(100) << Age::Old;
    QTest::newRow("user's stale time taken back")
        << QStringList{"live 1000", "override 100", "none", "renew 0"} << qint64(100) << Age::Fresh;
    // A restart forgets renewals but keeps the host's status, so the value reads missing until it
    // is renewed again.
    QTest::newRow("restart forgets the value")
        << QStringList{"live 0", "renew 0", "restart"} << qint64(1) << Age::Missing;
    QTest::newRow("restart keeps the status")
        << QStringList{"live 0", "restart", "renew 5"} << qint64(6) << Age::Fresh;
}

namespace {

void play(Freshness &ages, const QStringList &steps)
{
    // Sets up two values before any step; the steps renew only value 0.
    ages.restart(2);
    for (const QString &step : steps) {
        const QStringList words = step.split(' ');
        // Steps without a number, such as none and restart, get 0.
        const qint64 number = words.size() > 1 ? words[1].toLongLong() : 0;
        if (words[0] == "live" || words[0] == "stopped")
            ages.hostStatus(words[0] == "stopped", number);
        else if (words[0] == "renew")
            ages.renew(0, number);
        else if (words[0] == "override")
            ages.setStaleAfterOverride(number);
        else if (words[0] == "none")
            ages.setStaleAfterOverride(std::nullopt);
        else if (words[0] == "restart")
            ages.restart(2);
        else
            QFAIL(qPrintable("unknown step " + step));
    }
}

} // namespace

void tst_Freshness::age()
{
    QFETCH(QStringList, steps);
    QFETCH(qint64, now);
    QFETCH(Age, expected);
    Freshness ages;
    play(ages, steps);
    QCOMPARE(ages.age(0, now), expected);
}

void tst_Freshness::othersKeepTheirAge()
{
    Freshness ages;
    ages.restart(3);
    ages.hostStatus(false, 0);
    ages.renew(0, 0);
    ages.renew(2, 0);
    // The stop makes both 0 and 2 old; 2 is renewed after the stop and so is fresh again, while 1
    // was never renewed and is missing.
    ages.hostStatus(true, 0);
    ages.renew(2, 50);
    QCOMPARE(ages.age(0, 60), Age::Old);
    QCOMPARE(ages.age(1, 60), Age::Missing);
    QCOMPARE(ages.age(2, 60), Age::Fresh);
    // Indexes outside the values are never marked.
    ages.renew(7, 0);
    QCOMPARE(ages.age(7, 60), Age::Fresh);
    QCOMPARE(ages.age(-1, 60), Age::Fresh);
}

QTEST_GUILESS_MAIN(tst_Freshness)
#include "tst_freshness.moc"
