/*
 * Tests the field splitter and the byte trimmer of the host text format against row tables. It
 * also checks that display text accepts both UTF-8 and single-byte 8-bit input. Every split row
 * uses ; as the delimiter and " as the quote.
 */
#include "fields.h"

#include <QTest>

using hosttext::SplitDelimited;
using hosttext::Trim;

class tst_Fields : public QObject
{
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void trim_data();
    void trim();
    void displayText();
};

void tst_Fields::split_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("fields");

    // Quoted descriptions keep their inner spaces in one field, so each tag, description and
    // number stays a triple; the final delimiter adds an empty field.
    QTest::newRow("init triples, quoted descriptions")
        << QByteArray(R"(%RPM%;"Engine Speed";7;%MPH%;"Vehicle Speed";12;%TPS%;"Throttle Pos";3;)")
        << QByteArrayList{"%RPM%", "Engine Speed", "7", "%MPH%", "Vehicle Speed", "12",
                          "%TPS%", "Throttle Pos", "3", ""};
    QTest::newRow("data, trailing empty field")
        << QByteArray("%RPM%,2500;%MPH%,55.5;") << QByteArrayList{"%RPM%,2500", "%MPH%,55.5", ""};
    QTest::newRow("empty field between delimiters")
        << QByteArray("a;;b") << QByteArrayList{"a", "", "b"};
    QTest::newRow("leading delimiter") << QByteArray(";a") << QByteArrayList{"", "a"};
    QTest::newRow("empty") << QByteArray() << QByteArrayList{};
    // Input of blanks only yields no fields at all, like empty input, rather than one empty field.
    QTest::newRow("blanks only") << QByteArray(" \t\r\n ") << QByteArrayList{};
    QTest::newRow("doubled quotes")
        << QByteArray(R"("say ""hi"" now";x)") << QByteArrayList{R"(say "hi" now)", "x"};
    QTest::newRow("two quotes are an empty field")
        << QByteArray(R"("";b)") << QByteArrayList{"", "b"};
    QTest::newRow("reading goes on behind a closing quote")
        << QByteArray(R"("ab"cd;e)") << QByteArrayList{"ab", "cd", "e"};
    // Outside quotes a blank also ends a field, which is why an unquoted two-word description
    // breaks into two fields and shifts every triple after it.
    QTest::newRow("unquoted space splits") << QByteArray("a b;c") << QByteArrayList{"a", "b", "c"};
    QTest::newRow("unquoted description shifts the triples")
        << QByteArray("%RPM%;Engine Speed;7") << QByteArrayList{"%RPM%", "Engine", "Speed", "7"};
    // Blanks around delimiters are dropped; blanks after the last delimiter add no empty field,
    // whereas a delimiter as the very last character does.
    QTest::newRow("blanks around delimiters")
        << QByteArray("  a  ;  b  ;  ") << QByteArrayList{"a", "b"};
    QTest::newRow("delimiter as last character") << QByteArray("a ;") << QByteArrayList{"a", ""};
    QTest::newRow("unclosed quote runs to the end")
        << QByteArray(R"("abc;d)") << QByteArrayList{"abc;d"};
    // A NUL byte ends the text: bytes after it are ignored, and a NUL right after a delimiter
    // counts like the end of input, leaving a trailing empty field.
    QTest::newRow("bytes after NUL are not text")
        << QByteArray("a;b\0c;d", 7) << QByteArrayList{"a", "b"};
    QTest::newRow("NUL right after a delimiter")
        << QByteArray("a;\0b", 4) << QByteArrayList{"a", ""};
    QTest::newRow("8-bit bytes kept") << QByteArray("\xe9t\xe9;\xb0"
                                                    "C")
                                      << QByteArrayList{"\xe9t\xe9", "\xb0"
                                                                     "C"};
}

void tst_Fields::split()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, fields);
    QCOMPARE(SplitDelimited(text, ';', '"'), fields);
}

void tst_Fields::trim_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("trimmed");
    // Control bytes and spaces, NUL included, are removed from both ends, while inner blanks and
    // high bytes such as 0xA0 stay.
    QTest::newRow("controls and spaces")
        << QByteArray("\x01\t a b \r\n\x1f", 9) << QByteArray("a b");
    QTest::newRow("NUL counts as blank") << QByteArray("\0x\0", 3) << QByteArray("x");
    QTest::newRow("all blank") << QByteArray("  \t ") << QByteArray();
    QTest::newRow("high bytes stay") << QByteArray("\xa0x\xa0") << QByteArray("\xa0x\xa0");
}

void tst_Fields::trim()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, trimmed);
    QCOMPARE(Trim(text), trimmed);
}

void tst_Fields::displayText()
{
    // Both the UTF-8 byte pair and the single 8-bit byte for the same letter must come out as the
    // same QString.
    QCOMPARE(hosttext::displayText("K\xc3\xbchlmittel"), QStringLiteral(u"K\u00fchlmittel"));
    QCOMPARE(hosttext::displayText("K\xfchlmittel"), QStringLiteral(u"K\u00fchlmittel"));
}

QTEST_MAIN(tst_Fields)
#include "tst_fields.moc"
