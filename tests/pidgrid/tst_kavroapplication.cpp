/*
 * Checks that an exception thrown from an event handler reaches the handler set on
 * KavroApplication, which writes it to an ErrorLog, and that the event loop keeps running
 * afterwards. Two zero-delay timers are queued in order: the first throws, and the second marks
 * that it ran and ends the loop with a known status.
 */
#include "errorlog.h"
#include "kavroapplication.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace pidgrid;

// The application object under test is the program's own, so this test creates it itself
// instead of letting QTEST_MAIN create a plain QApplication.
class tst_KavroApplication : public QObject
{
    Q_OBJECT
private slots:
    void exceptionInHandlerIsLoggedAndLoopGoesOn();
};

void tst_KavroApplication::exceptionInHandlerIsLoggedAndLoopGoesOn()
{
    // Must be set before the application object is built, so that the test runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "tst_kavroapplication";
    char *argv[] = {name, nullptr};
    KavroApplication application(argc, argv);

    QTemporaryDir dir;
    ErrorLog log(dir.path(), dir.filePath("fallback"));
    application.setExceptionHandler([&log](const QString &message) { log.WriteLog(message); });

    bool later = false;
    QTimer::singleShot(0, &application,
                       [] { throw std::runtime_error("Invalid pointer operation"); });
    // This call is queued after the throwing one, so it runs only if the loop survived the
    // exception; its exit code 5 then becomes the result of exec().
    QTimer::singleShot(0, &application, [&later] {
        later = true;
        QCoreApplication::exit(5);
    });
    QCOMPARE(KavroApplication::exec(), 5);
    QVERIFY(later);

    QFile file(QDir(dir.path()).filePath("kavrogauges_plon_pidgrid.log"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // One entry that ends in a newline splits into the entry and an empty tail, which is the two
    // parts expected here.
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 2);
    // Only the end of the entry is checked; whatever the log writes before the message is left
    // open.
    QVERIFY(lines[0].endsWith(" Invalid pointer operation"));
}

QTEST_APPLESS_MAIN(tst_KavroApplication)
#include "tst_kavroapplication.moc"
