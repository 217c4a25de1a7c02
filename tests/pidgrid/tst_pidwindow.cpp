/*
 * Tests TPidWnd, the window that shows one PID value: its initial state and menu, colouring
 * against the threshold, catching up while hidden or throttled, the stale look, the threshold box,
 * Setup, the colour and font commands, how the font family is stored, Hide All, and commands whose
 * window is destroyed while their dialog is open. FakeDialogs plays back scripted answers and
 * records each box it shows. shown() is what the labels display, which can lag behind the window's
 * own state (backgroundColour, valueText) until the window is visible or a throttled repaint comes
 * round. CountingTarget stands in for the main window and records the messages it is sent.
 */
#include "conversions.h"
#include "fakes.h"
#include "hostpacket.h"
#include "pidwindow.h"
#include "repaintthrottle.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTest>

using namespace pidgrid;

namespace {

const QColor Good(0, 160, 0);
const QColor Bad(220, 0, 0);

// Records every message in order and answers each with 0.
class CountingTarget : public MessageTarget
{
public:
    qint32 SendMessage(quint32 message) override
    {
        messages.append(message);
        return 0;
    }
    QList<quint32> messages;
};

// Swaps '.' for the locale's decimal separator, so a decimal value parses in any locale: "50.01"
// becomes "50,01" where the separator is a comma.
QByteArray localised(const char *number)
{
    return QByteArray(number).replace('.', hosttext::localeDecimalSeparator());
}

} // namespace

class tst_PidWindow : public QObject
{
    Q_OBJECT
private slots:
    void startsEmpty();
    void colouring_data();
    void colouring();
    void hiddenWindowCatchesUp();
    void staleLookKeepsColours();
    void throttledWindowCatchesUp();
    void unchangedValueFollowsThreshold();
    void threshold_data();
    void threshold();
    void setupSkipsNegatives();
    void colourCommands();
    void fontCommand();
    void fontStoredAsFamily_data();
    void fontStoredAsFamily();
    void hideAllSendsTwice();
    void destroyedWhileDialogOpen_data();
    void destroyedWhileDialogOpen();
};

void tst_PidWindow::startsEmpty()
{
    FakeDialogs dialogs;
    TPidWnd window(nullptr, dialogs, nullptr);
    // A new window is 174x150, shows "--" under the title "Title", uses a 20-pixel value font, has
    // all colours 0 and checking off, and is hidden.
    QCOMPARE(window.size(), QSize(174, 150));
    QCOMPARE(window.shown().value, QString("--"));
    QCOMPARE(window.shown().title, QString("Title"));
    QCOMPARE(window.valueFont().pixelSize(), 20);
    QCOMPARE(window.Threshold, 0.0);
    QCOMPARE(window.GoodColor, Colour(0));
    QCOMPARE(window.BadColor, Colour(0));
    QVERIFY(!window.CheckEnabled);
    QVERIFY(!window.isVisible());

    QStringList items;
    for (const QAction *action : window.PopupMenu1->actions())
        items.append(action->isSeparator() ? "-" : action->text());
    // Separators are listed as "-". "Threshhold" is spelled here as the menu text spells it.
    QCOMPARE(items, QStringList({"Hide All", "-", "Set Good Color", "Set Bad Color", "-",
                                 "Set Font", "-", "Set Threshhold", "-", "Enable Checking"}));
    QVERIFY(window.EnableChecking1->isCheckable());
    QVERIFY(!window.EnableChecking1->isChecked());
}

void tst_PidWindow::colouring_data()
{
    QTest::addColumn<bool>("checking");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected"); // good, bad or unchanged

    // A value equal to the threshold counts as good: only a value above it is bad.
    QTest::newRow("equal to the threshold") << true << QByteArray("50") << "good";
    QTest::newRow("above") << true << QByteArray("51") << "bad";
    QTest::newRow("just above, decimal") << true << localised("50.01") << "bad";
    QTest::newRow("below, negative") << true << QByteArray("-3") << "good";
    // Text that is no number leaves the background as it was.
    QTest::newRow("not a number") << true << QByteArray("N/A") << "unchanged";
    QTest::newRow("checking off") << false << QByteArray("99") << "unchanged";
}

void tst_PidWindow::colouring()
{
    QFETCH(bool, checking);
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);

    FakeDialogs dialogs;
    TPidWnd window(nullptr, dialogs, nullptr);
    window.show();
    window.Threshold = 50;
    window.GoodColor = fromQColor(Good);
    window.BadColor = fromQColor(Bad);
    const QColor before = window.shown().background;
    window.setCheckEnabled(checking);

    window.UpdateValue(text);
    // The expected name is turned into a colour, with "unchanged" meaning the background read
    // before the update.
    const QColor colour = expected == "good" ? Good : expected == "bad" ? Bad : before;
    QCOMPARE(window.shown().background, colour);
    QCOMPARE(window.backgroundColour(), colour);
    // The text is shown as received, even when it is no number.
    QCOMPARE(window.shown().value, QString::fromLatin1(text));

    // The colour stays when checking is switched off afterwards.
    window.setCheckEnabled(false);
    // 12345 would be above the threshold, yet with checking off the colour from before stays.
    window.UpdateValue("12345");
    QCOMPARE(window.shown().background, colour);
}

// Stale, the window is grey; renewed, it shows its own colours again, and what the layout file
// keeps of it never sees the grey.
void tst_PidWindow::staleLookKeepsColours()
{
    FakeDialogs dialogs;
    TPidWnd window(nullptr, dialogs, nullptr);
    window.show();
    // Setup's arguments in order are title, value, top, left, target, threshold, good, bad,
    // checking, font size, font colour, font name, width and height. A -1 for a position or size
    // leaves it as it is.
    window.Setup("Speed", "12", -1, -1, nullptr, 50, fromQColor(Good), fromQColor(Bad), true, 12,
                 fromQColor(Qt::blue), QStringLiteral("Tahoma"), -1, -1);
    // 60 is above the threshold of 50 and checking is on, so the window turns bad.
    window.UpdateValue("60");
    QCOMPARE(window.shown().background, Bad);
    QVERIFY(!window.shown().stale);

    window.setStale(true);
    QVERIFY(window.isStale());
    QVERIFY(window.shown().stale);
    // Being stale changes only what is drawn: the background colour and the look, which the layout
    // file stores, keep their values.
    QCOMPARE(window.backgroundColour(), Bad);
    QCOMPARE(window.look().FontColor, fromQColor(Qt::blue));

    // Stale while hidden: the grey is drawn once the window is shown.
    window.hide();
    // While the window is hidden, shown() is not updated, so it still says stale until show()
    // draws the current state.
    window.setStale(false);
    QVERIFY(window.shown().stale);
    window.show();
    QVERIFY(!window.shown().stale);
    QCOMPARE(window.shown().background, Bad);
    QCOMPARE(window.look().FontColor, fromQColor(Qt::blue));
}

void tst_PidWindow::hiddenWindowCatchesUp()
{
    FakeDialogs dialogs;
    TPidWnd window(nullptr, dialogs, nullptr);
    window.BadColor = fromQColor(Bad);
    window.CheckEnabled = true;
    // The update comes while the window is hidden. 75 is above the default threshold of 0, so the
    // bad colour is waiting when the window is shown.
    window.UpdateValue("75");
    window.show();
    QCOMPARE(window.shown().value, QString("75"));
    QCOMPARE(window.shown().background, Bad);
}

// With a repaint throttle the window's state is current at once and its labels follow when the
// throttle comes round.
void tst_PidWindow::throttledWindowCatchesUp()
{
    FakeDialogs dialogs;
    displaycore::RepaintThrottle throttle;
    TPidWnd window(nullptr, dialogs, nullptr, &throttle);
    window.show();
    const QColor before = window.shown().background;
    window.BadColor = fromQColor(Bad);
    window.CheckEnabled = true;

    window.UpdateValue("75");
    // The state changes at once, while the labels keep "--" and the old background until the
    // throttle's pending repaint runs.
    QCOMPARE(window.valueText(), QByteArray("75"));
    QCOMPARE(window.backgroundColour(), Bad);
    QCOMPARE(window.shown().value, QString("--"));
    QCOMPARE(window.shown().background, before);
    QCOMPARE(throttle.waiting(), 1);

    QTRY_COMPARE(window.shown().value, QString("75"));
    QCOMPARE(window.shown().background, Bad);

    // A value that changes nothing asks for no paint.
    window.UpdateValue("75");
    QCOMPARE(throttle.waiting(), 0);
    window.UpdateValue("80");
    QTRY_COMPARE(window.shown().value, QString("80"));
}

// A value read once is still compared with the threshold and colours of the moment.
void tst_PidWindow::unchangedValueFollowsThreshold()
{
    FakeDialogs dialogs;
    TPidWnd window(nullptr, dialogs, nullptr);
    window.show();
    window.Threshold = 50;
    window.GoodColor = fromQColor(Good);
    window.BadColor = fromQColor(Bad);
    window.setCheckEnabled(true);

    // 75.5 is above 50, so bad. With the threshold raised to 100 the same value becomes good, and
    // a new good colour shows without the value changing.
    window.UpdateValue(localised("75.5"));
    QCOMPARE(window.backgroundColour(), Bad);
    window.Threshold = 100;
    window.UpdateValue(localised("75.5"));
    QCOMPARE(window.backgroundColour(), Good);
    window.GoodColor = fromQColor(Qt::blue);
    window.UpdateValue(localised("75.5"));
    QCOMPARE(window.backgroundColour(), QColor(Qt::blue));

    // A text that is no number, sent again and again, leaves the colour; a number then counts.
    window.UpdateValue("");
    window.UpdateValue("");
    QCOMPARE(window.backgroundColour(), QColor(Qt::blue));
    window.UpdateValue("150");
    QCOMPARE(window.backgroundColour(), Bad);
    QCOMPARE(window.shown().background, Bad);
}

void tst_PidWindow::threshold_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<QStringList>("messages");

    // A null answer leaves the threshold at the pre-filled 0, not the earlier 7.5. An empty answer
    // keeps 7.5, and text that is no number shows a message and ends at 0.
    QTest::newRow("cancelled: the pre-filled 0") << QString() << 0.0 << QStringList();
    QTest::newRow("cleared: unchanged") << QString("") << 7.5 << QStringList();
    QTest::newRow("a number") << QString::fromLatin1(localised("42.25")) << 42.25 << QStringList();
    QTest::newRow("not a number") << QString("fifty") << 0.0 << QStringList{"Not a valid number"};
}

void tst_PidWindow::threshold()
{
    QFETCH(QString, answer);
    QFETCH(double, threshold);
    QFETCH(QStringList, messages);

    FakeDialogs dialogs;
    dialogs.inputAnswers.push_back(answer);
    TPidWnd window(nullptr, dialogs, nullptr);
    window.Threshold = 7.5;
    window.SetThreshhold1->trigger();
    // The fake records title, prompt and default. The box always offers 0, whatever the current
    // threshold is.
    QCOMPARE(dialogs.inputBoxes, QStringList{"Threshhold|Value|0"});
    QCOMPARE(window.Threshold, threshold);
    QCOMPARE(dialogs.messages, messages);
}

void tst_PidWindow::setupSkipsNegatives()
{
    FakeDialogs dialogs;
    CountingTarget main;
    TPidWnd window(nullptr, dialogs, nullptr);
    window.moveTo(30, 40);
    // Top and left are -1, so the window stays at 30,40, and width and height are -1, so it stays
    // 174x150.
    window.Setup("Coolant", "--", -1, -1, &main, 95.5, 0x00FF00, 0x0000FF, true, 15, 0xFF0000,
                 "DejaVu Sans", -1, -1);
    QCOMPARE(window.frameRect(), QRect(30, 40, 174, 150));
    QCOMPARE(window.windowTitle(), QString("Coolant"));
    QCOMPARE(window.shown().title, QString("Coolant"));
    QCOMPARE(window.valueText(), QByteArray("--"));
    QCOMPARE(window.MainHandle, &main);
    QCOMPARE(window.Threshold, 95.5);
    QCOMPARE(window.GoodColor, Colour(0x00FF00));
    QCOMPARE(window.BadColor, Colour(0x0000FF));
    QVERIFY(window.CheckEnabled);
    QCOMPARE(window.valueFont().family(), QString("DejaVu Sans"));
    QCOMPARE(window.valueFont().pointSize(), 15);
    // Colours put red in the low byte, so 0xFF0000 is pure blue.
    QCOMPARE(window.fontColour(), QColor(0, 0, 255));
    QCOMPARE(window.fontColour(), QColor(0, 0, 255));
    // Setup changes the value font only; the title keeps its 20-pixel font.
    QCOMPARE(window.titleFont().pixelSize(), 20);

    // Top 200 and left 300 put the frame at x=300, y=200.
    window.Setup("Coolant", "--", 200, 300, &main, 0, 0, 0, false, 15, 0, "Arial", 250, 180);
    QCOMPARE(window.frameRect(), QRect(300, 200, 250, 180));
}

void tst_PidWindow::colourCommands()
{
    FakeDialogs dialogs;
    TPidWnd window(nullptr, dialogs, nullptr);
    dialogs.colourAnswer = QColor(1, 2, 3);
    window.SetGoodColor1->trigger();
    // The packed colour is red + green*256 + blue*65536, here 1 + 512 + 196608 = 197121.
    QCOMPARE(window.GoodColor, Colour(1 + 2 * 256 + 3 * 65536));
    window.SetBadColor1->trigger();
    QCOMPARE(window.BadColor, Colour(1 + 2 * 256 + 3 * 65536));
    // The good-colour dialog is given the window as its owner and the bad-colour dialog none.
    QCOMPARE(dialogs.colourOwners, QList<QWidget *>({&window, nullptr}));

    // With no answer the dialog counts as cancelled, and the colour keeps its value.
    dialogs.colourAnswer.reset();
    window.SetBadColor1->trigger();
    QCOMPARE(window.BadColor, Colour(1 + 2 * 256 + 3 * 65536));
}

void tst_PidWindow::fontCommand()
{
    FakeDialogs dialogs;
    TPidWnd window(nullptr, dialogs, nullptr);
    const QFont titleFont = window.titleFont();
    dialogs.fontAnswer = FontChoice{"DejaVu Serif", 28, QColor(0, 0, 200)};
    window.SetFontSize1->trigger();
    QCOMPARE(window.valueFont().family(), QString("DejaVu Serif"));
    QCOMPARE(window.valueFont().pointSize(), 28);
    QCOMPARE(window.fontColour(), QColor(0, 0, 200));
    QCOMPARE(window.fontColour(), QColor(0, 0, 200));
    // Set Font changes the value font and its colour but leaves the title font alone.
    QCOMPARE(window.titleFont(), titleFont);

    dialogs.fontAnswer.reset();
    window.SetFontSize1->trigger();
    // A cancelled font dialog keeps the size of 28.
    QCOMPARE(window.valueFont().pointSize(), 28);
}

void tst_PidWindow::fontStoredAsFamily_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("stored");
    // A trailing bracketed tag is dropped along with the space before it. Brackets inside the name
    // are kept.
    QTest::newRow("foundry tag") << "Z003 [UKWN]"
                                 << "Z003";
    QTest::newRow("family of two words") << "Nimbus Sans [UKWN]"
                                         << "Nimbus Sans";
    QTest::newRow("plain family") << "DejaVu Serif"
                                  << "DejaVu Serif";
    QTest::newRow("brackets inside the name") << "Odd [Name] Sans"
                                              << "Odd [Name] Sans";
}

// Qt may name a family with its foundry; the layout file keeps the family alone, whether the
// font came from the dialog or from a file written before.
void tst_PidWindow::fontStoredAsFamily()
{
    QFETCH(QString, family);
    QFETCH(QString, stored);
    FakeDialogs dialogs;
    TPidWnd window(nullptr, dialogs, nullptr);
    dialogs.fontAnswer = FontChoice{family, 20, QColor(0, 0, 200)};
    window.SetFontSize1->trigger();
    QCOMPARE(window.look().FontName, stored);

    TPidWnd fromFile(nullptr, dialogs, nullptr);
    // Setup, the way a font name read from a file arrives, strips the tag as well.
    fromFile.Setup("A", "--", -1, -1, nullptr, 0.0, 0, 0, false, 15, 0, family, -1, -1);
    QCOMPARE(fromFile.look().FontName, stored);
}

void tst_PidWindow::hideAllSendsTwice()
{
    FakeDialogs dialogs;
    CountingTarget main;
    TPidWnd window(nullptr, dialogs, &main);
    window.HideAll1->trigger();
    // One Hide All sends the message to the target twice.
    QCOMPARE(main.messages, QList<quint32>({hostlink::WM_HIDEALLPIDS, hostlink::WM_HIDEALLPIDS}));
}

void tst_PidWindow::destroyedWhileDialogOpen_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("dialog"); // the dialog during which the window goes
    QTest::newRow("Set Good Color") << "Set Good Color"
                                    << "colour";
    QTest::newRow("Set Bad Color") << "Set Bad Color"
                                   << "colour";
    QTest::newRow("Set Font") << "Set Font"
                              << "font";
    QTest::newRow("Set Threshhold") << "Set Threshhold"
                                    << "input";
    // In this row the input is "fifty", so the window goes during the "Not a valid number" message
    // instead of during the input box.
    QTest::newRow("Not a valid number") << "Set Threshhold"
                                        << "message";
}

// An INIT handled while a dialog is open destroys the window; the command must then leave the
// destroyed window alone (the sanitizer build catches any access).
void tst_PidWindow::destroyedWhileDialogOpen()
{
    QFETCH(QString, command);
    QFETCH(QString, dialog);
    FakeDialogs dialogs;
    dialogs.colourAnswer = QColor(1, 2, 3);
    dialogs.fontAnswer = FontChoice{"DejaVu Serif", 28, QColor(0, 0, 200)};
    dialogs.inputAnswers.push_back(dialog == "message" ? "fifty" : "12");
    // The QPointer turns null when the window is deleted, which lets the callback delete it and
    // the test check afterwards that it is gone.
    QPointer<TPidWnd> window = new TPidWnd(nullptr, dialogs, nullptr);
    // Deleting the window inside the named dialog plays the part of an INIT that destroys it while
    // the box is open.
    dialogs.duringDialog = [&](const QString &kind) {
        if (kind == dialog)
            delete window.data();
    };
    for (QAction *action : window->PopupMenu1->actions()) {
        if (action->text() == command) {
            action->trigger();
            // The loop stops right after the trigger, so it never goes on once the window may
            // already be gone.
            break;
        }
    }
    // The window was deleted during its dialog, and the command returned without touching it
    // again.
    QVERIFY(window.isNull());
}

QTEST_MAIN(tst_PidWindow)
#include "tst_pidwindow.moc"
