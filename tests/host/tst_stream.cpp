/*
 * Tests how PID values are streamed to a feed, on a FakeClock so that timing is exact. A log
 * replay (streamLog, paced by recorded times and a speed) and a generated drive (streamDrive, at a
 * fixed rate) both send a type 0 announcement made by initText, then type 1 packets of key,value
 * text made by DataText. RecordingFeed keeps each packet with the instant it went out, and its
 * answerTime makes each send take that long. Both streams return a StreamProgress with the packets
 * sent, the samples dropped, the elapsed log time and whether a stop ended them.
 */
#include "fakeclock.h"
#include "packettext.h"
#include "replaylog.h"
#include "stream.h"

#include "fields.h"

#include <QBuffer>
#include <QTest>

using namespace hostcli;
using namespace std::chrono_literals;

using Offsets = QList<qint64>;

namespace {

// The milliseconds from the stream's start at which each DATA packet went out.
Offsets dataOffsets(const RecordingFeed &feed, Instant start)
{
    Offsets offsets;
    for (const auto &packet : feed.packets) {
        // Type 1 packets carry data; the type 0 announcement is left out.
        if (packet.type == 1)
            offsets.append(
                std::chrono::duration_cast<std::chrono::milliseconds>(packet.at - start).count());
    }
    return offsets;
}

QByteArray logAt(const QList<double> &times)
{
    QByteArray text = "Time,%RPM%\n";
    for (const double time : times)
        text += QByteArray::number(time) + ",800\n";
    return text;
}

// Streams a log read from memory, a row at a time as from a file.
StreamProgress replay(QByteArray csv, double speed, char separator, Clock &clock, PacketFeed &feed)
{
    // The log is taken by value because QBuffer reads from a non-const array that must live until
    // streamLog returns.
    QBuffer buffer(&csv);
    buffer.open(QIODevice::ReadOnly);
    LogReader reader(buffer);
    return streamLog(reader, speed, separator, clock, feed);
}

DriveSettings driveSettings(quint64 seed, double rate, double seconds)
{
    DriveSettings settings;
    settings.seed = seed;
    settings.rate = rate;
    settings.duration = seconds;
    // Every drive announces 27 PIDs. The seed decides the generated values, and the tests rely on
    // equal seeds giving equal samples.
    settings.pids = 27;
    return settings;
}

} // namespace

class tst_Stream : public QObject
{
    Q_OBJECT
private slots:
    void initQuotesWhatTheSplitterWouldCut();
    void dataTextUsesTheDecimalSeparator();
    void replayKeepsTheRecordedPace_data();
    void replayKeepsTheRecordedPace();
    void replayDoesNotDriftWhenAnswersAreSlow();
    void replaySendsOnlyTheValuesARowHas();
    void driveKeepsItsRateOnAbsoluteDeadlines();
    void driveSkipsSamplesItCannotKeepUpWith();
    void driveLastsItsDuration_data();
    void driveLastsItsDuration();
    void streamsStopWhenAsked();
    void recordedDriveReplaysAsTheLiveOne_data();
    void recordedDriveReplaysAsTheLiveOne();
};

void tst_Stream::initQuotesWhatTheSplitterWouldCut()
{
    const QList<PidAnnouncement> pids{
        {"%RPM%", "Engine Speed"}, {"%X%", "say \"hi\"; ok"}, {"%Y%", ""},
        {"%Z%", "Tab\there"},      {"%PLAIN%", "Plain"},
    };
    const QByteArray text = initText(pids);
    // The leading 5 is the PID count. Descriptions with a blank, a quote or a semicolon are quoted
    // with their quotes doubled, and an empty description is written as nothing.
    QVERIFY(text.startsWith("5;%RPM%;\"Engine Speed\";1;%X%;\"say \"\"hi\"\"; ok\";2;%Y%;;3;"));
    QVERIFY(text.endsWith(";%PLAIN%;Plain;5;"));

    // Splitting what follows the count must give back each key, description and 1-based index; the
    // final ';' adds one empty field, hence 3 × 5 + 1.
    const QByteArrayList fields = hosttext::SplitDelimited(text.sliced(text.indexOf(';') + 1));
    QCOMPARE(fields.size(), 3 * pids.size() + 1);
    for (qsizetype k = 0; k < pids.size(); ++k) {
        QCOMPARE(fields[3 * k], pids[k].key);
        QCOMPARE(fields[3 * k + 1], pids[k].description);
        QCOMPARE(fields[3 * k + 2], QByteArray::number(k + 1));
    }
}

void tst_Stream::dataTextUsesTheDecimalSeparator()
{
    DataText comma(',');
    comma.add("%IGV%", 14.1);
    comma.add("%SPK%", -3.5);
    comma.add("%RPM%", 2500);
    // Each value is written as key,value; and a comma separator writes 14,1. take() empties the
    // text.
    QCOMPARE(comma.take(), QByteArray("%IGV%,14,1;%SPK%,-3,5;%RPM%,2500;"));
    QVERIFY(comma.isEmpty());
    DataText point('.');
    point.add("%LC1AFR%", 14.70);
    // Trailing zeros are dropped, so 14.70 is written as 14.7.
    QCOMPARE(point.take(), QByteArray("%LC1AFR%,14.7;"));
}

void tst_Stream::replayKeepsTheRecordedPace_data()
{
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<double>("speed");
    QTest::addColumn<Offsets>("offsets");

    const QList<double> times{0, 0.1, 0.25, 1, 1, 3.5};
    // Offsets are recorded time divided by speed: at speed 2 the row at 0.25 s goes out at 125 ms,
    // and the two rows at 1 s go out together.
    QTest::newRow("as recorded") << times << 1.0 << Offsets{0, 100, 250, 1000, 1000, 3500};
    QTest::newRow("twice as fast") << times << 2.0 << Offsets{0, 50, 125, 500, 500, 1750};
    QTest::newRow("half as fast") << times << 0.5 << Offsets{0, 200, 500, 2000, 2000, 7000};
    // Pace is measured from the first row, so a log starting at 100 s sends its first row at once.
    QTest::newRow("log starting late")
        << QList<double>{100, 100.5, 102} << 1.0 << Offsets{0, 500, 2000};
}

void tst_Stream::replayKeepsTheRecordedPace()
{
    QFETCH(QList<double>, times);
    QFETCH(double, speed);
    QFETCH(Offsets, offsets);

    FakeClock clock;
    RecordingFeed feed(clock);
    const Instant start = clock.now();
    const StreamProgress done = replay(logAt(times), speed, '.', clock, feed);
    QCOMPARE(feed.packets.first().type, 0u);
    QCOMPARE(feed.packets.first().text, QByteArray("1;%RPM%;\"Engine Speed RPM\";1;"));
    QCOMPARE(dataOffsets(feed, start), offsets);
    QCOMPARE(done.packets, offsets.size());
    // Elapsed is log time, 3.5 − 0, whatever the speed.
    QCOMPARE(done.elapsed, times.last() - times.first());
    QVERIFY(!done.stopped);
}

void tst_Stream::replayDoesNotDriftWhenAnswersAreSlow()
{
    FakeClock clock;
    RecordingFeed feed(clock);
    feed.answerTime = 400ms;
    const Instant start = clock.now();
    // Each send takes 400 ms. The rows at 0.1 and 0.2 s are late and follow at 400 and 800 ms, and
    // the row at 1 s goes at 1200 ms, when the send before it ends. The row at 2 s is due after
    // that send ends at 1600 ms, so it waits until 2000 ms.
    replay(logAt({0, 0.1, 0.2, 1, 2}), 1, '.', clock, feed);
    // Late rows go out at once, one after another; the next row on time is on time again.
    QCOMPARE(dataOffsets(feed, start), (Offsets{0, 400, 800, 1200, 2000}));
}

void tst_Stream::replaySendsOnlyTheValuesARowHas()
{
    FakeClock clock;
    RecordingFeed feed(clock);
    const StreamProgress done = replay("Time,%RPM%,%IGV%\n"
                                       "0,800,14.05\n"
                                       "1,,\n"
                                       "2,,13.5\n",
                                       1, ',', clock, feed);
    // The row 1,, has no values and sends nothing, so two packets cover 2 s. The comma separator
    // writes 14,05.
    QCOMPARE(feed.dataTexts(), (QByteArrayList{"%RPM%,800;%IGV%,14,05;", "%IGV%,13,5;"}));
    QCOMPARE(done.packets, 2);
    QCOMPARE(done.elapsed, 2.0);
}

void tst_Stream::driveKeepsItsRateOnAbsoluteDeadlines()
{
    FakeClock clock;
    RecordingFeed feed(clock);
    feed.answerTime = 30ms;
    const Instant start = clock.now();
    // A rate of 20 per second gives a 50 ms period. A 30 ms answer fits inside it, so sample k
    // goes out at 50k ms and none is dropped.
    const StreamProgress done = streamDrive(driveSettings(1, 20, 1), '.', clock, feed);
    Offsets expected;
    for (int k = 0; k < 20; ++k)
        expected.append(50 * k);
    QCOMPARE(dataOffsets(feed, start), expected);
    QCOMPARE(done.packets, 20);
    QCOMPARE(done.dropped, 0);
}

void tst_Stream::driveSkipsSamplesItCannotKeepUpWith()
{
    FakeClock steadyClock;
    RecordingFeed steady(steadyClock);
    // An undisturbed run with the same seed lists every sample for comparison.
    streamDrive(driveSettings(2, 20, 2), '.', steadyClock, steady);
    const QByteArrayList samples = steady.dataTexts();

    FakeClock clock;
    RecordingFeed slow(clock);
    // A 70 ms answer outlasts the 50 ms period, so some samples are dropped; the sent and dropped
    // samples together equal the full list.
    slow.answerTime = 70ms;
    const Instant start = clock.now();
    const StreamProgress done = streamDrive(driveSettings(2, 20, 2), '.', clock, slow);
    QVERIFY(done.dropped > 0);
    QCOMPARE(done.packets + done.dropped, samples.size());

    // Each packet carries the sample of its own moment: skipping one does not slow the drive.
    const Offsets offsets = dataOffsets(slow, start);
    const QByteArrayList sent = slow.dataTexts();
    qsizetype k = 0;
    for (qsizetype i = 0; i < sent.size(); ++i) {
        // Samples are matched in order, and a sent sample k must leave within its own period, from
        // 50k ms up to 50(k + 1) ms.
        while (k < samples.size() && samples[k] != sent[i])
            ++k;
        QVERIFY2(k < samples.size(), "a packet that the undisturbed drive does not send");
        QVERIFY(offsets[i] >= 50 * k && offsets[i] < 50 * (k + 1));
        ++k;
    }
    QCOMPARE(sent.last(), samples.last());
}

void tst_Stream::driveLastsItsDuration_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("packets");
    // At 0.5 per second the period is 2 s: one sample goes out at 0, then the stream waits out the
    // 2 s.
    QTest::newRow("one sample, due at once") << 0.5 << 2.0 << 1;
    QTest::newRow("a period after the last sample") << 20.0 << 1.0 << 20;
    // At 3 per second samples fall at 0, 1/3, 2/3, 1 and 4/3 s. The next would be at 5/3 s, which
    // is past 1.5 s, so five are sent and the stream still ends at 1.5 s.
    QTest::newRow("part of a period after the last sample") << 3.0 << 1.5 << 5;
}

void tst_Stream::driveLastsItsDuration()
{
    QFETCH(double, rate);
    QFETCH(double, seconds);
    QFETCH(int, packets);

    FakeClock clock;
    RecordingFeed feed(clock);
    const Instant start = clock.now();
    const StreamProgress done = streamDrive(driveSettings(4, rate, seconds), '.', clock, feed);
    QCOMPARE(done.packets, packets);
    // The clock ends exactly at the duration, so the drive waits out its last period.
    QCOMPARE(std::chrono::duration<double>(clock.now() - start).count(), seconds);
    QCOMPARE(done.elapsed, seconds);
    QVERIFY(!done.stopped);
}

void tst_Stream::streamsStopWhenAsked()
{
    FakeClock driveClock;
    RecordingFeed drive(driveClock);
    // The clock reports a stop after five waits, which ends a drive that has no duration.
    driveClock.stopAfterWaits(5);
    DriveSettings endless = driveSettings(3, 20, 0);
    endless.duration.reset();
    const StreamProgress driven = streamDrive(endless, '.', driveClock, drive);
    QVERIFY(driven.stopped);
    QCOMPARE(driven.packets, 5);
    QCOMPARE(drive.dataTexts().size(), 5);

    FakeClock logClock;
    RecordingFeed replayFeed(logClock);
    logClock.stopAfterWaits(2);
    // Two waits let rows 0 and 1 out, and elapsed is the time of the last row sent, 1.
    const StreamProgress replayed = replay(logAt({0, 1, 2, 3}), 1, '.', logClock, replayFeed);
    QVERIFY(replayed.stopped);
    QCOMPARE(replayed.packets, 2);
    QCOMPARE(replayed.elapsed, 1.0);
}

void tst_Stream::recordedDriveReplaysAsTheLiveOne_data()
{
    QTest::addColumn<char>("separator");
    QTest::newRow("decimal point") << '.';
    QTest::newRow("decimal comma") << ',';
}

void tst_Stream::recordedDriveReplaysAsTheLiveOne()
{
    QFETCH(char, separator);
    // 120 s at 10 per second gives 1200 rows, the last at (1200 − 1) / 10 = 119.9 s.
    const DriveSettings settings = driveSettings(9, 10, 120);

    QBuffer csv;
    csv.open(QIODevice::WriteOnly);
    writeDriveLog(settings, csv);
    const ReplayLog log = parseReplayLog(csv.data());
    QCOMPARE(log.rows.size(), 1200);
    QCOMPARE(log.duration(), 119.9);

    FakeClock liveClock;
    RecordingFeed live(liveClock);
    const Instant liveStart = liveClock.now();
    streamDrive(settings, separator, liveClock, live);
    FakeClock replayClock;
    RecordingFeed replayed(replayClock);
    const Instant replayStart = replayClock.now();
    replay(csv.data(), 1, separator, replayClock, replayed);

    // Replaying the written log at speed 1 must match the live drive in its announcement, its data
    // texts and its timing.
    QCOMPARE(replayed.packets.first().text, live.packets.first().text);
    QCOMPARE(replayed.dataTexts(), live.dataTexts());
    QCOMPARE(dataOffsets(replayed, replayStart), dataOffsets(live, liveStart));
    // The first data text holds a value of 14 followed by the separator, so the chosen separator
    // reaches the values.
    QVERIFY(live.dataTexts().first().contains(QByteArray(",14") + separator));
}

QTEST_MAIN(tst_Stream)
#include "tst_stream.moc"
