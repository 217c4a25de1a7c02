/*
 * Checks the host-text number conversions against tables of inputs and expected results. It covers
 * reading integers with an optional $ hex prefix, reading floats with a given separator or the
 * user locale's decimal separator, writing floats with at most 15 significant digits, and rounding
 * half to even into 32- and 64-bit integers. Each check is a Qt data-driven pair: the _data slot
 * builds rows, and the slot of the same name runs once per row. Rows marked invalid must throw
 * ConversionError or RangeError instead of returning. The last check reruns float reading under a
 * comma C library locale, which it builds on the spot when the machine lacks one.
 */
#include "conversions.h"

#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

using namespace hosttext;

class tst_Conversions : public QObject
{
    Q_OBJECT
private slots:
    void strToInt_data();
    void strToInt();
    void strToFloat_data();
    void strToFloat();
    void floatToStr_data();
    void floatToStr();
    void rounding_data();
    void rounding();
    void userLocale();
    void cLibraryLocaleDoesNotCount_data();
    void cLibraryLocaleDoesNotCount();

private:
    // Outlives single rows, so a locale compiled into it by localedef serves every later row of
    // cLibraryLocaleDoesNotCount.
    QTemporaryDir locales_;
};

void tst_Conversions::strToInt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");

    QTest::newRow("plain") << QByteArray("42") << true << 42;
    QTest::newRow("leading spaces and sign") << QByteArray("   -17") << true << -17;
    QTest::newRow("plus") << QByteArray("+5") << true << 5;
    // A leading $ marks hex digits in either case; the 0x prefix is rejected further down.
    QTest::newRow("hex") << QByteArray("$ff") << true << 255;
    QTest::newRow("hex upper") << QByteArray("$C3") << true << 195;
    QTest::newRow("negative hex") << QByteArray("-$10") << true << -16;
    // Hex takes up to 32 bits and reads them as a signed int, so all 32 bits set give -1, while
    // the 33 bits of $100000000 overflow.
    QTest::newRow("hex full 32 bits") << QByteArray("$FFFFFFFF") << true << -1;
    QTest::newRow("max") << QByteArray("2147483647") << true << std::numeric_limits<int>::max();
    QTest::newRow("min") << QByteArray("-2147483648") << true << std::numeric_limits<int>::min();
    // One past int's range on either side fails instead of wrapping: 2147483648 and -2147483649.
    QTest::newRow("overflow") << QByteArray("2147483648") << false << 0;
    QTest::newRow("underflow") << QByteArray("-2147483649") << false << 0;
    QTest::newRow("long overflow") << QByteArray("99999999999999999999999") << false << 0;
    QTest::newRow("hex overflow") << QByteArray("$100000000") << false << 0;
    // Leading spaces pass, but a trailing blank or a leading tab does not; StrToFloat, by
    // contrast, accepts blanks on both sides.
    QTest::newRow("trailing blank") << QByteArray("12 ") << false << 0;
    QTest::newRow("leading tab") << QByteArray("\t12") << false << 0;
    QTest::newRow("empty") << QByteArray() << false << 0;
    QTest::newRow("sign only") << QByteArray("-") << false << 0;
    QTest::newRow("dollar only") << QByteArray("$") << false << 0;
    QTest::newRow("decimal point") << QByteArray("1.0") << false << 0;
    QTest::newRow("bad hex digit") << QByteArray("$fg") << false << 0;
    QTest::newRow("0x is not ours") << QByteArray("0x10") << false << 0;
}

void tst_Conversions::strToInt()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    // Invalid rows carry 0 as their value, but it is never compared; only the type of the thrown
    // exception counts.
    if (valid)
        QCOMPARE(StrToInt(text), value);
    else
        QVERIFY_THROWS_EXCEPTION(ConversionError, StrToInt(text));
}

void tst_Conversions::strToFloat_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<char>("separator");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");

    QTest::newRow("integer") << QByteArray("2500") << '.' << true << 2500.0;
    QTest::newRow("fraction") << QByteArray("14.70") << '.' << true << 14.7;
    QTest::newRow("negative") << QByteArray("-3.5") << '.' << true << -3.5;
    QTest::newRow("exponent") << QByteArray("1.5E3") << '.' << true << 1500.0;
    QTest::newRow("negative exponent") << QByteArray("25e-1") << '.' << true << 2.5;
    QTest::newRow("leading point") << QByteArray(".5") << '.' << true << 0.5;
    QTest::newRow("trailing point") << QByteArray("5.") << '.' << true << 5.0;
    QTest::newRow("blanks around") << QByteArray("  7.25  ") << '.' << true << 7.25;
    QTest::newRow("comma locale") << QByteArray("14,7") << ',' << true << 14.7;
    // The separator is strict: under a comma only a comma counts as the decimal point and under a
    // point only a point, so 14.7 and 14,7 each fail under the other.
    QTest::newRow("point under comma locale") << QByteArray("14.7") << ',' << false << 0.0;
    QTest::newRow("comma under point locale") << QByteArray("14,7") << '.' << false << 0.0;
    QTest::newRow("empty") << QByteArray() << '.' << false << 0.0;
    QTest::newRow("point only") << QByteArray(".") << '.' << false << 0.0;
    QTest::newRow("letters") << QByteArray("abc") << '.' << false << 0.0;
    QTest::newRow("exponent without digits") << QByteArray("1e") << '.' << false << 0.0;
    QTest::newRow("trailing garbage") << QByteArray("12x") << '.' << false << 0.0;
    // Out-of-range magnitudes are treated differently: 1e999, beyond double's range, throws, while
    // 1e-999, below it, reads as 0 without error.
    QTest::newRow("overflow") << QByteArray("1e999") << '.' << false << 0.0;
    QTest::newRow("underflow reads as zero") << QByteArray("1e-999") << '.' << true << 0.0;
    QTest::newRow("plus sign") << QByteArray("+2.5") << '.' << true << 2.5;
    // nan, inf and 0x hex, all of which the C library's strtod reads, are refused here.
    QTest::newRow("nan") << QByteArray("nan") << '.' << false << 0.0;
    QTest::newRow("inf") << QByteArray("inf") << '.' << false << 0.0;
    QTest::newRow("hex is not a float") << QByteArray("0x10") << '.' << false << 0.0;
    // Long digit runs must not be cut off: a 1 followed by 299 zeros is exactly 1e299.
    QTest::newRow("300 integer digits") << "1" + QByteArray(299, '0') << '.' << true << 1e299;
    // A comma, 198 zeros and then 25 is 25e-200, and the exponent 200 lifts it back to 25.
    QTest::newRow("200 fraction digits")
        << "0," + QByteArray(198, '0') + "25e200" << ',' << true << 25.0;
    // Leading zeros in the exponent are skipped: 5e, then 200 zeros, then 1 is 5e1, i.e. 50.
    QTest::newRow("long exponent") << "5e" + QByteArray(200, '0') + "1" << '.' << true << 50.0;
    // A 7 after 400 zeros is 7e-401, below the smallest denormal, so it underflows to 0 and is
    // still accepted.
    QTest::newRow("long underflow") << "0." + QByteArray(400, '0') + "7" << '.' << true << 0.0;
    QTest::newRow("long garbage") << QByteArray(300, '1') + "x" << '.' << false << 0.0;
}

void tst_Conversions::strToFloat()
{
    QFETCH(QByteArray, text);
    QFETCH(char, separator);
    QFETCH(bool, valid);
    QFETCH(double, value);
    if (valid)
        QCOMPARE(StrToFloat(text, separator), value);
    else
        QVERIFY_THROWS_EXCEPTION(ConversionError, StrToFloat(text, separator));
}

void tst_Conversions::floatToStr_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<char>("separator");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("no trailing zeros") << 14.70 << '.' << QByteArray("14.7");
    QTest::newRow("integer") << 450.0 << '.' << QByteArray("450");
    QTest::newRow("zero") << 0.0 << '.' << QByteArray("0");
    QTest::newRow("negative") << -2.5 << '.' << QByteArray("-2.5");
    QTest::newRow("comma") << 14.7 << ',' << QByteArray("14,7");
    // 0.1 + 0.2 is 0.30000000000000004 as a double; at 15 significant digits it prints as 0.3.
    QTest::newRow("15 digits") << 0.1 + 0.2 << '.' << QByteArray("0.3");
    QTest::newRow("small fixed") << 0.00012 << '.' << QByteArray("0.00012");
    // Fixed notation reaches down to 1E-5; from 1.2E-6 on, the exponent form is used, with a
    // capital E and no plus sign or leading zeros in the exponent.
    QTest::newRow("smallest fixed") << 0.00001 << '.' << QByteArray("0.00001");
    QTest::newRow("below fixed") << 0.0000012 << '.' << QByteArray("1.2E-6");
    QTest::newRow("15 integer digits") << 123456789012345.0 << '.' << QByteArray("123456789012345");
    // Sixteen integer digits no longer fit in 15 significant digits, so the value switches to
    // exponent form and its last digits round: ...3456 becomes ...346.
    QTest::newRow("16 integer digits")
        << 1234567890123456.0 << '.' << QByteArray("1.23456789012346E15");
    QTest::newRow("large") << 1e20 << '.' << QByteArray("1E20");
    QTest::newRow("rounded to 15 digits") << 2.0 / 3.0 << '.' << QByteArray("0.666666666666667");
}

void tst_Conversions::floatToStr()
{
    QFETCH(double, value);
    QFETCH(char, separator);
    QFETCH(QByteArray, text);
    QCOMPARE(FloatToStr(value, separator), text);
}

void tst_Conversions::rounding_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("fits32");
    QTest::addColumn<qint64>("rounded");

    // Halves round to the even neighbour: 2500.5 to 2500, 2501.5 to 2502, -0.5 to 0 and -1.5 to
    // -2; other values round to the nearest integer.
    QTest::newRow("half down to even") << 2500.5 << true << qint64(2500);
    QTest::newRow("half up to even") << 2501.5 << true << qint64(2502);
    QTest::newRow("negative half") << -0.5 << true << qint64(0);
    QTest::newRow("negative 1.5") << -1.5 << true << qint64(-2);
    QTest::newRow("ordinary") << 13.7 << true << qint64(14);
    QTest::newRow("32-bit max") << 2147483647.4 << true << qint64(2147483647);
    // 2147483647.5 rounds to the even 2147483648, one past int's maximum, so only the 64-bit form
    // accepts it.
    QTest::newRow("beyond 32 bits") << 2147483647.5 << false << qint64(2147483648);
    QTest::newRow("far beyond 32 bits") << 1e12 << false << qint64(1000000000000);
}

void tst_Conversions::rounding()
{
    QFETCH(double, value);
    QFETCH(bool, fits32);
    QFETCH(qint64, rounded);
    QCOMPARE(RoundToInt64(value), rounded);
    if (fits32)
        QCOMPARE(qint64(RoundToInt32(value)), rounded);
    else
        QVERIFY_THROWS_EXCEPTION(RangeError, RoundToInt32(value));
    // Checked on every row: 1e19 exceeds the largest qint64, about 9.22e18, and NaN has no integer
    // value, so both throw RangeError.
    QVERIFY_THROWS_EXCEPTION(RangeError, RoundToInt64(1e19));
    QVERIFY_THROWS_EXCEPTION(RangeError, RoundToInt32(std::numeric_limits<double>::quiet_NaN()));
}

void tst_Conversions::userLocale()
{
    // A default-constructed QLocale copies the current default locale, which is kept here to be
    // put back at the end.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // With no separator argument, the conversions take the separator of Qt's default locale, so a
    // German default reads and writes a comma.
    QCOMPARE(localeDecimalSeparator(), ',');
    QCOMPARE(StrToFloat("14,7"), 14.7);
    QCOMPARE(FloatToStr(14.7), QByteArray("14,7"));
    QLocale::setDefault(QLocale::c());
    // The separator is looked up on each call: after switching to the C locale, a point reads
    // again.
    QCOMPARE(StrToFloat("14.7"), 14.7);
    QLocale::setDefault(saved);
}

void tst_Conversions::cLibraryLocaleDoesNotCount_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<char>("separator");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");

    // Underflow keeps its sign: -1,5e-400 reads as -0.0, which the slot tells apart from 0.0 by
    // its sign bit.
    QTest::newRow("underflow") << QByteArray("1,5e-400") << ',' << true << 0.0;
    QTest::newRow("negative underflow") << QByteArray("-1,5e-400") << ',' << true << -0.0;
    // A comma, 400 zeros and then 1e10 is 1e-401 times 1e10, i.e. 1e-391, still below the smallest
    // denormal, so it reads as 0.
    QTest::newRow("underflow with many digits before the point")
        << "0," + QByteArray(400, '0') + "1e10" << ',' << true << 0.0;
    QTest::newRow("underflow with a point") << QByteArray("2.5e-999") << '.' << true << 0.0;
    // A 1, 400 zeros and then ,5e-10 is about 1e400 times 1e-10, i.e. 1e390, still beyond double's
    // range, so it fails despite the negative exponent.
    QTest::newRow("overflow with a negative exponent")
        << "1" + QByteArray(400, '0') + ",5e-10" << ',' << false << 0.0;
    // 4,9e-324 must read as the smallest positive denormal rather than be flushed to zero.
    QTest::newRow("smallest denormal") << QByteArray("4,9e-324") << ',' << true << 4.9e-324;
    QTest::newRow("ordinary") << QByteArray("14,7") << ',' << true << 14.7;
}

// The C library reads numbers in the form of its own locale, which Qt sets from the user's:
// under a comma locale it stops at a decimal point. Conversions must not go through it.
void tst_Conversions::cLibraryLocaleDoesNotCount()
{
    QFETCH(QByteArray, text);
    QFETCH(char, separator);
    QFETCH(bool, valid);
    QFETCH(double, value);

    // Copied into a std::string because the pointer that setlocale returns can be overwritten by
    // the next setlocale call.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        // A machine without the locale gets one of its own, built from the locale sources.
        QVERIFY(locales_.isValid());
        // The compiled locale is written under the same name that setlocale is asked for
        // afterwards.
        const QString compiled = locales_.filePath("de_DE.UTF-8");
        if (!QFileInfo::exists(compiled)) {
            QProcess localedef;
            localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", compiled});
            // Waits up to 60 seconds; on a failed exit, the message carries localedef's standard
            // error.
            QVERIFY2(localedef.waitForFinished(60000), "localedef did not finish");
            QVERIFY2(localedef.exitCode() == 0, localedef.readAllStandardError().constData());
        }
        // LOCPATH makes the C library look up locales in the temporary directory, so the retried
        // setlocale finds the compiled one.
        qputenv("LOCPATH", QFile::encodeName(locales_.path()));
        QVERIFY(std::setlocale(LC_ALL, "de_DE.UTF-8"));
    }
    // Set up only once the locale has changed; QCOMPARE and QVERIFY return early on failure, and
    // the guard still puts the saved locale back then.
    const auto restore = qScopeGuard([&] { std::setlocale(LC_ALL, saved.c_str()); });
    // Proves the C library really uses a comma now; otherwise the row would pass without testing
    // anything.
    QCOMPARE(std::localeconv()->decimal_point, ",");

    if (valid) {
        const double read = StrToFloat(text, separator);
        QCOMPARE(read, value);
        // QCOMPARE treats -0.0 and 0.0 as equal, so the sign of an underflowed zero is checked
        // separately.
        QCOMPARE(std::signbit(read), std::signbit(value));
    } else {
        QVERIFY_THROWS_EXCEPTION(ConversionError, StrToFloat(text, separator));
    }
}

QTEST_MAIN(tst_Conversions)
#include "tst_conversions.moc"
