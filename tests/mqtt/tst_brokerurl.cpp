/*
 * Tests mqtt::parseBrokerUrl with Qt's data-driven tests: each *_data slot fills a table whose
 * rows the matching slot reads with QFETCH. An accepted URL must come back as its normal text,
 * with the scheme's default port filled in and a trailing slash dropped, and must say whether its
 * host is local. A refused URL must throw mqtt::SetupError whose message holds the expected words.
 */
#include "brokerurl.h"

#include <QTest>

using mqtt::BrokerUrl;

class tst_BrokerUrl : public QObject
{
    Q_OBJECT
private slots:
    void valid_data();
    void valid();
    void invalid_data();
    void invalid();
};

void tst_BrokerUrl::valid_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("normal"); // text()
    QTest::addColumn<bool>("local");

    // When no port is given, the scheme chooses it: mqtt gives 1883 and mqtts 8883, as the next
    // row shows.
    QTest::newRow("default port") << QByteArray("mqtt://broker.lan/kavro/car1")
                                  << QByteArray("mqtt://broker.lan:1883/kavro/car1") << false;
    QTest::newRow("tls default port") << QByteArray("mqtts://broker.lan/car")
                                      << QByteArray("mqtts://broker.lan:8883/car") << false;
    QTest::newRow("user and port") << QByteArray("mqtt://pit@127.0.0.1:1884/a/b/")
                                   << QByteArray("mqtt://pit@127.0.0.1:1884/a/b") << true;
    QTest::newRow("ipv6") << QByteArray("mqtts://[::1]:8884/x")
                          << QByteArray("mqtts://[::1]:8884/x") << true;
    QTest::newRow("localhost") << QByteArray("mqtt://localhost/x")
                               << QByteArray("mqtt://localhost:1883/x") << true;
}

void tst_BrokerUrl::valid()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, normal);
    QFETCH(bool, local);
    const BrokerUrl parsed = mqtt::parseBrokerUrl(url);
    QCOMPARE(parsed.text(), normal);
    QCOMPARE(parsed.isLocal(), local);
    // Parsing the normal text again must give the same text, so text() is a fixed point of the
    // parser.
    QCOMPARE(mqtt::parseBrokerUrl(parsed.text()).text(), normal);
}

void tst_BrokerUrl::invalid_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QString>("message");

    QTest::newRow("scheme") << QByteArray("http://h/x") << "begins with mqtt:// or mqtts://";
    QTest::newRow("no prefix") << QByteArray("mqtt://h") << "needs a topic prefix";
    QTest::newRow("only slash") << QByteArray("mqtt://h/") << "needs a topic prefix";
    QTest::newRow("wildcard") << QByteArray("mqtt://h/cars/+") << "wildcard";
    QTest::newRow("hash") << QByteArray("mqtt://h/cars/#") << "wildcard";
    QTest::newRow("empty level") << QByteArray("mqtt://h/a//b") << "empty level";
    // A password inside the URL is refused, and the message points to --password-file instead.
    QTest::newRow("password") << QByteArray("mqtt://u:secret@h/x") << "--password-file";
    QTest::newRow("empty user") << QByteArray("mqtt://@h/x") << "empty user name";
    QTest::newRow("no host") << QByteArray("mqtt://:1883/x") << "needs a host";
    // Ports must be plain decimal 1 to 65535: text, zero, 65536, a sign or an empty port are each
    // refused, and the message quotes the port as given.
    QTest::newRow("port text") << QByteArray("mqtt://h:abc/x") << "1 to 65535, not 'abc'";
    QTest::newRow("port zero") << QByteArray("mqtt://h:0/x") << "not '0'";
    QTest::newRow("port high") << QByteArray("mqtt://h:65536/x") << "not '65536'";
    QTest::newRow("port signed") << QByteArray("mqtt://h:+5/x") << "not '+5'";
    QTest::newRow("empty port") << QByteArray("mqtt://h:/x") << "not ''";
    QTest::newRow("host blank") << QByteArray("mqtt://a b/x") << "not a host name";
    QTest::newRow("ipv6 open") << QByteArray("mqtt://[::1/x") << "never closes";
    QTest::newRow("control") << QByteArray("mqtt://h/a\x01") << "control character";
}

void tst_BrokerUrl::invalid()
{
    QFETCH(QByteArray, url);
    QFETCH(QString, message);
    try {
        mqtt::parseBrokerUrl(url);
        // Reaching this line means no exception came, so the row fails as 'accepted'.
        QFAIL("accepted");
    } catch (const mqtt::SetupError &error) {
        // Only a part of the message is compared; the full text is printed when it is missing.
        QVERIFY2(QString(error.what()).contains(message), error.what());
    }
}

QTEST_GUILESS_MAIN(tst_BrokerUrl)
#include "tst_brokerurl.moc"
