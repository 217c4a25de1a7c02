/*
 * Tests how the PID grid form saves and restores its layout file, using a FormFixture whose fake
 * dialogs play back scripted answers and record every box they show. The cases cover a save that
 * fails and what the user then chooses, deleting the file followed by a watchdog end and a close,
 * a round trip of real window settings, stored frames read before the main window has its frame,
 * and a helper process killed while saving. Each test works in its own temporary directory. Most
 * start with an INIT packet, because the form has windows to lay out only after one.
 */
#include "../pidgridcore/layoutfiletest.h"
#include "Unit2.h"
#include "atomicfile.h"
#include "errorlog.h"
#include "fakes.h"
#include "formfixture.h"
#include "pidwindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

using namespace pidgrid;

class tst_LayoutSettings : public QObject
{
    Q_OBJECT

private slots:
    void failedSaveAsksTheUser_data();
    void failedSaveAsksTheUser();
    void deleteThenWatchdogThenClose();
    void realWindowsRoundTrip();
    void storedFrameOutlastsLateMainFrame();
    void killedWhileSavingLeavesWholeFile();
};

// A layout file that cannot be written (here its directory is missing) is told in a box with
// the reason; the user tries again, cancels, or, while the program closes, closes without it.
// A SAVE packet is answered as any SAVE, and the closing main window goes only when the layout
// was saved or given up.
void tst_LayoutSettings::failedSaveAsksTheUser_data()
{
    QTest::addColumn<bool>("closing");
    QTest::addColumn<QList<FailedSaveChoice>>("answers");
    // clearedInBox means the missing folder is created while the failed-save box is up, so the
    // next TryAgain succeeds. closes is the expected result of close(), and saved says whether the
    // file exists at the end.
    QTest::addColumn<bool>("clearedInBox");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("saved");

    using enum FailedSaveChoice;
    using Answers = QList<FailedSaveChoice>;
    QTest::newRow("SAVE, cancel") << false << Answers{Cancel} << false << false << false;
    QTest::newRow("SAVE, try again once the way is clear")
        << false << Answers{TryAgain} << true << false << true;
    // The folder is never created in this row, so each TryAgain fails again and opens a new box:
    // three answers give three failed saves.
    QTest::newRow("SAVE, try again in vain, then cancel")
        << false << Answers{TryAgain, TryAgain, Cancel} << false << false << false;
    QTest::newRow("close, cancel") << true << Answers{Cancel} << false << false << false;
    QTest::newRow("close without saving")
        << true << Answers{CloseWithoutSaving} << false << true << false;
    QTest::newRow("close, try again once the way is clear")
        << true << Answers{TryAgain} << true << true << true;
}

void tst_LayoutSettings::failedSaveAsksTheUser()
{
    QFETCH(bool, closing);
    QFETCH(QList<FailedSaveChoice>, answers);
    QFETCH(bool, clearedInBox);
    QFETCH(bool, closes);
    QFETCH(bool, saved);

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("missing"));
    const QString path = folder + '/' + QString::fromLatin1(LayoutFile::FileName);
    FormFixture f(path);
    // The INIT gives the form windows to save. The path's folder does not exist, so every save
    // into it fails until the folder is made.
    f.form.core().WMCopyData({hostlink::ptInit, FourPids});
    // The fake hands out these answers in order, one for each failed-save box.
    f.dialogs.failedSaveAnswers.assign(answers.cbegin(), answers.cend());
    // This runs while a dialog is open. Making the folder there is what lets the retry chosen in
    // that box find a way to the file.
    f.dialogs.duringDialog = [&](const QString &kind) {
        if (kind == QLatin1String("failed save") && clearedInBox)
            QDir().mkpath(folder);
    };
    // The signal is expected once for every failed attempt, which is the same as the number of
    // boxes answered.
    QSignalSpy failed(&f.form.core(), &PidGridCore::layoutFileFailed);

    if (closing) {
        f.form.show();
        // close() returns whether the window accepted closing. That happens only after a
        // successful save or CloseWithoutSaving.
        QCOMPARE(f.form.close(), closes);
    } else {
        // The host gets the same answer to SAVE whatever the box led to: 0 and a "saved" message,
        // even when the user cancelled.
        QCOMPARE(f.form.core().WMCopyData({hostlink::ptSave, ""}), 0);
        QCOMPARE(f.dialogs.messages, QStringList{"saved"});
    }
    QCOMPARE(f.dialogs.failedSaves.size(), answers.size());
    QCOMPARE(failed.size(), answers.size());
    const QString reason = f.dialogs.failedSaves.first();
    // Only the first box's reason is checked. It must name the path that could not be written, and
    // the fake marks it with "|closing" exactly when the box came from closing the window.
    QVERIFY2(reason.startsWith("cannot save " + path), qPrintable(reason));
    QCOMPARE(reason.endsWith("|closing"), closing);
    // The file exists only in the rows where a retry found the folder created.
    QCOMPARE(QFile::exists(path), saved);
}

void tst_LayoutSettings::deleteThenWatchdogThenClose()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(LayoutFile::FileName));
    FormFixture f(path);
    f.form.core().WMCopyData({hostlink::ptInit, FourPids});
    // SaveSettings writes the file and does not leave it open, as the next check shows.
    f.form.core().SaveSettings();
    QVERIFY(QFile::exists(path));
    QVERIFY(!f.form.core().layoutFile().isOpen());

    // With the file now present, the INIT leaves it open.
    f.form.core().WMCopyData({hostlink::ptInit, FourPids});
    QVERIFY(f.form.core().layoutFile().isOpen());
    // The delete command removes the file and closes it, but the windows themselves stay.
    f.form.DeleteINIFile1->trigger();
    QVERIFY(!QFile::exists(path));
    QVERIFY(!f.form.core().layoutFile().isOpen());
    QCOMPARE(cells(f.form.core().pids()).size(), 3);

    // The watchdog ends the program without saving.
    try {
        // Ticks 0 through Limit make Limit+1 calls, enough to carry the watchdog past its limit.
        // The program's end shows up here as a ProgramEnded exception with the watchdog status.
        for (int tick = 0; tick <= Watchdog::Limit; ++tick)
            f.form.Timer1Timer();
        QFAIL("the watchdog did not end the program");
    } catch (const ProgramEnded &ended) {
        QCOMPARE(ended.status, ExitWatchdog);
    }
    // A watchdog end does not write the deleted file back.
    QVERIFY(!QFile::exists(path));

    // Closing the window saves first.
    f.form.show();
    QVERIFY(f.form.close());
    // Each section starts with '[', so the file holds three sections, the same number as the three
    // cells counted after the delete.
    QCOMPARE(readFile(path).count('['), 3);
}

// The values of real windows: what the user set through their menus comes back at the next
// INIT; an untouched window stores its design font in points. The stored rectangle is the
// window's frame, so the window comes back with the same frame and the same client size.
void tst_LayoutSettings::realWindowsRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(LayoutFile::FileName));
    // The leading 2 is followed by two groups of name, title and ID. The 7 given to %RPM% comes
    // back in the file as ID=7.
    const QByteArray init = R"(2;%RPM%;"Engine Speed";7;%MPH%;"Vehicle Speed";12;)";
    QRect rpmFrame;
    QRect mphFrame;
    {
        FormFixture f(path);
        f.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.form));
        f.form.core().WMCopyData({hostlink::ptInit, init});
        TPidWnd &rpm = f.window(1);
        // Each scripted answer is used by the trigger that follows it: two colours, a font, and
        // the text for the threshold box.
        f.dialogs.colourAnswer = QColor(0, 192, 0);
        rpm.SetGoodColor1->trigger();
        f.dialogs.colourAnswer = QColor(224, 0, 0);
        rpm.SetBadColor1->trigger();
        f.dialogs.fontAnswer = FontChoice{QStringLiteral("DejaVu Serif"), 24, QColor(0, 0, 255)};
        rpm.SetFontSize1->trigger();
        f.dialogs.inputAnswers.push_back(QStringLiteral("2600"));
        rpm.SetThreshhold1->trigger();
        // Checking is off in a new window, so a single trigger switches it on.
        rpm.EnableChecking1->trigger();
        rpm.moveTo(300, 200);
        rpm.resize(250, 180);
        // The frames are taken after the move and resize, so they can be compared with the windows
        // rebuilt from the file.
        rpmFrame = rpm.frameRect();
        mphFrame = f.window(2).frameRect();
        QVERIFY(f.form.close());
    }
    QCOMPARE(rpmFrame.topLeft(), QPoint(300, 200));
    const QByteArray saved = readFile(path);
    // The stored size is the frame's size, not the 250x180 client size set above, so the expected
    // text is built from rpmFrame.
    const QByteArray size = "Width=" + QByteArray::number(rpmFrame.width()) +
                            "\r\nHeight=" + QByteArray::number(rpmFrame.height()) + "\r\n";
    // Colours are stored as integers with red in the low byte. QColor(0,192,0) gives 192*256 =
    // 49152, QColor(224,0,0) gives 224, and the blue font colour (0,0,255) gives 255*65536 =
    // 16711680. Top is written before Left.
    QVERIFY2(saved.startsWith("[%RPM%]\r\nID=7\r\nXpos=0\r\nYpos=1\r\nTop=200\r\nLeft=300\r\n" +
                              size +
                              "Threshhold=2600\r\nGoodColor=49152\r\n"
                              "BadColor=224\r\nCEnabled=1\r\nFontColor=16711680\r\nFontSize=24\r\n"
                              "FontName=DejaVu Serif\r\n[%MPH%]\r\n"),
             saved);
    // The untouched %MPH% window, which is the file's last section, stores zeros together with its
    // design font: Tahoma at 15 points.
    QVERIFY2(saved.endsWith("Threshhold=0\r\nGoodColor=0\r\nBadColor=0\r\nCEnabled=0\r\n"
                            "FontColor=0\r\nFontSize=15\r\nFontName=Tahoma\r\n"),
             saved);

    FormFixture f(path);
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    f.form.core().WMCopyData({hostlink::ptInit, init});
    TPidWnd &rpm = f.window(1);
    // The frame is restored from the file and the client size comes back to the 250x180 set before
    // saving.
    QCOMPARE(rpm.frameRect(), rpmFrame);
    QCOMPARE(rpm.size(), QSize(250, 180));
    QCOMPARE(f.window(2).frameRect(), mphFrame);
    QCOMPARE(rpm.Threshold, 2600.0);
    QCOMPARE(rpm.GoodColor, Colour(0x00C000));
    QCOMPARE(rpm.BadColor, Colour(0x0000E0));
    QVERIFY(rpm.CheckEnabled);
    QCOMPARE(rpm.valueFont().family(), QString("DejaVu Serif"));
    QCOMPARE(rpm.valueFont().pointSize(), 24);
    QCOMPARE(rpm.fontColour(), QColor(0, 0, 255));
    // After the INIT, the window's MainHandle is the form's core.
    QCOMPARE(rpm.MainHandle, static_cast<MessageTarget *>(&f.form.core()));
    // 2601 is above the restored threshold of 2600 and checking is on, so the restored bad colour
    // shows.
    f.form.core().WMCopyData({hostlink::ptData, "%RPM%,2601;"});
    QCOMPARE(rpm.backgroundColour(), QColor(224, 0, 0));

    TPidWnd &mph = f.window(2);
    QCOMPARE(mph.valueFont().family(), QString("Tahoma"));
    QCOMPARE(mph.valueFont().pointSize(), 15);
    f.form.core().SaveSettings();
    // Saving right after loading must give the same bytes, so loading and saving lose nothing.
    QCOMPARE(readFile(path), saved);
}

// An INIT may come before the window manager has framed the main window, whose frame is the
// measure of a hidden window's frame: a stored frame must not grow by it on the way back.
void tst_LayoutSettings::storedFrameOutlastsLateMainFrame()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(LayoutFile::FileName));
    // The file is written before the fixture exists, so the INIT below reads this frame.
    writeFile(path, "[%RPM%]\r\nID=7\r\nXpos=0\r\nYpos=1\r\nTop=10\r\nLeft=20\r\nWidth=300\r\n"
                    "Height=200\r\n");
    FormFixture f(path);
    // The INIT comes before show(), while the main window has no frame from the window manager
    // yet.
    f.form.core().WMCopyData({hostlink::ptInit, R"(1;%RPM%;"Engine Speed";7;)"});
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    const QRect mainFrame = f.form.frameGeometry();
    const QRect mainClient = f.form.geometry();
    // The main window's frame minus its client size is the decoration taken as the measure for the
    // gauge windows.
    const QSize decoration = mainFrame.size() - mainClient.size();
    QVERIFY2(!decoration.isNull(), "the platform draws no frames: nothing to test");

    TPidWnd &rpm = f.window(1);
    // The hidden window reports exactly the stored frame, not that frame grown by a decoration the
    // INIT could not know.
    QCOMPARE(rpm.frameRect(), QRect(20, 10, 300, 200));
    f.form.core().SaveSettings();
    // Saving before the window is shown keeps 300x200.
    QVERIFY2(readFile(path).contains("Width=300\r\nHeight=200\r\n"), readFile(path));

    f.form.ShowAll1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&rpm));
    // Once shown, the client size is the stored frame less the decoration. A 2x24 decoration, for
    // example, would give a 298x176 client.
    QCOMPARE(rpm.size(), QSize(300, 200) - decoration);
}

// A helper program saves two layouts in turn without pause; killing it at random moments must
// always leave one of the two files whole.
void tst_LayoutSettings::killedWhileSavingLeavesWholeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(LayoutFile::FileName));
    QByteArray layoutA;
    QByteArray layoutB;
    int seenA = 0;
    int seenB = 0;
    // Each round starts the helper once and kills it once.
    constexpr int Kills = 300;
    for (int round = 0; round < Kills; ++round) {
        QProcess loop;
        // The helper gets the temporary directory as its only argument and saves into it over and
        // over.
        loop.start(QStringLiteral(LAYOUT_SAVE_LOOP), {dir.path()});
        QVERIFY2(loop.waitForStarted(), qPrintable(loop.errorString()));
        // Each wait allows up to 30 seconds for a whole line to arrive.
        while (!loop.canReadLine())
            QVERIFY2(loop.waitForReadyRead(30000), "the save loop did not start");
        // After "ready", the helper's reference copies layout-a and layout-b are in the directory.
        // Round 0 reads them as the only two outcomes that are allowed.
        QCOMPARE(loop.readLine(), QByteArray("ready\n"));
        if (round == 0) {
            layoutA = readFile(dir.filePath("layout-a"));
            layoutB = readFile(dir.filePath("layout-b"));
            QVERIFY(layoutA.size() > 1000);
            // The two layouts must differ, or a file could not be told apart as one or the other.
            QVERIFY(layoutA != layoutB);
        }
        // The kill comes a random 0 to 19999 microseconds after "ready", which spreads the kills
        // over the save loop.
        QThread::usleep(QRandomGenerator::global()->bounded(20000u));
        ::kill(pid_t(loop.processId()), SIGKILL);
        QVERIFY(loop.waitForFinished());
        // A process ended by a signal reports CrashExit.
        QCOMPARE(loop.exitStatus(), QProcess::CrashExit);

        // What is left must equal one reference byte for byte. A torn, empty or mixed file fails
        // the round.
        const QByteArray left = readFile(path);
        if (left == layoutA)
            ++seenA;
        else if (left == layoutB)
            ++seenB;
        else
            QFAIL(qPrintable(QStringLiteral("round %1 left %2 bytes that are neither layout")
                                 .arg(round)
                                 .arg(left.size())));
    }
    qInfo("%d kills left the first layout, %d the second", seenA, seenB);
    // Both show up only when the kills land all over the loop, not at one spot of it.
    QVERIFY(seenA > 0);
    QVERIFY(seenB > 0);
}

QTEST_MAIN(tst_LayoutSettings)
#include "tst_layoutsettings.moc"
