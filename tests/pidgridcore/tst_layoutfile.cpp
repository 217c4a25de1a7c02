/*
 * Tests the layout file the core keeps of the grid. SaveSettings writes one section for each PID
 * that holds a cell, named by its key and holding its grid position and window settings, and an
 * INIT reads the file to put PIDs in their stored cells and set up their windows. Each test's
 * Fixture points the core at a file in a temporary directory. Tests either write that file before
 * an INIT and then check the cells and the fake windows, or arrange a layout, save it and read the
 * bytes back. GoldenFile ties both directions together: arrangeGolden's layout saves to it, and
 * reading it restores that layout.
 */
#include "layoutfiletest.h"

#include "profilereader.h"

#include <QLocale>
#include <QTemporaryDir>

using namespace pidgrid;

namespace {

// The same PIDs announced in another order: the file knows them by key, not by slot.
const QByteArray FourPidsReordered =
    R"(4;%OFF%;"Not Shown";0;%ECT%;"Coolant Temp";4;%RPM%;"Engine Speed";7;%MPH%;"Vehicle Speed";12;)";

// The file after the layout that Fixture::arrangeGolden builds: sections in the column-major
// order of the PIDs' cells, fourteen keys each, CRLF line ends, the font name in 8-bit text.
const QByteArray GoldenFile = "[%MPH%]\r\n"
                              "ID=12\r\n"
                              "Xpos=0\r\n"
                              "Ypos=2\r\n"
                              "Top=150\r\n"
                              "Left=0\r\n"
                              "Width=174\r\n"
                              "Height=150\r\n"
                              "Threshhold=12.5\r\n"
                              "GoodColor=0\r\n"
                              "BadColor=0\r\n"
                              "CEnabled=0\r\n"
                              "FontColor=0\r\n"
                              "FontSize=15\r\n"
                              "FontName=Tahoma\r\n"
                              "[%ECT%]\r\n"
                              "ID=4\r\n"
                              "Xpos=0\r\n"
                              "Ypos=3\r\n"
                              "Top=300\r\n"
                              "Left=0\r\n"
                              "Width=174\r\n"
                              "Height=150\r\n"
                              "Threshhold=-0.25\r\n"
                              "GoodColor=16777215\r\n"
                              "BadColor=16711680\r\n"
                              "CEnabled=1\r\n"
                              "FontColor=32768\r\n"
                              "FontSize=9\r\n"
                              "FontName=Caf\xe9\r\n"
                              "[%RPM%]\r\n"
                              "ID=7\r\n"
                              "Xpos=2\r\n"
                              "Ypos=3\r\n"
                              "Top=100\r\n"
                              "Left=200\r\n"
                              "Width=180\r\n"
                              "Height=90\r\n"
                              "Threshhold=6500\r\n"
                              "GoodColor=65280\r\n"
                              "BadColor=255\r\n"
                              "CEnabled=1\r\n"
                              "FontColor=255\r\n"
                              "FontSize=24\r\n"
                              "FontName=Courier New\r\n";

} // namespace

class tst_LayoutFile : public QObject
{
    Q_OBJECT

    // The core with fake windows and a settings file of its own.
    struct Fixture : CoreFixture
    {
        // Removed with the file when the fixture is destroyed, so every test starts with no layout
        // file unless it writes one.
        QTemporaryDir dir;

        // Set before any INIT, as an INIT is what reads the file.
        Fixture() { core.layoutFile().setPath(path()); }
        QString path() const { return dir.filePath(QString::fromLatin1(LayoutFile::FileName)); }
        // Slots count from 1; the windows are those of the last INIT, in slot order.
        FakeWindow &window(int slot) { return *frame.windows.at(slot - 1); }

        // RPM moved to column 2 and restyled, MPH and ECT in their first cells, OFF (Id 0)
        // without a cell.
        void arrangeGolden()
        {
            // With no file, RPM, MPH and ECT take (0,1), (0,2) and (0,3), and OFF, with Id 0,
            // takes none; moving RPM leaves MPH and ECT where GoldenFile lists them.
            init(FourPids);
            movePid(core, {0, 1}, {2, 3});
            // Window 1 is RPM, 2 is MPH and 3 is ECT, by their order in FourPids; the values set
            // here are what the file's keys must show, such as 0x00FF00 written as 65280.
            FakeWindow &rpm = window(1);
            rpm.rect = QRect(200, 100, 180, 90);
            rpm.threshold = 6500;
            rpm.goodColor = 0x00FF00;
            rpm.badColor = 0x0000FF;
            rpm.checkEnabled = true;
            rpm.fontColor = 0x0000FF;
            rpm.fontSize = 24;
            rpm.fontName = QStringLiteral("Courier New");
            // MPH keeps the fake's defaults apart from this threshold, hence its zero colours,
            // size 15 and Tahoma in the file.
            window(2).threshold = 12.5;
            FakeWindow &ect = window(3);
            ect.threshold = -0.25;
            ect.goodColor = 0xFFFFFF;
            ect.badColor = 0xFF0000;
            ect.checkEnabled = true;
            ect.fontColor = 0x008000;
            ect.fontSize = 9;
            ect.fontName = QStringLiteral("Caf\u00e9");
        }
    };

private slots:
    void initTestCase();
    void goldenFile();
    void goldenFileReadsBack();
    void gridPositions_data();
    void gridPositions();
    void windowSettings_data();
    void windowSettings();
    void unplaceableWindowsKeepStoredCorners();
    void storedIdOfAnotherPid();
    void initReadsFileOnce();
    void sharedIdSavesFirstPidAtFirstCell();
    void fileHoldsOnlyPlacedPids();
    void unstorableSectionIsSkipped();
    void savePacketSavesAfterBox();
};

void tst_LayoutFile::initTestCase()
{
    // The threshold is written with the user's decimal separator; the golden file has '.'.
    QLocale::setDefault(QLocale::c());
}

void tst_LayoutFile::goldenFile()
{
    Fixture f;
    f.arrangeGolden();
    // The save starts from no file, so every byte compared comes from the layout.
    QVERIFY(!QFile::exists(f.path()));
    // Called on the layout file with the core's table rather than through the core.
    QCOMPARE(f.core.layoutFile().SaveSettings(f.core.pids()), QByteArrayList());
    QCOMPARE(readFile(f.path()), GoldenFile);
}

void tst_LayoutFile::goldenFileReadsBack()
{
    Fixture f;
    writeFile(f.path(), GoldenFile);
    // The PIDs come in other slots, so a match can only be made by key: RPM is now slot 3 and OFF
    // is slot 1.
    QCOMPARE(f.init(FourPidsReordered), 1);
    QCOMPARE(f.send(hostlink::ptData, "%RPM%,2500;%MPH%,55;%ECT%,90;%OFF%,1;"), 1);
    QCOMPARE(cells(f.core.pids()),
             QStringList({"0,2 Vehicle Speed|55 #12", "0,3 Coolant Temp|90 #4",
                          "2,3 Engine Speed|2500 #7"}));

    // Window 3 is RPM in the reordered INIT; every stored key reaches its Setup.
    FakeWindow &rpm = f.window(3);
    QCOMPARE(rpm.caption, QByteArray("Engine Speed"));
    QCOMPARE(rpm.rect, QRect(200, 100, 180, 90));
    QCOMPARE(rpm.threshold, 6500.0);
    QCOMPARE(rpm.goodColor, Colour(0x00FF00));
    QCOMPARE(rpm.badColor, Colour(0x0000FF));
    QVERIFY(rpm.checkEnabled);
    QCOMPARE(rpm.fontColor, Colour(0x0000FF));
    QCOMPARE(rpm.fontSize, 24);
    QCOMPARE(rpm.fontName, QString("Courier New"));
    QCOMPARE(rpm.mainHandle, static_cast<MessageTarget *>(&f.core));
    QCOMPARE(f.window(2).fontName, QString("Caf\u00e9"));
    QCOMPARE(f.window(2).threshold, -0.25);
    // A PID without a section still gets the defaults, at its place in the cascade.
    FakeWindow &off = f.window(1);
    QCOMPARE(off.setups, 1);
    QCOMPARE(off.rect, QRect(0, 0, 174, 150));
    QCOMPARE(off.threshold, -1.0);
    QCOMPARE(off.goodColor, Colour(0xFFFFFF));
    QCOMPARE(off.fontName, QString("Arial"));

    // Nothing was lost or changed on the way: the same layout gives the same bytes.
    f.core.SaveSettings();
    QCOMPARE(readFile(f.path()), GoldenFile);
}

// Where the PIDs %A% (Id 1) and %B% (Id 2) land for a given file, after a DATA packet.
void tst_LayoutFile::gridPositions_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("expected");

    // What a PID without a usable stored position gets: the first free cells, in INIT order.
    const QStringList firstFree{"0,1 A|10 #1", "0,2 B|20 #2"};
    QTest::newRow("no file") << QByteArray() << firstFree;
    QTest::newRow("no section for them")
        << QByteArray("[%X%]\r\nID=1\r\nXpos=4\r\nYpos=1\r\n") << firstFree;
    // A's position is incomplete, so B is placed from the file first and A then takes the first
    // free cell left, (0,2).
    QTest::newRow("section lacking Ypos waits for the stored PIDs")
        << QByteArray("[%A%]\r\nID=1\r\nXpos=2\r\n[%B%]\r\nID=2\r\nXpos=0\r\nYpos=1\r\n")
        << QStringList{"0,1 B|20 #2", "0,2 A|10 #1"};
    // A section is matched by its name: a stored ID of 99 does not stop A going to (2,5).
    QTest::newRow("stored ID differs from the current one")
        << QByteArray("[%A%]\r\nID=99\r\nXpos=2\r\nYpos=5\r\n")
        << QStringList{"0,1 B|20 #2", "2,5 A|10 #1"};
    QTest::newRow("stored ID is the other PID's Id")
        << QByteArray("[%A%]\r\nID=2\r\nXpos=0\r\nYpos=1\r\n")
        << QStringList{"0,1 A|10 #1", "0,2 B|20 #2"};
    // Only one PID keeps the shared cell (2,4); the other falls back to the first free cell.
    QTest::newRow("both stored in one cell")
        << QByteArray("[%A%]\r\nID=1\r\nXpos=2\r\nYpos=4\r\n[%B%]\r\nID=2\r\nXpos=2\r\n"
                      "Ypos=4\r\n")
        << QStringList{"0,1 B|20 #2", "2,4 A|10 #1"};
    // LF-only line ends are read too; row 20 is the last row the grid accepts, as 21 is refused
    // below.
    QTest::newRow("names in any letter case") << QByteArray("[%a%]\nid=1\nXPOS=4\nyPos=20\n")
                                              << QStringList{"0,1 B|20 #2", "4,20 A|10 #1"};
    // Either the 0x or the 0X prefix reads as hexadecimal: 0x0a is row 10.
    QTest::newRow("hexadecimal") << QByteArray("[%A%]\r\nID=0x1\r\nXpos=0X2\r\nYpos=0x0a\r\n")
                                 << QStringList{"0,1 B|20 #2", "2,10 A|10 #1"};
    QTest::newRow("unreadable Ypos")
        << QByteArray("[%A%]\r\nID=1\r\nXpos=2\r\nYpos=ten\r\n") << firstFree;
    // A prefix with no digits is unreadable, and an unreadable ID, unlike a mismatched one, drops
    // the stored position.
    QTest::newRow("0x alone") << QByteArray("[%A%]\r\nID=0x\r\nXpos=2\r\nYpos=3\r\n") << firstFree;
    QTest::newRow("column beyond the grid")
        << QByteArray("[%A%]\r\nID=1\r\nXpos=6\r\nYpos=3\r\n") << firstFree;
    QTest::newRow("row beyond the grid")
        << QByteArray("[%A%]\r\nID=1\r\nXpos=2\r\nYpos=21\r\n") << firstFree;
    // Row 0 is the header and column 3 holds values, so neither is a cell a PID can be stored in.
    QTest::newRow("header row") << QByteArray("[%A%]\r\nID=1\r\nXpos=2\r\nYpos=0\r\n") << firstFree;
    QTest::newRow("value column") << QByteArray("[%A%]\r\nID=1\r\nXpos=3\r\nYpos=3\r\n")
                                  << firstFree;
}

void tst_LayoutFile::gridPositions()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, expected);
    Fixture f;
    if (!file.isNull())
        writeFile(f.path(), file);
    QCOMPARE(f.init(R"(2;%A%;"A";1;%B%;"B";2;)"), 1);
    // Bad stored positions are ignored without showing any message.
    QCOMPARE(f.dialogs.messages, QStringList());
    QCOMPARE(f.send(hostlink::ptData, "%A%,10;%B%,20;"), 1);
    QCOMPARE(cells(f.core.pids()), expected);

    // Whatever the file said, a SAVE keeps every PID that has a cell, at that cell.
    f.core.SaveSettings();
    const profile::ProfileReader saved(f.path());
    for (const QString &cell : expected) {
        // From "0,1 A|10 #1", the second word is "A|10", and cutting it at '|' gives the section
        // %A%.
        const QByteArray section = "%" + cell.section(' ', 1).section('|', 0, 0).toLatin1() + "%";
        // A missing key reads as -1, so a PID saved without a position fails the comparison.
        const QString position = QStringLiteral("%1,%2")
                                     .arg(saved.readInteger(section, "Xpos", -1))
                                     .arg(saved.readInteger(section, "Ypos", -1));
        QCOMPARE(position, cell.section(' ', 0, 0));
    }
}

// A file that stored RPM with the Id that MPH has now. Each row shows its own PID's description
// with its own value, and SAVE keeps both.
void tst_LayoutFile::storedIdOfAnotherPid()
{
    Fixture f;
    writeFile(f.path(), "[%RPM%]\r\nID=2\r\nXpos=0\r\nYpos=1\r\n");
    QCOMPARE(f.init(R"(2;%RPM%;"Engine Speed";7;%MPH%;"Vehicle Speed";2;)"), 1);
    QCOMPARE(f.send(hostlink::ptData, "%RPM%,2500;%MPH%,55;"), 1);
    QCOMPARE(cells(f.core.pids()),
             QStringList({"0,1 Engine Speed|2500 #7", "0,2 Vehicle Speed|55 #2"}));
    f.core.SaveSettings();
    const QByteArray saved = readFile(f.path());
    // ID is written from the PID's current Id, 7, not the 2 the file held.
    QVERIFY2(saved.startsWith("[%RPM%]\r\nID=7\r\nXpos=0\r\nYpos=1\r\n"), saved);
    QVERIFY2(saved.contains("[%MPH%]\r\nID=2\r\nXpos=0\r\nYpos=2\r\n"), saved);
}

// An INIT reads the file once, before its first window: a file that changes meanwhile changes
// nothing of this INIT.
void tst_LayoutFile::initReadsFileOnce()
{
    Fixture f;
    writeFile(f.path(), "[%A%]\r\nID=1\r\nXpos=2\r\nYpos=5\r\nTop=10\r\n"
                        "[%B%]\r\nID=2\r\nXpos=4\r\nYpos=7\r\nTop=20\r\n");
    int created = 0;
    // Rewrites the file as the first window is created, partway through the INIT.
    f.frame.onCreateWindow = [&] {
        if (++created == 1)
            writeFile(f.path(), "[%A%]\r\nID=1\r\nXpos=0\r\nYpos=9\r\nTop=30\r\n"
                                "[%B%]\r\nID=2\r\nXpos=0\r\nYpos=8\r\nTop=40\r\n");
    };
    QCOMPARE(f.init(R"(2;%A%;"A";1;%B%;"B";2;)"), 1);
    // Cells and corners both come from the first contents; values are empty because no DATA has
    // come.
    QCOMPARE(cells(f.core.pids()), QStringList({"2,5 A| #1", "4,7 B| #2"}));
    QCOMPARE(f.window(1).rect.top(), 10);
    QCOMPARE(f.window(2).rect.top(), 20);

    // The next INIT reads the file as it is then.
    f.frame.onCreateWindow = {};
    f.init(R"(2;%A%;"A";1;%B%;"B";2;)");
    QCOMPARE(cells(f.core.pids()), QStringList({"0,8 B| #2", "0,9 A| #1"}));
}

// What the window of %A%, first in the cascade at (0, 0), is given.
void tst_LayoutFile::windowSettings_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("setups");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<Colour>("goodColor");
    QTest::addColumn<Colour>("badColor");
    QTest::addColumn<bool>("checkEnabled");
    QTest::addColumn<Colour>("fontColor");
    QTest::addColumn<int>("fontSize");
    QTest::addColumn<QString>("fontName");

    // The fake window's own rect: the origin and the frame's 174 x 150 window size.
    const QRect cascade(0, 0, 174, 150);
    // No Setup runs, so the fake's own defaults show: threshold 0, black, size 15 and Tahoma.
    QTest::newRow("no file: the new window as it is")
        << QByteArray() << 0 << cascade << 0.0 << Colour(0) << Colour(0) << false << Colour(0) << 15
        << "Tahoma";
    QTest::newRow("no section: the defaults")
        << QByteArray("[%B%]\r\nTop=5\r\n") << 1 << cascade << -1.0 << Colour(0xFFFFFF)
        << Colour(0xFFFFFF) << false << Colour(0) << 15 << "Arial";
    QTest::newRow("every key")
        << QByteArray("[%A%]\r\nTop=10\r\nLeft=20\r\nWidth=300\r\nHeight=200\r\n"
                      "Threshhold=2.5\r\nGoodColor=1\r\nBadColor=2\r\nCEnabled=1\r\n"
                      "FontColor=3\r\nFontSize=30\r\nFontName=\"Courier New\"\r\n")
        << 1 << QRect(20, 10, 300, 200) << 2.5 << Colour(1) << Colour(2) << true << Colour(3) << 30
        << "Courier New";
    // Top 0x10 reads as 16 and Height $64 as 100, so $ marks hexadecimal too; Left abc, Width 0x,
    // Threshhold 1,5, BadColor red, an empty FontColor and FontSize 12.5 fall back to their
    // defaults, and CEnabled 2 counts as on.
    QTest::newRow("hexadecimal and garbage")
        << QByteArray("[%A%]\r\nTop=0x10\r\nLeft=abc\r\nWidth=0x\r\nHeight=$64\r\n"
                      "Threshhold=1,5\r\nGoodColor=0xFF00\r\nBadColor=red\r\nCEnabled=2\r\n"
                      "FontColor=\r\nFontSize=12.5\r\n")
        << 1 << QRect(0, 16, 174, 100) << -1.0 << Colour(0xFF00) << Colour(0xFFFFFF) << true
        << Colour(0) << 15 << "Arial";
    // The fake desktop is 1280 x 1024 at 96 dots per inch: 768 points high.
    const auto bounded = [](const char *name, const QByteArray &keys, const QRect &rect,
                            int fontSize) {
        // A section for A with only the given keys, so the columns not passed keep the section
        // defaults.
        QTest::newRow(name) << "[%A%]\r\n" + keys << 1 << rect << -1.0 << Colour(0xFFFFFF)
                            << Colour(0xFFFFFF) << false << Colour(0) << fontSize << "Arial";
    };
    bounded("sizes beyond the desktop", "Width=2147483647\r\nHeight=2147483647\r\n",
            QRect(0, 0, 1280, 1024), 15);
    // The window is moved so all of it fits: 1280 - 300 = 980 and 1024 - 200 = 824.
    bounded("corner beyond the desktop",
            "Top=5000\r\nLeft=2147483647\r\nWidth=300\r\nHeight=200\r\n", QRect(980, 824, 300, 200),
            15);
    // The size not stored is the window's 174 x 150, giving 1280 - 174 = 1106 and 1024 - 150 =
    // 874.
    bounded("corner beyond the desktop, size not stored", "Top=99999\r\nLeft=1200\r\n",
            QRect(1106, 874, 174, 150), 15);
    // Only the top of the window has to be on screen; its bottom at 1090 may hang below.
    bounded("partly below the screen stays", "Top=900\r\nLeft=20\r\nWidth=300\r\nHeight=190\r\n",
            QRect(20, 900, 300, 190), 15);
    bounded("80 pixels of the title on the screen stay",
            "Top=10\r\nLeft=1200\r\nWidth=300\r\nHeight=200\r\n", QRect(1200, 10, 300, 200), 15);
    // At Left 1250 only 30 of its 300 pixels are on the desktop, too few, so the window is moved
    // fully inside to 980.
    bounded("30 pixels of the title come back",
            "Top=10\r\nLeft=1250\r\nWidth=300\r\nHeight=200\r\n", QRect(980, 10, 300, 200), 15);
    // Top 1015 leaves 9 pixels above the bottom edge, so the window moves up to 1024 - 200 = 824.
    bounded("the title's top 9 pixels come back",
            "Top=1015\r\nLeft=20\r\nWidth=300\r\nHeight=200\r\n", QRect(20, 824, 300, 200), 15);
    bounded("window at the desktop's far corner stays",
            "Top=824\r\nLeft=980\r\nWidth=300\r\nHeight=200\r\n", QRect(980, 824, 300, 200), 15);
    bounded("whole desktop stays", "Top=0\r\nLeft=0\r\nWidth=1280\r\nHeight=1024\r\n",
            QRect(0, 0, 1280, 1024), 15);
    // The font size is bounded by the desktop's 768 points of height.
    bounded("font beyond the desktop", "FontSize=2147483647\r\n", QRect(0, 0, 174, 150), 768);
    bounded("font as high as the desktop stays", "FontSize=768\r\n", QRect(0, 0, 174, 150), 768);
}

void tst_LayoutFile::windowSettings()
{
    QFETCH(QByteArray, file);
    Fixture f;
    if (!file.isNull())
        writeFile(f.path(), file);
    QCOMPARE(f.init(R"(1;%A%;"A";1;)"), 1);
    const FakeWindow &window = f.window(1);
    QTEST(window.setups, "setups");
    QTEST(window.rect, "rect");
    QTEST(window.threshold, "threshold");
    QTEST(window.goodColor, "goodColor");
    QTEST(window.badColor, "badColor");
    QTEST(window.checkEnabled, "checkEnabled");
    QTEST(window.fontColor, "fontColor");
    QTEST(window.fontSize, "fontSize");
    QTEST(window.fontName, "fontName");
    QCOMPARE(window.caption, QByteArray("A"));
    // The window is given the value "--" only through Setup, which runs in every row that has a
    // file.
    QCOMPARE(window.value, file.isNull() ? QByteArray() : QByteArray("--"));
}

// Where the compositor places every window (Wayland), a shown window reports a corner it was
// never given. The windows are neither cascaded nor moved to their stored corners, the file keeps
// the corners it held, a PID without one stays without one, and sizes are taken and saved.
void tst_LayoutFile::unplaceableWindowsKeepStoredCorners()
{
    Fixture f;
    QByteArray file = GoldenFile;
    // Drops the ECT section, from its header up to RPM's, so one placed PID has no stored corner.
    const qsizetype ect = file.indexOf("[%ECT%]");
    file.remove(ect, file.indexOf("[%RPM%]") - ect);
    writeFile(f.path(), file);
    // Must come before the INIT, which is when windows would be cascaded or moved.
    f.core.layoutFile().setWindowsPlaceable(false);
    QCOMPARE(f.init(FourPids), 1);

    // RPM takes its stored 180 x 90 size but stays at the origin rather than going to (200,100),
    // and no window is cascaded below another.
    QCOMPARE(f.window(1).rect, QRect(0, 0, 180, 90));
    QCOMPARE(f.window(2).rect, QRect(0, 0, 174, 150));
    QCOMPARE(f.window(3).rect, QRect(0, 0, 174, 150));
    // Every window now reports a corner the core never gave it, as under a compositor; RPM also
    // changes size.
    for (FakeWindow *window : std::as_const(f.frame.windows))
        window->rect.moveTo(-3, -30);
    f.window(1).rect.setSize({200, 100});
    QCOMPARE(f.core.SaveSettings(), PidGridCore::SaveOutcome::Saved);

    const QByteArrayList names{"%RPM%", "%MPH%", "%ECT%"};
    const profile::ProfileSnapshot saved(f.path(), names);
    const auto frame = [&saved](const QByteArray &name) {
        return QList<int>{saved.readInteger(name, "Left", 0), saved.readInteger(name, "Top", 0),
                          saved.readInteger(name, "Width", 0),
                          saved.readInteger(name, "Height", 0)};
    };
    // Stored corners are kept while the new size is saved; ECT, with no stored corner, is written
    // with -1 for Left and Top.
    QCOMPARE(frame("%RPM%"), QList<int>({200, 100, 200, 100}));
    QCOMPARE(frame("%MPH%"), QList<int>({0, 150, 174, 150}));
    QCOMPARE(frame("%ECT%"), QList<int>({-1, -1, 174, 150}));
}

void tst_LayoutFile::sharedIdSavesFirstPidAtFirstCell()
{
    Fixture f;
    // Two PIDs share Id 5, so both cells carry tag 5.
    f.init(R"(2;%A%;"A";5;%B%;"B";5;)");
    QCOMPARE(cells(f.core.pids()), QStringList({"0,1 A| #5", "0,2 B| #5"}));
    movePid(f.core, {0, 1}, {2, 1});
    f.window(1).threshold = 1;
    f.window(2).threshold = 2;
    // Cells are found by tag: the first cell in column-major order with tag 5 is (0,2), which was
    // B's before the move, and it is saved under A with A's threshold of 1, while B gets no
    // section.
    f.core.SaveSettings();
    const QByteArray saved = readFile(f.path());
    QVERIFY2(saved.startsWith("[%A%]\r\nID=5\r\nXpos=0\r\nYpos=2\r\n"), saved);
    QVERIFY2(saved.contains("Threshhold=1\r\n"), saved);
    QCOMPARE(saved.count('['), 1);
}

void tst_LayoutFile::fileHoldsOnlyPlacedPids()
{
    Fixture f;
    writeFile(f.path(), "[%OLD%]\r\nID=3\r\nXpos=4\r\nYpos=4\r\n[%A%]\r\nID=1\r\nXpos=2\r\n"
                        "Ypos=2\r\n");
    // OLD is not in this INIT and Z, with Id 0, gets no cell, so neither is saved.
    f.init(R"(2;%A%;"A";1;%Z%;"Z";0;)");
    f.core.SaveSettings();
    const QByteArray saved = readFile(f.path());
    QVERIFY2(saved.startsWith("[%A%]\r\nID=1\r\nXpos=2\r\nYpos=2\r\n"), saved);
    QCOMPARE(saved.count('['), 1);

    // With no PID in the grid there is nothing to keep: the file goes.
    f.init("0;");
    f.core.SaveSettings();
    QVERIFY(!QFile::exists(f.path()));
}

void tst_LayoutFile::unstorableSectionIsSkipped()
{
    Fixture f;
    // The first PID's quoted key holds a line break, so it cannot head a section; C's font name
    // gets one below.
    f.init("3;\"%A\r\nB%\";A;1;%B%;B;2;%C%;C;3;");
    QCOMPARE(cells(f.core.pids()).size(), 3);
    f.window(3).fontName = QStringLiteral("Two\nLines");
    f.core.SaveSettings();
    const QByteArray saved = readFile(f.path());
    QVERIFY2(saved.startsWith("[%B%]\r\nID=2\r\n"), saved);
    QCOMPARE(saved.count('['), 1);
    // The one section left is B's: its header and fourteen keys, each ending in CRLF.
    QCOMPARE(saved.count("\r\n"), 15);
    int reported = 0;
    for (const QByteArray &line : std::as_const(f.log))
        reported += line.startsWith("not saved: ") ? 1 : 0;
    // There is one log line for each PID left out, A and C.
    QCOMPARE(reported, 2);
}

void tst_LayoutFile::savePacketSavesAfterBox()
{
    Fixture f;
    f.init(FourPids);
    // Starts true so that the check fails unless the callback ran while the box was open.
    bool existedDuringBox = true;
    f.dialogs.duringDialog = [&](const QString &) { existedDuringBox = QFile::exists(f.path()); };
    QCOMPARE(f.send(hostlink::ptSave, ""), 0);
    QCOMPARE(f.dialogs.messages, QStringList{"saved"});
    QVERIFY(!existedDuringBox);
    // RPM, MPH and ECT have cells and OFF does not, so the file has three sections.
    QCOMPARE(readFile(f.path()).count('['), 3);
}

QTEST_MAIN(tst_LayoutFile)
#include "tst_layoutfile.moc"
