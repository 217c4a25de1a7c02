/*
 * Tests HostStatus, the status a host sends as the text of the WM_HOSTSTATUS message, in the form
 * "state;seconds;text". The tests cover parsing and its refusals, encode and its size cap, the
 * decoder's payload rules for message frames, the line shown to a user, and the --stale-after
 * command-line option. parse returns an empty optional for any malformed payload, and the output
 * of encode must parse back to an equal value.
 */
#include "frame.h"
#include "hostpacket.h"
#include "hoststatus.h"

#include <QCommandLineParser>
#include <QTest>
#include <QTime>

using hostlink::HostStatus;
using State = HostStatus::State;

class tst_HostStatus : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void encodeRoundTrips();
    void encodeKeepsWithinAMessage();
    void frameCarriesOnlyTheStatus_data();
    void frameCarriesOnlyTheStatus();
    void line();
    void staleAfterOption_data();
    void staleAfterOption();
};

void tst_HostStatus::parse_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("valid");
    // State is stored as a plain int, which a QTest column takes without a metatype of its own.
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("stale");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("live") << QByteArray("live;0;reading 21 PIDs") << true << int(State::Live) << 0
                          << QByteArray("reading 21 PIDs");
    QTest::newRow("stopped, stale time") << QByteArray("stopped;5;ignition off?") << true
                                         << int(State::Stopped) << 5 << QByteArray("ignition off?");
    // Only the first two semicolons split fields; the text keeps all the rest.
    QTest::newRow("text keeps its semicolons")
        << QByteArray("live;0;a;b;") << true << int(State::Live) << 0 << QByteArray("a;b;");
    QTest::newRow("empty text") << QByteArray("live;0;") << true << int(State::Live) << 0
                                << QByteArray();
    QTest::newRow("largest stale time")
        << QByteArray("live;3600;x") << true << int(State::Live) << 3600 << QByteArray("x");
    // Stale times run from 0 to 3600; the next value up is refused.
    QTest::newRow("stale time too large")
        << QByteArray("live;3601;x") << false << 0 << 0 << QByteArray();
    // Only plain decimal digits count: a sign, a blank or an empty field makes the whole payload
    // invalid.
    QTest::newRow("stale time with a sign")
        << QByteArray("live;+5;x") << false << 0 << 0 << QByteArray();
    QTest::newRow("stale time with a blank")
        << QByteArray("live; 5;x") << false << 0 << 0 << QByteArray();
    QTest::newRow("no stale time") << QByteArray("live;;x") << false << 0 << 0 << QByteArray();
    // State names are matched case-sensitively, so "Live" is unknown.
    QTest::newRow("unknown state") << QByteArray("Live;0;x") << false << 0 << 0 << QByteArray();
    QTest::newRow("one field") << QByteArray("live") << false << 0 << 0 << QByteArray();
    QTest::newRow("two fields") << QByteArray("live;0") << false << 0 << 0 << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << 0 << 0 << QByteArray();
}

void tst_HostStatus::parse()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, valid);
    const auto status = HostStatus::parse(payload);
    QCOMPARE(status.has_value(), valid);
    if (!valid)
        return;
    // QTEST compares the value against the column of that name in the current data row.
    QTEST(int(status->state), "state");
    QTEST(status->staleAfterSeconds, "stale");
    QTEST(status->text, "text");
}

void tst_HostStatus::encodeRoundTrips()
{
    const HostStatus status{State::Stopped, 12, "adapter lost, retrying"};
    QCOMPARE(status.encode(), QByteArray("stopped;12;adapter lost, retrying"));
    // Comparing the optional with a HostStatus compares the held value, and is false if parse gave
    // nothing.
    QCOMPARE(HostStatus::parse(status.encode()), status);
}

void tst_HostStatus::encodeKeepsWithinAMessage()
{
    // The text is long enough that encode must shorten it: the payload ends at exactly
    // MaxMessagePayload bytes and still parses.
    const HostStatus status{State::Live, 0, QByteArray(1000, 'x')};
    const QByteArray payload = status.encode();
    QCOMPARE(payload.size(), hostlink::MaxMessagePayload);
    QVERIFY(HostStatus::parse(payload).has_value());
}

// Only the status message may carry a payload, and no more than a message may.
void tst_HostStatus::frameCarriesOnlyTheStatus_data()
{
    QTest::addColumn<quint32>("message");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("error");

    QTest::newRow("status") << hostlink::WM_HOSTSTATUS << 20 << int(hostlink::FrameError::None);
    QTest::newRow("status at the limit")
        << hostlink::WM_HOSTSTATUS << int(hostlink::MaxMessagePayload)
        << int(hostlink::FrameError::None);
    QTest::newRow("status past the limit")
        << hostlink::WM_HOSTSTATUS << int(hostlink::MaxMessagePayload + 1)
        << int(hostlink::FrameError::PayloadTooLarge);
    QTest::newRow("other message with a payload")
        << hostlink::WM_CHECKINGON << 1 << int(hostlink::FrameError::UnexpectedPayload);
}

void tst_HostStatus::frameCarriesOnlyTheStatus()
{
    QFETCH(quint32, message);
    QFETCH(int, length);
    QFETCH(int, error);
    hostlink::FrameDecoder decoder;
    decoder.feed(
        hostlink::encodeFrame(hostlink::FrameKind::Message, message, QByteArray(length, 'a')));
    hostlink::Frame frame;
    const auto status = decoder.next(frame);
    // error() is checked on every row; after a Ready frame it must read None.
    QCOMPARE(int(decoder.error()), error);
    if (error == int(hostlink::FrameError::None)) {
        QCOMPARE(status, hostlink::FrameDecoder::Status::Ready);
        QCOMPARE(frame.payload.size(), length);
    }
}

void tst_HostStatus::line()
{
    // The text holds a byte above 0x7f, so line() must treat the text as Latin-1 and append the
    // time as hh:mm:ss in parentheses.
    const HostStatus status{State::Live, 0, "reading \xe9 PIDs"};
    QCOMPARE(status.line(QTime(14, 2, 9)), QString::fromLatin1("reading \xe9 PIDs (14:02:09)"));
}

void tst_HostStatus::staleAfterOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("seconds"); // -1: not given, -2: refused

    QTest::newRow("not given") << QStringList{} << -1;
    QTest::newRow("seconds") << QStringList{"--stale-after", "5"} << 5;
    QTest::newRow("zero") << QStringList{"--stale-after=0"} << 0;
    QTest::newRow("too many") << QStringList{"--stale-after", "3601"} << -2;
    QTest::newRow("not a number") << QStringList{"--stale-after", "5s"} << -2;
}

void tst_HostStatus::staleAfterOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, seconds);
    QCommandLineParser options;
    hostlink::addStaleAfterOption(options, "what it does");
    // The parser accepts any value for the option; the number is checked by staleAfterSeconds,
    // which throws std::invalid_argument on a refused value and returns an empty optional when the
    // option is absent.
    QVERIFY(options.parse(QStringList{"program"} + arguments));
    try {
        const auto given = hostlink::staleAfterSeconds(options);
        QCOMPARE(given.value_or(-1), seconds);
    } catch (const std::invalid_argument &) {
        QCOMPARE(seconds, -2);
    }
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(tst_HostStatus)
#include "tst_hoststatus.moc"
