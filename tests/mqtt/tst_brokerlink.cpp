/*
 * Runs BrokerLink, DrivePublisher and DriveSubscriber against a mosquitto broker that each test
 * starts for itself through TestBroker, on the test/car topics. A test builds settings for the
 * broker's port, drives a publisher or a raw BrokerLink, then waits on the subscriber or link. The
 * wait polls the object's event descriptor and drains its queued steps or events through collect
 * until a wanted one turns up or WaitMs runs out. Failure messages carry every step text seen, so
 * a missing notice shows what came instead. The last case needs no broker: its settings must be
 * refused at construction with a SetupError.
 */
#include "brokerlink.h"
#include "drivetopics.h"
#include "testbroker.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <poll.h>

#include <chrono>
#include <functional>

using mqtt::BrokerLink;
using mqtt::DrivePublisher;
using mqtt::DriveSubscriber;
using mqtt::LinkEvent;
using mqtt::LinkSettings;
using Step = mqtt::DriveSubscriber::Step;

namespace {

// Upper bound for every wait on the broker, in milliseconds: both the collect loops and the QTRY
// timeouts use it.
constexpr int WaitMs = 8000;

LinkSettings settingsFor(const TestBroker &broker, const QByteArray &scheme = "mqtt",
                         const QByteArray &user = {})
{
    LinkSettings settings;
    settings.url =
        mqtt::parseBrokerUrl(scheme + "://" + (user.isEmpty() ? "" : user + '@') +
                             "127.0.0.1:" + QByteArray::number(broker.port()) + "/test/car");
    return settings;
}

// Collects what a source yields until one of it satisfies done, or the time is up.
template <typename Item, typename Take>
std::vector<Item> collect(int descriptor, Take take, const std::function<bool(const Item &)> &done)
{
    std::vector<Item> items;
    // The deadline is fixed once, so the whole collection lasts at most WaitMs plus one poll,
    // however many batches arrive.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
    while (std::chrono::steady_clock::now() < end) {
        // The poll's result is ignored: take() runs after every wake-up or 50 ms timeout, so items
        // are picked up even if the descriptor never turns readable.
        pollfd fd{descriptor, POLLIN, 0};
        ::poll(&fd, 1, 50);
        // Items after the one that satisfies done in the same batch are discarded, so on success
        // the vector ends with the matching item; tests rely on this through steps.back().
        for (Item &item : take()) {
            items.push_back(item);
            if (done(item))
                return items;
        }
    }
    // Time ran out: everything seen is returned, and the caller's has() check fails with these
    // texts in its message.
    return items;
}

std::vector<Step> stepsUntil(DriveSubscriber &subscriber,
                             const std::function<bool(const Step &)> &done)
{
    return collect<Step>(
        subscriber.eventDescriptor(), [&] { return subscriber.takeSteps(); }, done);
}

std::vector<LinkEvent> eventsUntil(BrokerLink &link, LinkEvent::Kind kind)
{
    return collect<LinkEvent>(
        link.eventDescriptor(), [&] { return link.takeEvents(); },
        [&](const LinkEvent &event) { return event.kind == kind; });
}

// The text only has to contain part; with the default empty part any step of that kind matches.
std::function<bool(const Step &)> is(Step::Kind kind, const QByteArray &part = {})
{
    return [=](const Step &step) { return step.kind == kind && step.text.contains(part); };
}

bool has(const std::vector<Step> &steps, Step::Kind kind, const QByteArray &part = {})
{
    return std::any_of(steps.begin(), steps.end(), is(kind, part));
}

// Joins the step texts with " | " only to explain a failed check.
QByteArray notices(const std::vector<Step> &steps)
{
    QByteArrayList texts;
    for (const Step &step : steps)
        texts.append(step.text);
    return texts.join(" | ");
}

// Runs openssl in the broker's folder, so the key and certificate files land next to its
// configuration; the merged output becomes the failure message if it exits non-zero.
void runOpenssl(const QString &dir, const QStringList &arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(dir);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start("openssl", arguments);
    QVERIFY(openssl.waitForFinished(30000));
    QVERIFY2(openssl.exitCode() == 0, openssl.readAll().constData());
}

// An INIT text naming two PIDs, %MPH% and %IGV%, with quoted names; announce checks compare
// against it whole.
const QByteArray Init = "2;%MPH%;\"Vehicle Speed MPH\";1;%IGV%;\"Ignition Voltage V\";2;";

} // namespace

class tst_BrokerLink : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lateViewerGetsTheDrive();
    void publisherStateAndOtherDrives();
    void malformedMessagesAreSkipped();
    void brokerDownAtStartAndRestarted();
    void queueIsBounded();
    void tlsWithPasswordAndClientCertificate();
    void refusedSettings_data();
    void refusedSettings();
};

// Without the broker executable every test here would fail, so the whole case is skipped.
void tst_BrokerLink::initTestCase()
{
    if (TestBroker::executable().isEmpty())
        QSKIP("needs mosquitto (./test.sh installs it)");
}

void tst_BrokerLink::lateViewerGetsTheDrive()
{
    TestBroker broker;
    QVERIFY(broker.start());
    // The publisher writes decimal commas, as under a German locale; the viewer reads points.
    DrivePublisher publisher(settingsFor(broker), true, ',');
    BrokerLink probe(settingsFor(broker));
    // The probe connecting first shows the broker accepts clients before the publisher's own
    // notices are awaited.
    QVERIFY(!eventsUntil(probe, LinkEvent::Kind::Connected).empty());
    QByteArray told;
    // takeNotices empties the publisher's queue, so texts are accumulated across the QTRY retries
    // rather than tested one batch at a time.
    QTRY_VERIFY_WITH_TIMEOUT((told += publisher.takeNotices().join()).contains("connected"),
                             WaitMs);
    publisher.announce(Init);
    publisher.deliver("%MPH%,31,5;%IGV%,14,1;");

    DriveSubscriber viewer(settingsFor(broker), '.');
    // The viewer subscribes after INIT and data were sent, so the announce can only come from a
    // retained INIT.
    std::vector<Step> steps = stepsUntil(viewer, is(Step::Kind::Announce));
    QVERIFY2(has(steps, Step::Kind::Announce, Init), notices(steps).constData());
    QVERIFY(!has(steps, Step::Kind::Deliver)); // values before the viewer came are not replayed

    publisher.deliver("%MPH%,32;%IGV%,13,9;");
    steps = stepsUntil(viewer, is(Step::Kind::Deliver));
    // The viewer's point separator turns the publisher's "13,9" into "13.9"; "32" has no decimals
    // and passes unchanged.
    QVERIFY2(has(steps, Step::Kind::Deliver, "%MPH%,32;%IGV%,13.9;"), notices(steps).constData());

    // Each value alone, retained (the latest, once the publisher is done), and the sensors for
    // Home Assistant.
    publisher.finish();
    LinkSettings raw = settingsFor(broker);
    // A raw link on the single value topic for IGV and, through the + wildcard, the Home Assistant
    // discovery config for IGV.
    raw.subscriptions = {"test/car/pid/IGV", "homeassistant/sensor/+/IGV/config"};
    BrokerLink reader(raw);
    QByteArray value;
    QJsonObject sensor;
    for (const LinkEvent &event : collect<LinkEvent>(
             reader.eventDescriptor(), [&] { return reader.takeEvents(); },
             [&](const LinkEvent &) { return !value.isEmpty() && !sensor.isEmpty(); })) {
        // Anything other than the value topic that is a received message can only be the discovery
        // config, which is JSON.
        if (event.message.topic == "test/car/pid/IGV")
            value = event.message.payload;
        else if (event.kind == LinkEvent::Kind::Received)
            sensor = QJsonDocument::fromJson(event.message.payload).object();
    }
    // The latest delivered IGV value, already with a point, not the earlier 14,1.
    QCOMPARE(value, QByteArray("13.9"));
    QCOMPARE(sensor.value("name").toString(), QString("Ignition Voltage V"));
    QCOMPARE(sensor.value("unit_of_measurement").toString(), QString("V"));
    // The sensor's state and availability topics point back at the value read above and at the
    // drive's status topic.
    QCOMPARE(sensor.value("state_topic").toString(), QString("test/car/pid/IGV"));
    QCOMPARE(sensor.value("availability_topic").toString(), QString("test/car/status"));
}

void tst_BrokerLink::publisherStateAndOtherDrives()
{
    TestBroker broker;
    QVERIFY(broker.start());
    // The viewer is up before the first publisher, so this INIT reaches it live rather than
    // retained.
    DriveSubscriber viewer(settingsFor(broker), '.');
    DrivePublisher first(settingsFor(broker), false, '.');
    first.announce(Init);
    std::vector<Step> steps = stepsUntil(viewer, is(Step::Kind::Announce));
    QVERIFY2(has(steps, Step::Kind::Announce), notices(steps).constData());

    // The host's own state goes to the programs as it is.
    first.state("stopped;0;adapter lost, retrying");
    steps = stepsUntil(viewer, is(Step::Kind::State));
    QVERIFY2(has(steps, Step::Kind::State, "stopped;0;adapter lost, retrying"),
             notices(steps).constData());

    // The same INIT again (a publisher that reconnected) leaves the programs alone.
    first.announce(Init);
    {
        // Scoped so that the second publisher goes away right after finish(), which the viewer
        // then reports as going offline.
        DrivePublisher second(settingsFor(broker), false, '.');
        steps = stepsUntil(viewer, is(Step::Kind::Notice, "another drive"));
        QVERIFY2(has(steps, Step::Kind::Notice, "another drive publishes on test/car too"),
                 notices(steps).constData());
        // Neither the repeated INIT nor the second publisher's arrival produced an announce.
        QVERIFY(!has(steps, Step::Kind::Announce));
        second.finish();
    }
    steps = stepsUntil(viewer, is(Step::Kind::Notice, "went offline"));
    QVERIFY2(has(steps, Step::Kind::Notice, "the publisher on test/car went offline"),
             notices(steps).constData());
    // What the programs show is old from then on.
    QVERIFY2(has(steps, Step::Kind::State, "stopped;0;publisher offline"),
             notices(steps).constData());
    first.finish();
    // A third publisher after the first has finished is reported both as a new drive and as back
    // online.
    DrivePublisher third(settingsFor(broker), false, '.');
    steps = stepsUntil(viewer, is(Step::Kind::Notice, "is back online"));
    QVERIFY2(has(steps, Step::Kind::Notice, "a new drive on test/car"), notices(steps).constData());
    QVERIFY2(has(steps, Step::Kind::Notice, "is back online"), notices(steps).constData());
}

void tst_BrokerLink::malformedMessagesAreSkipped()
{
    TestBroker broker;
    QVERIFY(broker.start());
    BrokerLink sender(settingsFor(broker));
    QVERIFY(!eventsUntil(sender, LinkEvent::Kind::Connected).empty());
    // Retained, so that the viewer gets it whenever its subscription begins.
    sender.post({"test/car/init", "x;garbage", 1, true});
    DriveSubscriber viewer(settingsFor(broker), '.');
    std::vector<Step> steps = stepsUntil(viewer, is(Step::Kind::Notice, "skipped"));
    // back() is the skip notice itself because collect stops at the matching step.
    QCOMPARE(steps.back().text, "skipped a message on test/car/init (not an INIT text of at most "
                                "80 PIDs): 'x;garbage'");
    // Values before any INIT are not for the programs; the broken INIT did not count as one.
    sender.post({"test/car/data", "%MPH%,1;", 1, false});
    sender.post({"test/car/init", Init, 1, false});
    // 61 bytes ending in a control byte; the notice quotes only the first 40 characters and adds
    // "...".
    sender.post({"test/car/data", QByteArray(60, 'z') + '\x01', 1, false});
    sender.post({"test/car/status", "sleeping", 1, false});
    sender.post({"test/car/data", "%MPH%,2;", 1, false});
    steps = stepsUntil(viewer, is(Step::Kind::Deliver));
    // Announce, skipped data, skipped status, delivered data: the data posted before INIT yields
    // no step at all.
    QVERIFY2(steps.size() == 4, notices(steps).constData());
    QCOMPARE(steps[0].kind, Step::Kind::Announce);
    QCOMPARE(steps[1].text, "skipped a message on test/car/data (not a DATA text of items like "
                            "%RPM%,800;): '" +
                                QByteArray(40, 'z') + "...'");
    QVERIFY(steps[2].text.contains("(neither online nor offline): 'sleeping'"));
    QCOMPARE(steps[3].text, QByteArray("%MPH%,2;"));
    // One packet reached the programs; the skipped three are the bad INIT, the bad data and the
    // bad status.
    QVERIFY(viewer.summary().contains("1 packet received, 3 malformed skipped"));
}

void tst_BrokerLink::brokerDownAtStartAndRestarted()
{
    TestBroker broker;
    // The broker is not started yet; the port its constructor picked is free but nothing listens,
    // so the publisher first fails to reach it.
    DrivePublisher publisher(settingsFor(broker), false, '.');
    publisher.announce(Init);
    publisher.deliver("%MPH%,1;");
    // Everything told so far: a QTRY macro evaluates its condition once more after success.
    QByteArray told;
    const auto hears = [&](const char *part) {
        told += publisher.takeNotices().join('\n');
        return told.contains(part);
    };
    QTRY_VERIFY_WITH_TIMEOUT(hears("cannot reach the broker"), WaitMs);
    QVERIFY(broker.start());
    QTRY_VERIFY_WITH_TIMEOUT(hears("connected to the broker"), WaitMs);

    // Killed without a goodbye, so the publisher must notice the loss by itself.
    broker.kill();
    QTRY_VERIFY_WITH_TIMEOUT(hears("lost the broker"), WaitMs);
    publisher.deliver("%MPH%,2;"); // nobody to send it to: dropped, the caller never waits
    QVERIFY(broker.start());
    QTRY_VERIFY_WITH_TIMEOUT(hears("is back"), WaitMs);

    // The new broker knows nothing retained: the INIT was sent again on reconnection.
    DriveSubscriber viewer(settingsFor(broker), '.');
    std::vector<Step> steps = stepsUntil(viewer, is(Step::Kind::Announce));
    QVERIFY2(has(steps, Step::Kind::Announce, Init), notices(steps).constData());
    publisher.deliver("%MPH%,3;");
    steps = stepsUntil(viewer, is(Step::Kind::Deliver));
    QVERIFY2(has(steps, Step::Kind::Deliver, "%MPH%,3;"), notices(steps).constData());
    // Exactly one lost connection; the count of dropped items is non-zero because the delivery
    // during the outage was dropped.
    QVERIFY2(publisher.summary().contains("; connection lost once"), publisher.summary());
    QVERIFY2(!publisher.summary().contains(" 0 dropped"), publisher.summary());
}

void tst_BrokerLink::queueIsBounded()
{
    TestBroker broker;
    QVERIFY(broker.start());
    LinkSettings settings = settingsFor(broker);
    // With no send allowed in flight, every post stays held, so only holdLimit decides what is
    // kept.
    settings.inFlightLimit = 0; // a broker that takes nothing: everything waits
    settings.holdLimit = 4;
    BrokerLink link(settings);
    QVERIFY(!eventsUntil(link, LinkEvent::Kind::Connected).empty());
    for (int i = 0; i < 10; ++i)
        link.post({"test/car/data", QByteArray::number(i), 0, false});
    // Ten posts into room for four: 10 − 4 = 6 dropped, the oldest first.
    QCOMPARE(link.counts().dropped, 6);
    // Per the next check, a post with true replaces one still held for the same topic instead of
    // queueing behind it.
    link.post({"test/car/pid/A", "1", 0, true}, true);
    link.post({"test/car/pid/A", "2", 0, true}, true);
    QCOMPARE(link.counts().dropped, 8); // the oldest data, and the value overwritten
    QCOMPARE(link.counts().sent, 0);
}

void tst_BrokerLink::tlsWithPasswordAndClientCertificate()
{
    TestBroker broker;
    // The broker's temporary folder, where openssl writes the CA, keys and certificates.
    const QString dir = broker.path("");
    const QStringList key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    runOpenssl(dir, QStringList{"req", "-x509"} + key +
                        QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-subj", "/CN=Test CA",
                                    "-days", "2"});
    QFile extensions(broker.path("server.ext"));
    QVERIFY(extensions.open(QIODevice::WriteOnly));
    extensions.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    extensions.close();
    // Each of server and client gets a key and a signing request, then a certificate signed by the
    // test CA; only the server gets the address extension.
    for (const QString name : {"server", "client"}) {
        runOpenssl(dir, QStringList{"req"} + key +
                            QStringList{"-keyout", name + ".key", "-out", name + ".csr", "-subj",
                                        "/CN=" + name});
        QStringList sign{"x509",        "-req",   "-in",    name + ".csr",     "-CA",
                         "ca.crt",      "-CAkey", "ca.key", "-CAcreateserial", "-out",
                         name + ".crt", "-days",  "2"};
        if (name == "server")
            sign += QStringList{"-extfile", "server.ext"};
        runOpenssl(dir, sign);
    }
    QProcess passwd;
    // Creates the password file with the single user pit, password given on the command line.
    passwd.start("mosquitto_passwd", {"-b", "-c", broker.path("passwords"), "pit", "s3cret"});
    QVERIFY(passwd.waitForFinished(10000) && passwd.exitCode() == 0);
    // These lines replace TestBroker's default "allow_anonymous true", so only clients with a
    // CA-signed certificate and the right password get in.
    broker.configure("cafile " + QFile::encodeName(broker.path("ca.crt")) + "\ncertfile " +
                     QFile::encodeName(broker.path("server.crt")) + "\nkeyfile " +
                     QFile::encodeName(broker.path("server.key")) +
                     "\nrequire_certificate true\nallow_anonymous false\npassword_file " +
                     QFile::encodeName(broker.path("passwords")) + "\n");
    QVERIFY(broker.start());

    // Settings for the TLS broker as user pit, trusting the test CA and presenting the client
    // certificate; only the password varies.
    const auto tls = [&](const QByteArray &password) {
        LinkSettings settings = settingsFor(broker, "mqtts", "pit");
        settings.caFile = QFile::encodeName(broker.path("ca.crt"));
        settings.certFile = QFile::encodeName(broker.path("client.crt"));
        settings.keyFile = QFile::encodeName(broker.path("client.key"));
        settings.password = password;
        return settings;
    };
    DrivePublisher publisher(tls("s3cret"), false, '.');
    publisher.announce(Init);
    DriveSubscriber viewer(tls("s3cret"), '.');
    const std::vector<Step> steps = stepsUntil(viewer, is(Step::Kind::Announce));
    QVERIFY2(has(steps, Step::Kind::Announce, Init), notices(steps).constData());

    // TLS succeeds here, so the broker answers and refuses the login instead of the connection
    // just dropping.
    BrokerLink wrongPassword(tls("guess"));
    const std::vector<LinkEvent> refused = eventsUntil(wrongPassword, LinkEvent::Kind::Refused);
    QVERIFY(!refused.empty() && refused.back().kind == LinkEvent::Kind::Refused);
    QVERIFY2(refused.back().reason.contains("not authorised"), refused.back().reason);

    // Without --cafile only the system's CA store is trusted, and it does not know the test's CA.
    LinkSettings systemStore = tls("s3cret");
    // With the CA cleared the handshake fails, which shows up as Lost rather than Refused, and the
    // link never counts as connected.
    systemStore.caFile.clear();
    BrokerLink untrusted(systemStore);
    const std::vector<LinkEvent> lost = eventsUntil(untrusted, LinkEvent::Kind::Lost);
    QVERIFY(!lost.empty() && lost.back().kind == LinkEvent::Kind::Lost);
    QVERIFY(!untrusted.connected());
}

void tst_BrokerLink::refusedSettings_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("caFile");
    QTest::addColumn<QString>("message");

    QTest::newRow("plain password to another computer")
        << QByteArray("mqtt://pit@broker.lan/x") << QByteArray("pw") << QByteArray()
        << "unencrypted to broker.lan";
    QTest::newRow("password without user") << QByteArray("mqtt://localhost/x") << QByteArray("pw")
                                           << QByteArray() << "needs a user name";
    QTest::newRow("missing CA file") << QByteArray("mqtts://broker.lan/x") << QByteArray()
                                     << QByteArray("/nonexistent/ca.crt") << "no such file";
    QTest::newRow("CA file for plain MQTT") << QByteArray("mqtt://localhost/x") << QByteArray()
                                            << QByteArray("/etc/hostname") << "for mqtts://";
}

void tst_BrokerLink::refusedSettings()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, caFile);
    QFETCH(QString, message);
    LinkSettings settings;
    settings.url = mqtt::parseBrokerUrl(url);
    // An empty password column means no password is set at all.
    if (!password.isEmpty())
        settings.password = password;
    settings.caFile = caFile;
    // Each row must be refused in the constructor; reaching QFAIL means the settings were
    // accepted.
    try {
        BrokerLink link(settings);
        QFAIL("accepted");
    } catch (const mqtt::SetupError &error) {
        QVERIFY2(QString(error.what()).contains(message), error.what());
    }
    // Insisting lets the plain password go.
    if (QTest::currentDataTag() == QByteArray("plain password to another computer")) {
        settings.allowPlainPassword = true;
        BrokerLink link(settings);
    }
}

// Nothing here needs a GUI, so the test runs without one.
QTEST_GUILESS_MAIN(tst_BrokerLink)
#include "tst_brokerlink.moc"
