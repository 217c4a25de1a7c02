/*
 * Checks that ErrorLog formats a line as day.month.year and hours and minutes, writes and appends
 * beside the program, and moves to the second directory when the first cannot hold a file. It also
 * checks that an empty path comes back when neither directory is usable, and that a disk taking no
 * more bytes leaves neither an empty log nor a changed one. Each test builds its directories under
 * QTemporaryDir, so nothing outlives the test.
 */
#include "errorlog.h"
#include "filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using pidgrid::ErrorLog;

namespace {

// Reads the whole file and splits it on newlines, skipping empty parts, so the final newline adds
// no line; a file that cannot be opened gives an empty list, which then fails the size checks.
QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class tst_ErrorLog : public QObject
{
    Q_OBJECT
private slots:
    void lineFormat();
    void appendsBesideProgram();
    void fallsBackWhenProgramDirectoryIsUnusable();
    void neitherDirectory();
    void fullDiskLeavesNoEmptyLog_data();
    void fullDiskLeavesNoEmptyLog();
};

void tst_ErrorLog::lineFormat()
{
    const QDateTime when(QDate(2024, 3, 7), QTime(9, 5, 59));
    const QString line = ErrorLog::formatLine(when, "Access violation");
    // Day and month are zero-padded, so 7 March gives "07.03.2024". Any non-digit may separate
    // hours from minutes, and the anchored end proves the 59 seconds are left out.
    QVERIFY2(QRegularExpression(R"(^07\.03\.2024 09\D05 Access violation$)").match(line).hasMatch(),
             qPrintable(line));
}

void tst_ErrorLog::appendsBesideProgram()
{
    QTemporaryDir program;
    QTemporaryDir fallback;
    ErrorLog log(program.path(), fallback.path());
    const QDateTime when(QDate(2024, 12, 31), QTime(23, 59));
    // WriteLog returns the path it wrote to, which lets each test see which directory was used.
    const QString path = log.WriteLog("first", when);
    QCOMPARE(path, QDir(program.path()).filePath("kavrogauges_plon_pidgrid.log"));
    log.WriteLog("second", when);

    // Two lines after two calls show that the second call appends rather than overwrites.
    const QStringList lines = linesOf(path);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith("31.12.2024 23"));
    QVERIFY(lines[0].endsWith(" first"));
    QVERIFY(lines[1].endsWith(" second"));
    // While the program's directory works, the fallback is never touched.
    QVERIFY(!QFile::exists(QDir(fallback.path()).filePath("kavrogauges_plon_pidgrid.log")));
}

void tst_ErrorLog::fallsBackWhenProgramDirectoryIsUnusable()
{
    QTemporaryDir root;
    // A file where the program's directory should be: nothing can be created in it.
    const QString program = root.filePath("program");
    QFile blocker(program);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // This path does not exist yet; a log arriving there shows that ErrorLog creates the
    // directories it needs.
    const QString fallback = root.filePath("data/KavroGauges_Plon_Pidgrid");

    ErrorLog log(program, fallback);
    const QString path = log.WriteLog("lost nothing");
    QCOMPARE(path, QDir(fallback).filePath("kavrogauges_plon_pidgrid.log"));
    const QStringList lines = linesOf(path);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].endsWith(" lost nothing"));
}

void tst_ErrorLog::neitherDirectory()
{
    QTemporaryDir root;
    const QString blocked = root.filePath("file");
    QFile blocker(blocked);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The fallback lies below a plain file, so it cannot be created either.
    ErrorLog log(blocked, blocked + "/below");
    QVERIFY(log.WriteLog("nowhere").isEmpty());
}

void tst_ErrorLog::fullDiskLeavesNoEmptyLog_data()
{
    QTest::addColumn<QByteArray>("earlier");
    QTest::newRow("no log yet") << QByteArray();
    // These 25 bytes become the size limit, so the earlier log still fits but not one byte more
    // can be added.
    QTest::newRow("a log with lines") << QByteArray("01.01.2024 10:00 earlier\n");
}

// A disk that takes no more bytes: the line goes to standard error, an earlier log stays as it
// was, and no empty log is left for the user to wonder at.
void tst_ErrorLog::fullDiskLeavesNoEmptyLog()
{
    QFETCH(QByteArray, earlier);
    QTemporaryDir program;
    QTemporaryDir fallback;
    const QString name = QString::fromLatin1(ErrorLog::FileName);
    if (!earlier.isEmpty()) {
        QFile file(QDir(program.path()).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    ErrorLog log(program.path(), fallback.path());
    QString written;
    {
        // The limit object's lifetime ends at the closing brace, before any check runs.
        const FileSizeLimit full(rlim_t(earlier.size()));
        written = log.WriteLog("disk full");
    }
    QVERIFY(written.isEmpty());
    // A failed write beside the program is not retried in the fallback.
    QCOMPARE(QDir(fallback.path()).entryList(QDir::Files), QStringList());
    if (earlier.isEmpty()) {
        QCOMPARE(QDir(program.path()).entryList(QDir::Files), QStringList());
    } else {
        QFile file(QDir(program.path()).filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), earlier);
    }
}

QTEST_MAIN(tst_ErrorLog)
#include "tst_errorlog.moc"
