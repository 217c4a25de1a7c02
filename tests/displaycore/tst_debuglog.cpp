/*
 * Tests DebugLog, a line log bounded by a line count and a byte count, under both of its overflow
 * policies. One policy drops the oldest lines. The other keeps every line and reports full() until
 * its owner clears the log. The cases check order, byte and total counts, and that changed is
 * emitted once until markSeen(). They also check the kept window against a model list, and what
 * DebugLogCursor reports on each catch-up: how many shown lines left the log and where the new
 * ones start.
 */
#include "debuglog.h"

#include <QSignalSpy>
#include <QTest>

using displaycore::DebugLog;
using displaycore::DebugLogCursor;
using Overflow = DebugLog::Policy::Overflow;

Q_DECLARE_METATYPE(DebugLog::Policy)

namespace {

// The grid program's bounds and the dashboard's.
constexpr DebugLog::Policy KeepNewest{10000, 6 * 1024 * 1024, Overflow::DropOldest};
// Bounds are in bytes, so 6 * 1024 * 1024 allows 6291456 bytes and 4 * 1024 * 1024 allows 4194304.
constexpr DebugLog::Policy EmptiedPastBounds{5000, 4 * 1024 * 1024, Overflow::EmptiedByOwner};

// Gives each data-driven test one row per overflow policy, so order, appending and signalling must
// behave the same under either.
void addPolicies()
{
    QTest::addColumn<DebugLog::Policy>("policy");
    QTest::newRow("oldest lines dropped") << KeepNewest;
    QTest::newRow("emptied by its owner") << EmptiedPastBounds;
}

} // namespace

class tst_DebugLog : public QObject
{
    Q_OBJECT
private slots:
    void keepsOrder_data() { addPolicies(); }
    void keepsOrder();
    void appendsPartsAndClears_data() { addPolicies(); }
    void appendsPartsAndClears();
    void tellsOnceUntilSeen_data() { addPolicies(); }
    void tellsOnceUntilSeen();
    void keepsNewestWhenFull();
    void boundedByBytes();
    void keepsNewestAcrossManyDrops_data();
    void keepsNewestAcrossManyDrops();
    void keepsEverythingUntilItsOwnerEmptiesIt();
    void cursorFollowsDropsAndClears();
};

void tst_DebugLog::keepsOrder()
{
    QFETCH(DebugLog::Policy, policy);
    DebugLog log(policy);
    // The spy sees both appends, because markSeen() between them lets the second append signal
    // again; hence a count of 2.
    QSignalSpy told(&log, &DebugLog::changed);
    log.append("first");
    log.markSeen();
    log.append("--");
    QCOMPARE(log.lines(), (QByteArrayList{"first", "--"}));
    QCOMPARE(log.totalAppended(), quint64(2));
    // Bytes count line contents only, with no separators: 5 for "first" plus 2 for "--" gives 7.
    QCOMPARE(log.bytes(), 7);
    QCOMPARE(told.count(), 2);
}

void tst_DebugLog::appendsPartsAndClears()
{
    QFETCH(DebugLog::Policy, policy);
    DebugLog log(policy);
    // The parts are joined into one line with nothing between them, and the embedded NUL is kept:
    // 9 + 1 + 4 + 3 = 17 bytes.
    log.append({"PID Data[", "7", "] = ", QByteArray("a\0b", 3)});
    QCOMPARE(log.lines(), QByteArrayList{QByteArray("PID Data[7] = a\0b", 17)});
    // An empty part list still adds a line, an empty one.
    log.append({});
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.line(1), QByteArray());
    log.clear();
    QCOMPARE(log.size(), 0);
    QCOMPARE(log.bytes(), 0);
    // clear() empties the log but leaves the running total of appended lines.
    QCOMPARE(log.totalAppended(), quint64(2));
    log.append({"x"});
    QCOMPARE(log.lines(), QByteArrayList{"x"});
}

void tst_DebugLog::tellsOnceUntilSeen()
{
    QFETCH(DebugLog::Policy, policy);
    DebugLog log(policy);
    QSignalSpy told(&log, &DebugLog::changed);
    log.append({"a"});
    log.append({"b"});
    log.clear();
    // Only the first append signals; the second append and the clear stay silent because nothing
    // marked the log seen.
    QCOMPARE(told.count(), 1);
    log.markSeen();
    log.append({"c"});
    QCOMPARE(told.count(), 2);
}

void tst_DebugLog::keepsNewestWhenFull()
{
    DebugLog log(KeepNewest);
    const qsizetype capacity = KeepNewest.maxLines;
    const int extra = 2500;
    for (int i = 0; i < capacity + extra; ++i)
        log.append(QByteArray::number(i));
    QCOMPARE(log.size(), capacity);
    // Under DropOldest the log makes room itself and never reports full.
    QVERIFY(!log.full());
    QCOMPARE(log.totalAppended(), quint64(capacity + extra));
    // With 12500 lines appended and 10000 kept, the first kept line is number 2500.
    QCOMPARE(log.line(0), QByteArray::number(extra));
    QCOMPARE(log.line(capacity - 1), QByteArray::number(capacity + extra - 1));
    for (qsizetype i = 1; i < log.size(); ++i)
        QCOMPARE(log.line(i).toInt(), log.line(i - 1).toInt() + 1);
}

void tst_DebugLog::boundedByBytes()
{
    DebugLog log(KeepNewest);
    const qsizetype lineBytes = 1000;
    // 6291456 / 1000 gives 6291 lines that fit, so the 500 extra lines push out numbers 0 to 499.
    const qsizetype fit = KeepNewest.maxBytes / lineBytes;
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
    const QByteArray huge(KeepNewest.maxBytes + 1, 'x');
    log.append(huge);
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.line(0), huge);
    // The oversized line goes as soon as any other line arrives, however short the new one is.
    log.append("--");
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.line(0), QByteArray("--"));
    QCOMPARE(log.bytes(), 2);
    // fit + 500 numbered lines, the huge line and "--" make fit + 502.
    QCOMPARE(log.totalAppended(), quint64(fit + 502));
}

void tst_DebugLog::keepsNewestAcrossManyDrops_data()
{
    QTest::addColumn<DebugLog::Policy>("policy");
    QTest::addColumn<int>("longest");
    QTest::addColumn<int>("clearEvery");
    // longest caps the padding on each line; at 400, single lines can pass the 300-byte bound;
    // clearEvery 333 clears the log and the model together.
    QTest::newRow("bounded by lines") << DebugLog::Policy{8, 1000, Overflow::DropOldest} << 20 << 0;
    QTest::newRow("bounded by bytes")
        << DebugLog::Policy{1000, 300, Overflow::DropOldest} << 60 << 0;
    QTest::newRow("some lines past the bound")
        << DebugLog::Policy{1000, 300, Overflow::DropOldest} << 400 << 0;
    QTest::newRow("cleared now and then")
        << DebugLog::Policy{20, 300, Overflow::DropOldest} << 60 << 333;
}

// Lines of many lengths, many times the bounds: the log keeps the newest lines that fit, the
// newest alone when it does not fit on its own.
void tst_DebugLog::keepsNewestAcrossManyDrops()
{
    QFETCH(DebugLog::Policy, policy);
    QFETCH(int, longest);
    QFETCH(int, clearEvery);
    DebugLog log(policy);
    QByteArrayList appended;
    for (int i = 0; i < 5000; ++i) {
        if (clearEvery && i % clearEvery == 0) {
            log.clear();
            appended.clear();
        }
        // Lengths vary through i * 37 % longest: with i = 3 and longest 20, 111 % 20 gives 11
        // dots.
        const QByteArray line = QByteArray::number(i) + QByteArray(i * 37 % longest, '.');
        // Odd lines go in whole and even ones as two parts, so both append forms are checked
        // against the same model.
        if (i % 2)
            log.append(line);
        else
            log.append({QByteArrayView(line).first(1), QByteArrayView(line).sliced(1)});
        appended.append(line);

        // Builds the model window by walking back from the newest line, which is always kept, and
        // adding older lines while both the line count and the byte count stay within bounds.
        qsizetype bytes = appended.last().size();
        qsizetype kept = 1;
        while (kept < appended.size() && kept < policy.maxLines &&
               bytes + appended[appended.size() - kept - 1].size() <= policy.maxBytes)
            bytes += appended[appended.size() - ++kept].size();
        QCOMPARE(log.lines(), appended.mid(appended.size() - kept));
        QCOMPARE(log.bytes(), bytes);
    }
    QCOMPARE(log.totalAppended(), quint64(5000));
}

// Past either bound the log says so and keeps every line: emptying it is its owner's step.
void tst_DebugLog::keepsEverythingUntilItsOwnerEmptiesIt()
{
    DebugLog byLines(EmptiedPastBounds);
    // Fills exactly to maxLines; reaching the bound is not yet full, passing it is.
    while (byLines.size() < EmptiedPastBounds.maxLines)
        byLines.append({"filler"});
    QVERIFY(!byLines.full());
    byLines.append({"one more"});
    QVERIFY(byLines.full());
    QCOMPARE(byLines.size(), EmptiedPastBounds.maxLines + 1);
    QCOMPARE(byLines.line(0), QByteArray("filler"));

    DebugLog byBytes(EmptiedPastBounds);
    // One line of exactly maxBytes stays within the bound; one more byte passes it.
    byBytes.append(QByteArray(EmptiedPastBounds.maxBytes, 'b'));
    QVERIFY(!byBytes.full());
    byBytes.append({"x"});
    QVERIFY(byBytes.full());
    QCOMPARE(byBytes.size(), 2);
    // Only clearing resets full().
    byBytes.clear();
    QVERIFY(!byBytes.full());
}

// A view that follows the log: lines that left the log leave the view, new ones are added.
void tst_DebugLog::cursorFollowsDropsAndClears()
{
    const DebugLog::Policy small{3, 1000, Overflow::DropOldest};
    DebugLog log(small);
    DebugLogCursor view;
    // A new cursor over an empty log has seen nothing, so new lines start at 0.
    QCOMPARE(view.catchUp(log).firstNew, 0);

    log.append("a");
    log.append("b");
    DebugLogCursor::Step step = view.catchUp(log);
    QCOMPARE(step.dropped, 0);
    QCOMPARE(step.shownBefore, 0);
    QCOMPARE(step.firstNew, 0);
    QCOMPARE(view.shown(), 2);

    // "a" leaves the log; "c" and "d" are new.
    log.append("c");
    log.append("d");
    step = view.catchUp(log);
    // With maxLines 3, appending c and d drops a: one of the two shown lines left the log, and new
    // lines start right after b.
    QCOMPARE(step.dropped, 1);
    QCOMPARE(step.shownBefore, 2);
    QCOMPARE(log.lines().mid(step.firstNew), (QByteArrayList{"c", "d"}));
    QCOMPARE(view.shown(), 3);

    // Nothing new.
    step = view.catchUp(log);
    QCOMPARE(step.dropped, 0);
    QCOMPARE(step.firstNew, log.size());

    // Everything shown left the log, some of the new lines as well.
    for (const char *line : {"e", "f", "g", "h"})
        log.append(line);
    // Four more appends push out every shown line, so dropped equals shownBefore and the view
    // starts again at 0 with the three lines the log still holds.
    step = view.catchUp(log);
    QCOMPARE(step.dropped, step.shownBefore);
    QCOMPARE(step.firstNew, 0);
    QCOMPARE(view.shown(), 3);

    // Emptied, with and without new lines after it.
    DebugLog emptied(EmptiedPastBounds);
    DebugLogCursor other;
    emptied.append({"old"});
    other.catchUp(emptied);
    emptied.clear();
    step = other.catchUp(emptied);
    QCOMPARE(step.dropped, 1);
    QCOMPARE(step.shownBefore, 1);
    QCOMPARE(step.firstNew, 0);
    QCOMPARE(other.shown(), 0);
    // Lines appended and cleared between two catch-ups are never seen; the cursor reports only
    // what the log holds now.
    emptied.append({"new"});
    emptied.clear();
    emptied.append({"newer"});
    step = other.catchUp(emptied);
    QCOMPARE(step.dropped, 0);
    QCOMPARE(emptied.lines().mid(step.firstNew), QByteArrayList{"newer"});
    QCOMPARE(other.shown(), 1);
}

QTEST_MAIN(tst_DebugLog)
#include "tst_debuglog.moc"
