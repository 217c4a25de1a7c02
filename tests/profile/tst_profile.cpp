/*
 * Tests the INI-style settings file. There are two readers behind ProfileValues: ProfileReader
 * opens the file on every read, and ProfileSnapshot reads the chosen sections once when it is
 * made. ProfileWriter builds CRLF text in memory and commit puts it on disk. reading runs every
 * table row through both readers, so they have to agree case by case. The commit tests expect the
 * file to be replaced whole: mode bits and symbolic links survive, a writer with nothing in it
 * removes the file, a failed commit leaves the directory as it was, and a process killed mid-save
 * leaves one complete version. The last tests cover choosing the directory a file lives in and
 * telling an installed copy from a build directory.
 */
#include "atomicfile.h"
#include "filelocation.h"
#include "filesizelimit.h"
#include "profilereader.h"
#include "profilewriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>
#include <stdexcept>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace profile;

namespace {

// QVERIFY and QCOMPARE inside this helper return from the helper only. The failure is still
// recorded, but the calling test carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A missing or unreadable file reads as an empty array, not an error.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden and system entries are listed too, so any file a commit leaves behind shows up when two
// listings are compared.
QStringList listing(const QString &directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                     QDir::NoDotAndDotDot);
}

// The fourteen keys of one PID's section, in the order the grid program writes them.
struct PidSection
{
    QByteArray name;
    qint32 id, xpos, ypos, top, left, width, height;
    double threshold;
    qint32 goodColor, badColor;
    bool checkEnabled;
    qint32 fontColor, fontSize;
    QByteArray fontName;
};

// Keys are written in field order, and writerGolden's expected text follows that order key for
// key.
void writeSection(ProfileWriter &writer, const PidSection &s)
{
    writer.writeInteger(s.name, "ID", s.id);
    writer.writeInteger(s.name, "Xpos", s.xpos);
    writer.writeInteger(s.name, "Ypos", s.ypos);
    writer.writeInteger(s.name, "Top", s.top);
    writer.writeInteger(s.name, "Left", s.left);
    writer.writeInteger(s.name, "Width", s.width);
    writer.writeInteger(s.name, "Height", s.height);
    writer.writeFloat(s.name, "Threshhold", s.threshold);
    writer.writeInteger(s.name, "GoodColor", s.goodColor);
    writer.writeInteger(s.name, "BadColor", s.badColor);
    writer.writeBool(s.name, "CEnabled", s.checkEnabled);
    writer.writeInteger(s.name, "FontColor", s.fontColor);
    writer.writeInteger(s.name, "FontSize", s.fontSize);
    writer.writeString(s.name, "FontName", s.fontName);
}

// Sets the default locale for one test and puts the old one back.
class LocaleScope
{
public:
    explicit LocaleScope(const QLocale &locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_saved); }

private:
    // Default-constructed, so it copies the default locale in force before the constructor body
    // changes it, because members are initialised first.
    QLocale m_saved;
};

// German writes decimals with a comma and the C locale with a point. Any separator other than ','
// picks the C locale.
QLocale localeWithSeparator(char separator)
{
    return separator == ',' ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c();
}

} // namespace

class tst_Profile : public QObject
{
    Q_OBJECT
private slots:
    void reading_data();
    void reading();
    void sections();
    void everyReadConsultsTheFile();
    void snapshotReadsOnce();
    void writerGolden();
    void writerRefusesWhatCannotReadBack();
    void commitReplacesAndRemoves();
    void failedCommitKeepsOldFile_data();
    void failedCommitKeepsOldFile();
    void killedWhileCommitting();
    void location_data();
    void location();
    void installedCopy();
};

// Chooses which ProfileValues read method a reading row calls.
enum class Read { String, Integer, Float, Bool };
// Needed so Read can be a QTest column and be fetched with QFETCH.
Q_DECLARE_METATYPE(Read)

void tst_Profile::reading_data()
{
    QTest::addColumn<QByteArray>("contents"); // a null array: no file at all
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<Read>("read");
    // The decimal separator of the locale set while the row runs.
    QTest::addColumn<char>("separator");
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<QVariant>("expected");

    const QByteArray rpm = "[%RPM%]\r\nID=12\r\nXpos=2\r\nYpos=7\r\n";
    // separator defaults to '.', so only the float rows that need a comma pass one.
    const auto row = [](const char *name, const QByteArray &contents, const QByteArray &section,
                        const QByteArray &key, Read read, const QVariant &defaultValue,
                        const QVariant &expected, char separator = '.') {
        QTest::newRow(name) << contents << section << key << read << separator << defaultValue
                            << expected;
    };
    // -1 and "default" differ from every value the rows expect to find, so a failed lookup cannot
    // pass unnoticed.
    const QVariant noInt(-1);
    const QVariant noText(QByteArray("default"));

    // Names
    row("exact names", rpm, "%RPM%", "Xpos", Read::Integer, noInt, 2);
    row("key case ignored", rpm, "%RPM%", "XPOS", Read::Integer, noInt, 2);
    row("section case ignored", "[%rpm%]\r\nXpos=2\r\n", "%RPM%", "Xpos", Read::Integer, noInt, 2);
    row("blanks around names", "  [ %RPM% ]  \r\n\t Xpos \t= 2\r\n", "%RPM%", "Xpos", Read::Integer,
        noInt, 2);
    row("requested names trimmed", rpm, " %RPM% ", " Xpos ", Read::Integer, noInt, 2);
    // Blanks around a requested name are trimmed (row above), but a line break is not, so the name
    // matches nothing and the default -1 comes back.
    row("line break around a requested name kept", rpm, "%RPM%\n", "Xpos", Read::Integer, noInt,
        -1);
    // The section name runs to the last ']' on the line, so "[a]b]" names "a]b".
    row("section name up to the last bracket", "[a]b]\r\nX=1\r\n", "a]b", "X", Read::Integer, noInt,
        1);
    row("LF line ends", "[%RPM%]\nXpos=2\nYpos=7\n", "%RPM%", "Ypos", Read::Integer, noInt, 7);
    row("no line end after the last line", "[%RPM%]\r\nYpos=7", "%RPM%", "Ypos", Read::Integer,
        noInt, 7);
    row("key in another section", "[A]\r\nX=1\r\n[B]\r\nY=2\r\n", "B", "X", Read::Integer, noInt,
        -1);
    row("key before any section", "X=1\r\n[A]\r\nY=2\r\n", "A", "X", Read::Integer, noInt, -1);
    row("comment line", "[A]\r\n;X=1\r\n", "A", "X", Read::Integer, noInt, -1);
    row("line without '=' skipped", "[A]\r\nX\r\nX=4\r\n", "A", "X", Read::Integer, noInt, 4);
    // Keys compare without case, so "x" repeats "X", and the first value, 1, wins.
    row("first key wins", "[A]\r\nX=1\r\nx=2\r\n", "A", "X", Read::Integer, noInt, 1);
    row("first section wins", "[A]\r\nX=1\r\n[B]\r\nX=3\r\n[a]\r\nX=2\r\n", "A", "X", Read::Integer,
        noInt, 1);
    // Only the first section named A, ignoring case, is searched. The later "[a]" that holds X is
    // never looked at.
    row("later section of the same name not consulted", "[A]\r\nY=1\r\n[a]\r\nX=2\r\n", "A", "X",
        Read::Integer, noInt, -1);
    row("missing key", rpm, "%RPM%", "Top", Read::Integer, noInt, -1);
    row("missing section", rpm, "%MAP%", "Xpos", Read::Integer, noInt, -1);
    // A null array means the row writes no file at all, unlike the empty file in the next row.
    row("missing file", QByteArray(), "%RPM%", "Xpos", Read::Integer, noInt, -1);
    row("empty file", "", "%RPM%", "Xpos", Read::Integer, noInt, -1);

    // Strings
    row("string", "[A]\r\nFontName=Arial\r\n", "A", "FontName", Read::String, noText,
        QByteArray("Arial"));
    // Blanks around the value are trimmed, and those inside it are kept.
    row("blanks inside kept", "[A]\r\nFontName=  Courier New \r\n", "A", "FontName", Read::String,
        noText, QByteArray("Courier New"));
    // The quotes are removed after trimming, so blanks inside them survive.
    row("double quotes removed", "[A]\r\nF=\" Courier New \"\r\n", "A", "F", Read::String, noText,
        QByteArray(" Courier New "));
    row("single quotes removed", "[A]\r\nF='x'\r\n", "A", "F", Read::String, noText,
        QByteArray("x"));
    // Only the outer pair is removed: ""x"" reads as "x" with its quotes.
    row("one pair only", "[A]\r\nF=\"\"x\"\"\r\n", "A", "F", Read::String, noText,
        QByteArray("\"x\""));
    row("unmatched quotes kept", "[A]\r\nF=\"x'\r\n", "A", "F", Read::String, noText,
        QByteArray("\"x'"));
    row("lone quote kept", "[A]\r\nF=\"\r\n", "A", "F", Read::String, noText, QByteArray("\""));
    // An empty value returns an empty array, not the default.
    row("empty value is not missing", "[A]\r\nF=\r\n", "A", "F", Read::String, noText,
        QByteArray(""));
    row("8-bit bytes", "[A]\r\nF=Caf\xe9\r\n", "A", "F", Read::String, noText,
        QByteArray("Caf\xe9"));
    row("value holds '=' and ';'", "[A]\r\nF=a=b;c\r\n", "A", "F", Read::String, noText,
        QByteArray("a=b;c"));
    row("missing string", "[A]\r\n", "A", "F", Read::String, noText, noText);

    // Integers
    row("negative", "[A]\r\nX=-5\r\n", "A", "X", Read::Integer, noInt, -5);
    // Hex is accepted with a 0x or 0X prefix, and with '$' (next rows): $10 reads as 16.
    row("hex 0x", "[A]\r\nX=0x1F\r\n", "A", "X", Read::Integer, noInt, 31);
    row("hex 0X", "[A]\r\nX=0Xff\r\n", "A", "X", Read::Integer, noInt, 255);
    row("hex colour", "[A]\r\nX=0xFFFFFF\r\n", "A", "X", Read::Integer, noInt, 16777215);
    row("hex dollar", "[A]\r\nX=$10\r\n", "A", "X", Read::Integer, noInt, 16);
    // Unreadable integers use the default -3 and expect it back, so the reader must give up rather
    // than return a partial number.
    row("0x alone unreadable", "[A]\r\nX=0x\r\n", "A", "X", Read::Integer, QVariant(-3), -3);
    row("bad hex digit", "[A]\r\nX=0xG\r\n", "A", "X", Read::Integer, QVariant(-3), -3);
    row("garbage", "[A]\r\nX=abc\r\n", "A", "X", Read::Integer, QVariant(-3), -3);
    row("trailing garbage", "[A]\r\nX=12abc\r\n", "A", "X", Read::Integer, QVariant(-3), -3);
    row("decimal point", "[A]\r\nX=1.5\r\n", "A", "X", Read::Integer, QVariant(-3), -3);
    row("empty integer", "[A]\r\nX=\r\n", "A", "X", Read::Integer, QVariant(-3), -3);
    // 2147483648 is one past the largest 32-bit int, so it is refused rather than wrapped.
    row("beyond 32 bits", "[A]\r\nX=2147483648\r\n", "A", "X", Read::Integer, QVariant(-3), -3);
    // Quotes are stripped before the digits are parsed.
    row("quoted integer", "[A]\r\nX=\"5\"\r\n", "A", "X", Read::Integer, noInt, 5);

    // Floats
    row("float", "[A]\r\nT=12.5\r\n", "A", "T", Read::Float, QVariant(-1.0), 12.5);
    row("float integer", "[A]\r\nT=50\r\n", "A", "T", Read::Float, QVariant(-1.0), 50.0);
    row("float exponent", "[A]\r\nT=1E-6\r\n", "A", "T", Read::Float, QVariant(-1.0), 1e-6);
    // Floats follow only the locale's decimal separator. 12,5 reads as 12.5 under a comma locale,
    // and each row that uses the other separator falls back to the default.
    row("float comma", "[A]\r\nT=12,5\r\n", "A", "T", Read::Float, QVariant(-1.0), 12.5, ',');
    row("float point under comma", "[A]\r\nT=12.5\r\n", "A", "T", Read::Float, QVariant(-1.0), -1.0,
        ',');
    row("float comma under point", "[A]\r\nT=12,5\r\n", "A", "T", Read::Float, QVariant(-1.0),
        -1.0);
    row("float empty", "[A]\r\nT=\r\n", "A", "T", Read::Float, QVariant(-1.0), -1.0);
    row("float garbage", "[A]\r\nT=high\r\n", "A", "T", Read::Float, QVariant(-1.0), -1.0);
    row("float missing", "[A]\r\n", "A", "T", Read::Float, QVariant(-1.0), -1.0);

    // Booleans
    row("bool 1", "[A]\r\nC=1\r\n", "A", "C", Read::Bool, QVariant(false), true);
    row("bool 0", "[A]\r\nC=0\r\n", "A", "C", Read::Bool, QVariant(true), false);
    // Booleans are read as integers: non-zero is true and zero is false, including 0x0. Text that
    // is not an integer, like "yes", gives the default.
    row("bool any non-zero", "[A]\r\nC=-2\r\n", "A", "C", Read::Bool, QVariant(false), true);
    row("bool hex zero", "[A]\r\nC=0x0\r\n", "A", "C", Read::Bool, QVariant(true), false);
    row("bool garbage", "[A]\r\nC=yes\r\n", "A", "C", Read::Bool, QVariant(true), true);
    row("bool missing", "[A]\r\n", "A", "C", Read::Bool, QVariant(true), true);
}

void tst_Profile::reading()
{
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(Read, read);
    QFETCH(char, separator);
    QFETCH(QVariant, defaultValue);
    QFETCH(QVariant, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    if (!contents.isNull())
        writeFile(path, contents);
    // The locale is set before either reader is made and lasts to the end of the function.
    const LocaleScope locale(localeWithSeparator(separator));
    // The snapshot of the section reads every value as the reader that consults the file.
    const ProfileReader reader(path);
    const ProfileSnapshot snapshot(path, {section});
    // Both objects go through the ProfileValues interface, so the same switch checks each of them.
    for (const ProfileValues *values : {static_cast<const ProfileValues *>(&reader),
                                        static_cast<const ProfileValues *>(&snapshot)}) {
        switch (read) {
        case Read::String:
            QCOMPARE(values->readString(section, key, defaultValue.toByteArray()),
                     expected.toByteArray());
            break;
        case Read::Integer:
            QCOMPARE(values->readInteger(section, key, defaultValue.toInt()), expected.toInt());
            break;
        case Read::Float:
            QCOMPARE(values->readFloat(section, key, defaultValue.toDouble()), expected.toDouble());
            break;
        case Read::Bool:
            QCOMPARE(values->readBool(section, key, defaultValue.toBool()), expected.toBool());
            break;
        }
    }
}

void tst_Profile::sections()
{
    // The text has a key before any section, a filled section, an empty one, a commented one and
    // one with no closing bracket.
    const QByteArray contents = "X=1\r\n[%RPM%]\r\nXpos=2\r\n[Empty]\r\n;[Comment]\r\n[Open\r\n";
    QVERIFY(hasSection(contents, "%rpm%"));
    QVERIFY(hasSection(contents, "Empty"));
    QVERIFY(!hasSection(contents, "Comment"));
    // A line with no closing ']' is not a section.
    QVERIFY(!hasSection(contents, "Open"));
    QVERIFY(!hasSection(contents, "X"));
    // A file that does not exist has no sections and raises no error.
    QVERIFY(!ProfileReader(QStringLiteral("/nonexistent/settings.ini")).sectionExists("%RPM%"));
}

// The reader is made before the file exists, then sees each rewrite and the removal, so it keeps
// nothing between reads.
void tst_Profile::everyReadConsultsTheFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    const ProfileReader reader(path);
    QCOMPARE(reader.readInteger("A", "X", -1), -1);
    writeFile(path, "[A]\r\nX=1\r\n");
    QCOMPARE(reader.readInteger("A", "X", -1), 1);
    QVERIFY(reader.sectionExists("A"));
    writeFile(path, "[A]\r\nX=2\r\n");
    QCOMPARE(reader.readInteger("A", "X", -1), 2);
    QVERIFY(QFile::remove(path));
    QCOMPARE(reader.readInteger("A", "X", -1), -1);
    QVERIFY(!reader.sectionExists("A"));
}

// A snapshot reads its file when it is made, and keeps only the sections it was asked for.
void tst_Profile::snapshotReadsOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    writeFile(path, "[%RPM%]\r\nXpos=2\r\nxpos=3\r\n[%MPH%]\r\nXpos=4\r\n[%rpm%]\r\nYpos=5\r\n");
    // " %ect% " is trimmed to "%ect%", which the file does not hold.
    const ProfileSnapshot snapshot(path, {"%RPM%", " %ect% "});
    // The file changes after the snapshot is made. The snapshot still answers from what it read:
    // Xpos is 2, not 9.
    writeFile(path, "[%RPM%]\r\nXpos=9\r\n");

    // Section and key match without case. The first spelling, Xpos=2, beats xpos=3.
    QCOMPARE(snapshot.readInteger("%rpm%", "XPOS", -1), 2);
    // Only the first section of a name counts.
    QCOMPARE(snapshot.readInteger("%RPM%", "Ypos", -1), -1);
    // A section not asked for reads as missing, whatever the file holds.
    QCOMPARE(snapshot.readInteger("%MPH%", "Xpos", -1), -1);
    QCOMPARE(snapshot.readInteger("%ECT%", "Xpos", -1), -1);
    // A snapshot of a missing file returns defaults.
    QCOMPARE(
        ProfileSnapshot(dir.filePath("missing.ini"), {"%RPM%"}).readInteger("%RPM%", "Xpos", -1),
        -1);
}

void tst_Profile::writerGolden()
{
    // The C locale makes the thresholds below use a decimal point.
    const LocaleScope locale(QLocale::c());
    ProfileWriter writer;
    QVERIFY(writer.isEmpty());
    writeSection(writer,
                 {"%RPM%", 12, 0, 1, 100, 200, 180, 90, 50.0, 16777215, 255, true, 0, 15, "Arial"});
    writeSection(writer, {"%MAP%", 7, 2, 20, -1, -1, -1, -1, 12.5, 65280, 255, false, 16711680, 24,
                          "Courier New"});
    writeSection(writer, {"%IAT%", 9, 4, 3, 5, 6, 7, 8, 1e-6, 0, 0, false, 0, 9, "Caf\xe9"});
    // Written again: the line keeps its place and its first spelling.
    writer.writeInteger("%rpm%", "XPOS", 4);
    writer.writeFloat("%MAP%", "Threshhold", -0.25);
    QVERIFY(!writer.isEmpty());

    // Sections keep the order of their first write, and lines end in CRLF. Floats come out in
    // short form (50.0 as "50", 1e-6 as "1E-6"), booleans as 1 or 0, and the 8-bit byte passes
    // through unchanged.
    const QByteArray golden = "[%RPM%]\r\n"
                              "ID=12\r\n"
                              "Xpos=4\r\n"
                              "Ypos=1\r\n"
                              "Top=100\r\n"
                              "Left=200\r\n"
                              "Width=180\r\n"
                              "Height=90\r\n"
                              "Threshhold=50\r\n"
                              "GoodColor=16777215\r\n"
                              "BadColor=255\r\n"
                              "CEnabled=1\r\n"
                              "FontColor=0\r\n"
                              "FontSize=15\r\n"
                              "FontName=Arial\r\n"
                              "[%MAP%]\r\n"
                              "ID=7\r\n"
                              "Xpos=2\r\n"
                              "Ypos=20\r\n"
                              "Top=-1\r\n"
                              "Left=-1\r\n"
                              "Width=-1\r\n"
                              "Height=-1\r\n"
                              "Threshhold=-0.25\r\n"
                              "GoodColor=65280\r\n"
                              "BadColor=255\r\n"
                              "CEnabled=0\r\n"
                              "FontColor=16711680\r\n"
                              "FontSize=24\r\n"
                              "FontName=Courier New\r\n"
                              "[%IAT%]\r\n"
                              "ID=9\r\n"
                              "Xpos=4\r\n"
                              "Ypos=3\r\n"
                              "Top=5\r\n"
                              "Left=6\r\n"
                              "Width=7\r\n"
                              "Height=8\r\n"
                              "Threshhold=1E-6\r\n"
                              "GoodColor=0\r\n"
                              "BadColor=0\r\n"
                              "CEnabled=0\r\n"
                              "FontColor=0\r\n"
                              "FontSize=9\r\n"
                              "FontName=Caf\xe9\r\n";
    QCOMPARE(writer.contents(), golden);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    // The file holds exactly the writer's contents, byte for byte.
    writer.commit(path);
    QCOMPARE(fileBytes(path), golden);

    const ProfileReader reader(path);
    QCOMPARE(reader.readInteger("%RPM%", "XPOS", -1), 4);
    QCOMPARE(reader.readInteger("%RPM%", "ID", -1), 12);
    QCOMPARE(reader.readFloat("%RPM%", "Threshhold", -1.0), 50.0);
    QCOMPARE(reader.readFloat("%MAP%", "Threshhold", -1.0), -0.25);
    QCOMPARE(reader.readFloat("%IAT%", "Threshhold", -1.0), 1e-6);
    QCOMPARE(reader.readInteger("%MAP%", "FontColor", 0), 16711680);
    QCOMPARE(reader.readBool("%RPM%", "CEnabled", false), true);
    QCOMPARE(reader.readBool("%MAP%", "CEnabled", true), false);
    QCOMPARE(reader.readString("%MAP%", "FontName", "Arial"), QByteArray("Courier New"));
    QCOMPARE(reader.readString("%IAT%", "FontName", "Arial"), QByteArray("Caf\xe9"));

    // The threshold follows the user's decimal separator both ways.
    const LocaleScope comma(QLocale(QLocale::German, QLocale::Germany));
    ProfileWriter local;
    local.writeFloat("%MAP%", "Threshhold", 12.5);
    QCOMPARE(local.contents(), QByteArray("[%MAP%]\r\nThreshhold=12,5\r\n"));
    // This commit replaces the whole file, so only the %MAP% section is left to read.
    local.commit(path);
    QCOMPARE(reader.readFloat("%MAP%", "Threshhold", -1.0), 12.5);
}

void tst_Profile::writerRefusesWhatCannotReadBack()
{
    ProfileWriter writer;
    writer.writeString("A", "K", "v");
    const QByteArray before = writer.contents();
    // Each refused name or value would read back differently or break the file: a line break in a
    // section, CR in a key, '=' in a key, a key that starts with ';' after blanks, a key that
    // looks like a section line, and a value with a line break.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, writer.writeString("A\nB", "K", "v"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, writer.writeString("B", "K\r", "v"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, writer.writeString("B", "K=L", "v"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, writer.writeString("B", " ;K", "v"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, writer.writeString("B", "[K]", "v"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, writer.writeString("A", "K", "v\r\n[B]"));
    // A refused write leaves the contents as they were.
    QCOMPARE(writer.contents(), before);

    // What only looks odd still reads back as written.
    writer.writeString("[x]", "K;", "a=b ;c");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    writer.commit(path);
    QCOMPARE(ProfileReader(path).readString("[x]", "K;", ""), QByteArray("a=b ;c"));
}

void tst_Profile::commitReplacesAndRemoves()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    writeFile(path, "[Old]\r\nX=1\r\n");
    // The mode is set before the commit so the next checks can show that the new file keeps it.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);

    ProfileWriter writer;
    writer.writeInteger("%RPM%", "ID", 3);
    writer.commit(path);
    QCOMPARE(fileBytes(path), QByteArray("[%RPM%]\r\nID=3\r\n"));
    // Only the target is left, with no temporary file beside it.
    QCOMPARE(listing(dir.path()), QStringList{QStringLiteral("settings.ini")});
    struct stat info;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));

    // Nothing written leaves no file, as when no PID has a cell; twice is no error.
    ProfileWriter().commit(path);
    QVERIFY(!QFile::exists(path));
    ProfileWriter().commit(path);
    QVERIFY(listing(dir.path()).isEmpty());

    // A relative path lands in the current directory.
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    writer.commit(QStringLiteral("relative.ini"));
    // The working directory is restored before any check, because a failing check returns early
    // and would leave it changed for the slots that follow.
    QVERIFY(QDir::setCurrent(saved));
    QCOMPARE(fileBytes(dir.filePath(QStringLiteral("relative.ini"))), writer.contents());

    // A symbolic link stays; the file it points to is replaced.
    const QString link = dir.filePath(QStringLiteral("link.ini"));
    // The link target is a relative name, resolved against the link's own directory.
    QVERIFY(QFile::link(QStringLiteral("relative.ini"), link));
    ProfileWriter other;
    other.writeInteger("%MPH%", "ID", 4);
    other.commit(link);
    // The link still points at relative.ini, and symLinkTarget reports it as an absolute path.
    QCOMPARE(QFileInfo(link).symLinkTarget(), dir.filePath(QStringLiteral("relative.ini")));
    QCOMPARE(fileBytes(dir.filePath(QStringLiteral("relative.ini"))), other.contents());

    // Nothing written through the link removes the file it points to, not the link, and the
    // next save puts the file back there.
    ProfileWriter().commit(link);
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("relative.ini"))));
    // Committing nothing when the target is already gone raises no error.
    ProfileWriter().commit(link);
    writer.commit(link);
    QCOMPARE(QFileInfo(link).symLinkTarget(), dir.filePath(QStringLiteral("relative.ini")));
    QCOMPARE(fileBytes(dir.filePath(QStringLiteral("relative.ini"))), writer.contents());
}

void tst_Profile::failedCommitKeepsOldFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("write fails (file size limit)") << QStringLiteral("size limit");
    QTest::newRow("rename fails (target is a directory)") << QStringLiteral("directory target");
    QTest::newRow("parent is a file") << QStringLiteral("parent is a file");
    QTest::newRow("directory cannot be written") << QStringLiteral("unwritable directory");
}

void tst_Profile::failedCommitKeepsOldFile()
{
    QFETCH(QString, fault);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(QStringLiteral("settings.ini"));
    const QByteArray old = "[Old]\r\nX=1\r\n";

    ProfileWriter writer;
    // 200 sections make the contents larger than 2048 bytes, well past the 1024-byte limit of the
    // size-limit row.
    for (int i = 0; i < 200; ++i)
        writer.writeInteger("Section" + QByteArray::number(i), "Key", i);
    QVERIFY(writer.contents().size() > 2048);

    // Emplaced only for the size-limit row, and destroyed by reset right after the commit attempt.
    std::optional<FileSizeLimit> limit;
    if (fault == QLatin1String("size limit")) {
        writeFile(path, old);
        limit.emplace(1024);
    } else if (fault == QLatin1String("directory target")) {
        // settings.ini is a directory with an entry inside it, so it cannot be replaced by a file.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("settings.ini/inside")));
    } else if (fault == QLatin1String("parent is a file")) {
        writeFile(dir.filePath(QStringLiteral("file")), old);
        path = dir.filePath(QStringLiteral("file/settings.ini"));
    } else {
        // Not even root may create files in /proc, and permission bits do not say so.
        path = QStringLiteral("/proc/kavro-settings.ini");
    }
    // Both are recorded before the commit, so the checks below can show that the failed commit
    // added, removed and changed nothing.
    const QStringList before = listing(dir.path());
    const QByteArray oldBytes = fileBytes(dir.filePath(QStringLiteral("settings.ini")));

    bool thrown = false;
    QByteArray message;
    try {
        // Only FileError is caught. Any other exception leaves the test unhandled.
        writer.commit(path);
    } catch (const FileError &error) {
        thrown = true;
        message = error.what();
    }
    limit.reset();

    QVERIFY(thrown);
    // The error message has to name the path, compared as the bytes encodeName gives.
    QVERIFY2(message.contains(QFile::encodeName(path)), message.constData());
    QCOMPARE(listing(dir.path()), before);
    QCOMPARE(fileBytes(dir.filePath(QStringLiteral("settings.ini"))), oldBytes);
}

void tst_Profile::killedWhileCommitting()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.ini"));

    ProfileWriter small;
    writeSection(small, {"%RPM%", 1, 0, 1, 0, 0, 100, 50, 1.5, 0, 255, true, 0, 15, "Arial"});
    ProfileWriter large;
    for (int i = 0; i < 80; ++i)
        writeSection(large, {"%PID" + QByteArray::number(i) + "%", i, 2 * (i % 3), i % 20 + 1, i, i,
                             100, 50, i / 3.0, 65280, 255, i % 2 == 0, 0, 15, "Arial"});
    // The file starts as one known version before any process is killed.
    small.commit(path);

    // Each round kills the child at a random point of its save loop, 1 to 40 ms after fork.
    for (int round = 0; round < 15; ++round) {
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The child loops until it is killed and never returns into the test. If a commit throws,
        // _exit(1) ends it without running Qt's or the test's teardown.
        if (child == 0) {
            try {
                for (;;) {
                    large.commit(path);
                    small.commit(path);
                }
            } catch (...) {
                ::_exit(1);
            }
        }
        ::usleep(QRandomGenerator::global()->bounded(1000u, 40000u));
        ::kill(child, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // A child that exits by itself has not been signalled, which means one of its commits
        // threw.
        QVERIFY2(WIFSIGNALED(status), "the saving loop stopped by itself");
        const QByteArray now = fileBytes(path);
        // Whenever the child is killed, the file has to be one whole version, never a mix or a
        // part.
        QVERIFY2(now == small.contents() || now == large.contents(),
                 qPrintable(QStringLiteral("round %1: a file of %2 bytes that is neither version")
                                .arg(round)
                                .arg(now.size())));
    }
}

void tst_Profile::location_data()
{
    QTest::addColumn<QString>("preferred");
    QTest::addColumn<bool>("usesPreferred");
    QTest::newRow("writable directory") << QStringLiteral("writable") << true;
    QTest::newRow("a file, not a directory") << QStringLiteral("file") << false;
    QTest::newRow("missing directory") << QStringLiteral("missing") << false;
    QTest::newRow("pseudo file system") << QStringLiteral("/proc") << false;
    // This row runs only for a non-root user, because root can write a directory whatever its
    // permission bits say.
    if (::geteuid() != 0)
        QTest::newRow("read-only directory") << QStringLiteral("read-only") << false;
}

void tst_Profile::location()
{
    QFETCH(QString, preferred);
    QFETCH(bool, usesPreferred);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir base(dir.path());
    QVERIFY(base.mkdir(QStringLiteral("writable")));
    QVERIFY(base.mkdir(QStringLiteral("read-only")));
    QVERIFY(QFile::setPermissions(base.filePath(QStringLiteral("read-only")),
                                  QFile::ReadOwner | QFile::ExeOwner));
    writeFile(base.filePath(QStringLiteral("file")), "x");
    // Relative names are placed under the temporary directory. "/proc" stays absolute.
    if (!preferred.startsWith(u'/'))
        preferred = base.filePath(preferred);
    const QString fallback = base.filePath(QStringLiteral("config/kavro"));

    const QString chosen = chooseDirectory(preferred, fallback);
    // Write permission is given back straight after the call, before any check can return early.
    QVERIFY(QFile::setPermissions(base.filePath(QStringLiteral("read-only")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(chosen, usesPreferred ? preferred : fallback);
    QCOMPARE(QFileInfo(fallback).isDir(), !usesPreferred);
    if (QFileInfo(preferred).isDir())
        QVERIFY(listing(preferred).filter(QStringLiteral("probe")).isEmpty());

    // The same rule for a program's own file: beside the executable, which can be written where
    // the test was built, or else in the user's standard location.
    QStandardPaths::setTestModeEnabled(true);
    // Test mode points the standard locations at test directories, so the user's real
    // configuration is not touched.
    const QString programDir = QCoreApplication::applicationDirPath();
    const QString expectedDir =
        isWritableDirectory(programDir)
            ? programDir
            : QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QCOMPARE(programFilePath(QStringLiteral("x.ini"), QStandardPaths::AppConfigLocation),
             QDir(expectedDir).filePath(QStringLiteral("x.ini")));
}

// An installed copy is told by the file its installation puts at InstalledMarker, relative to the
// programs; a build directory has none.
void tst_Profile::installedCopy()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString bin = dir.filePath(QStringLiteral("usr/bin"));
    QVERIFY(QDir().mkpath(bin));
    const QString marker = QDir(bin).filePath(QString::fromUtf8(InstalledMarker));
    // A directory in the marker's place does not count. The marker has to be a file.
    QVERIFY(QDir().mkpath(marker));
    QVERIFY2(!isInstalledCopy(bin), "a directory in the marker's place");
    QVERIFY(QDir().rmdir(marker));
    writeFile(marker, "<component/>");
    // The same path counts once a file sits at the marker.
    QVERIFY(isInstalledCopy(bin));
    QVERIFY(!isInstalledCopy(dir.path()));

    // The test binary runs from a build directory, and for it programDirectory is the executable's
    // own directory.
    QVERIFY(!isInstalledCopy(QCoreApplication::applicationDirPath()));
    QCOMPARE(programDirectory(), QCoreApplication::applicationDirPath());
}

QTEST_MAIN(tst_Profile)
#include "tst_profile.moc"
