/*
 * Tests the text helpers in drivetopics.h with Qt's data-driven tables. readInit parses a PID
 * announcement, convertData rewrites values with another decimal separator, shownBytes makes bytes
 * printable for messages, and pidLevel turns a PID key into a topic level. Each *_data slot fills
 * rows that the matching slot reads with QFETCH; for readInit and convertData a refused input is a
 * row whose expected value is empty.
 */
#include "drivetopics.h"

#include <QTest>

class tst_DriveTopics : public QObject
{
    Q_OBJECT
private slots:
    void readInit_data();
    void readInit();
    void convertData_data();
    void convertData();
    void shownBytes_data();
    void shownBytes();
    void pidLevel_data();
    void pidLevel();
};

void tst_DriveTopics::readInit_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("keys"); // empty with ok false: refused
    QTest::addColumn<bool>("ok");

    // The announcement is a count, then a key, a name that may be quoted and an id for each PID,
    // every field ending in ';'; here a count of 2 gives two entries whose keys are read back in
    // order.
    QTest::newRow("two") << QByteArray("2;%MPH%;\"Vehicle Speed MPH\";1;%RPM%;RPM;2;")
                         << QByteArrayList{"%MPH%", "%RPM%"} << true;
    QTest::newRow("none") << QByteArray("0;") << QByteArrayList{} << true;
    QTest::newRow("no count") << QByteArray("%MPH%;x;1;") << QByteArrayList{} << false;
    QTest::newRow("no semicolon") << QByteArray("2") << QByteArrayList{} << false;
    // A count of 2 followed by only one entry is refused rather than read short.
    QTest::newRow("too few fields") << QByteArray("2;%MPH%;x;1;") << QByteArrayList{} << false;
    QTest::newRow("id not a number") << QByteArray("1;%MPH%;x;one;") << QByteArrayList{} << false;
    // 81 well-formed entries are still refused, so a count of 81 is over the limit.
    QTest::newRow("81 PIDs") << QByteArray("81;") + QByteArray("%A%;a;1;").repeated(81)
                             << QByteArrayList{} << false;
    QTest::newRow("negative") << QByteArray("-1;") << QByteArrayList{} << false;
    // The size 11 keeps the NUL byte and the 'x' after it in the array; the literal alone would
    // stop at the NUL.
    QTest::newRow("NUL") << QByteArray("1;%A%;a;1;\0x", 11) << QByteArrayList{} << false;
}

void tst_DriveTopics::readInit()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, keys);
    QFETCH(bool, ok);
    const auto pids = mqtt::readInit(text);
    // For refused rows only the missing result is checked, so their keys column goes unused.
    QCOMPARE(pids.has_value(), ok);
    if (!ok)
        return;
    QByteArrayList read;
    for (const mqtt::AnnouncedPid &pid : *pids)
        read.append(pid.key);
    QCOMPARE(read, keys);
}

void tst_DriveTopics::convertData_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<char>("from");
    QTest::addColumn<char>("to");
    QTest::addColumn<QByteArray>("converted"); // empty: refused

    // Each item is key, comma, value, ';'. Only the separator inside a value is swapped from
    // 'from' to 'to', so '14,1' becomes '14.1' while the comma after the key stays.
    QTest::newRow("comma to point")
        << QByteArray("%RPM%,800;%IGV%,14,1;") << ',' << '.' << QByteArray("%RPM%,800;%IGV%,14.1;");
    QTest::newRow("point to comma") << QByteArray("%IGV%,14.1;%LTF%,-2.5;") << '.' << ','
                                    << QByteArray("%IGV%,14,1;%LTF%,-2,5;");
    // Values are read as numbers and written out again, so 1.5e3 comes back as 1500.
    QTest::newRow("exponent") << QByteArray("%A%,1.5e3;") << '.' << '.' << QByteArray("%A%,1500;");
    QTest::newRow("no trailing semicolon") << QByteArray("%A%,1") << '.' << '.' << QByteArray();
    QTest::newRow("no comma") << QByteArray("%A%;") << '.' << '.' << QByteArray();
    QTest::newRow("no key") << QByteArray(",5;") << '.' << '.' << QByteArray();
    QTest::newRow("not a number") << QByteArray("%A%,fast;") << '.' << '.' << QByteArray();
    // 1e999 overflows a double to infinity; it and nan are refused like text that is no number.
    QTest::newRow("infinite") << QByteArray("%A%,1e999;") << '.' << '.' << QByteArray();
    QTest::newRow("nan") << QByteArray("%A%,nan;") << '.' << '.' << QByteArray();
    QTest::newRow("empty") << QByteArray() << '.' << '.' << QByteArray();
    // With '.' as the separator, '1,5' is not one number, so the whole text is refused.
    QTest::newRow("wrong separator") << QByteArray("%A%,1,5;") << '.' << ',' << QByteArray();
}

void tst_DriveTopics::convertData()
{
    QFETCH(QByteArray, text);
    QFETCH(char, from);
    QFETCH(char, to);
    QFETCH(QByteArray, converted);
    const auto result = mqtt::convertData(text, from, to);
    // value_or turns a refused result into an empty array, matching the empty expected value of
    // refused rows.
    QCOMPARE(result.value_or(QByteArray()), converted);
}

void tst_DriveTopics::shownBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("shown");

    QTest::newRow("short") << QByteArray("abc") << QByteArray("'abc'");
    // A control byte, 0xff and the backslash each become a \xNN escape, and the result is wrapped
    // in single quotes.
    QTest::newRow("controls") << QByteArray("a\x01\xff\\", 4) << QByteArray("'a\\x01\\xff\\x5c'");
    QTest::newRow("exactly 40") << QByteArray(40, 'x') << "'" + QByteArray(40, 'x') + "'";
    // At most 40 bytes are shown; a 41-byte input is cut to 40 and '...' goes inside the closing
    // quote.
    QTest::newRow("41 cut") << QByteArray(41, 'x') << "'" + QByteArray(40, 'x') + "...'";
}

void tst_DriveTopics::shownBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, shown);
    QCOMPARE(mqtt::shownBytes(bytes), shown);
}

void tst_DriveTopics::pidLevel_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("level");

    QTest::newRow("plain") << QByteArray("%RPM%") << QByteArray("RPM");
    // The percent signs around the key are dropped, and '/', '+' and '#', which MQTT topics give
    // meaning to, become '_'.
    QTest::newRow("topic characters") << QByteArray("%A/B+C#%") << QByteArray("A_B_C_");
    // A key without percent signs is used as it is.
    QTest::newRow("no percent") << QByteArray("RPM") << QByteArray("RPM");
}

void tst_DriveTopics::pidLevel()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, level);
    QCOMPARE(mqtt::pidLevel(key), level);
}

QTEST_GUILESS_MAIN(tst_DriveTopics)
#include "tst_drivetopics.moc"
