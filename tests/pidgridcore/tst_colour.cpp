/*
 * Checks HexToColor, which reads six hexadecimal digits as red, green and blue pairs and packs
 * them with red in the lowest byte, and checks that non-hexadecimal, short or empty text throws
 * hosttext::ConversionError instead of giving a colour.
 */
#include "colour.h"
#include "conversions.h"

#include <QTest>

using namespace pidgrid;

class tst_Colour : public QObject
{
    Q_OBJECT

private slots:
    void hexToColor_data();
    void hexToColor();
    void hexToColorRejects_data();
    void hexToColorRejects();
};

void tst_Colour::hexToColor_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<quint32>("colour");
    // f9 is red 249, f0 is green 240 and 8c is blue 140, so blue is multiplied by 65536; "0000ff"
    // below gives 0xFF0000 for the same reason.
    QTest::newRow("value columns")
        << QByteArray("f9f08c") << quint32(249 + 256 * 240 + 65536 * 140);
    QTest::newRow("description columns")
        << QByteArray("c3f8fd") << quint32(195 + 256 * 248 + 65536 * 253);
    QTest::newRow("upper case white") << QByteArray("FFFFFF") << quint32(0xFFFFFF);
    QTest::newRow("black") << QByteArray("000000") << quint32(0);
    QTest::newRow("blue only") << QByteArray("0000ff") << quint32(0xFF0000);
}

void tst_Colour::hexToColor()
{
    QFETCH(QByteArray, text);
    QFETCH(quint32, colour);
    QCOMPARE(HexToColor(text), colour);
}

void tst_Colour::hexToColorRejects_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("not hexadecimal") << QByteArray("zz0000");
    QTest::newRow("too short") << QByteArray("1234");
    QTest::newRow("empty") << QByteArray();
}

void tst_Colour::hexToColorRejects()
{
    QFETCH(QByteArray, text);
    QVERIFY_THROWS_EXCEPTION(hosttext::ConversionError, HexToColor(text));
}

QTEST_MAIN(tst_Colour)
#include "tst_colour.moc"
