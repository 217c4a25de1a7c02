/*
 * Tests the main form and its grid as a user and the host see them: widget geometry and anchoring,
 * the column fit at each zoom, packets reaching the grid model and the PID windows, the popup menu
 * and the checking messages, the error log, the debug window, and that the grid repaints only the
 * cells that change. Most tests build a FormFixture, send an INIT packet before any DATA through
 * core().WMCopyData, and then read the widgets. The repaint test builds its own GridModel over a
 * CoreFixture and shows it in a PaintRecordingGrid paced by a RepaintThrottle.
 */
#include "Unit2.h"
#include "debugform.h"
#include "errorlog.h"
#include "fakes.h"
#include "formfixture.h"
#include "gridmodel.h"
#include "gridview.h"
#include "paintrecordinggrid.h"
#include "pidwindow.h"
#include "repaintthrottle.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <numeric>

using namespace pidgrid;

namespace {

// INIT packet: a count of 3, then for each PID its tag, its quoted description and a number. The
// PIDs take the description cells of column 0 in this order, so Engine Speed is model row 0 and
// Throttle Pos model row 2.
const QByteArray ThreePids =
    R"(3;%RPM%;"Engine Speed";7;%MPH%;"Vehicle Speed";12;%TPS%;"Throttle Pos";3;)";

// Keeps the actions' order, so a comparison checks the order of the menu items as well as their
// texts.
QStringList texts(const QList<QAction *> &actions)
{
    QStringList result;
    for (const QAction *action : actions)
        result.append(action->text());
    return result;
}

} // namespace

class tst_Unit2 : public QObject
{
    Q_OBJECT

private slots:
    void controls();
    void anchors();
    void fitGridAtZoom25();
    void widenedColumnStaysUntilRefit();
    void gridRepaintsChangedCellsOnly();
    void packetsReachGridAndWindows();
    void gridMenuShowsAndHidesWindows();
    void windowHideAllReachesMainWindow();
    void checkingMessagesLeaveMenuUnchecked();
    void exceptionsGoToErrorLog();
    void debuggerButtonShowsDebugWindow();
};

void tst_Unit2::controls()
{
    FormFixture f;
    TForm2 &form = f.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QString("Kavro Gauges"));
    // The grid keeps an 8 pixel margin on both sides (8 + 774 + 8 = 790), and its bottom at 548
    // leaves 6 pixels above the bottom row of controls at 554.
    QCOMPARE(form.centralWidget()->size(), QSize(790, 592));
    QCOMPARE(form.pidgrid->geometry(), QRect(8, 8, 774, 540));
    QCOMPARE(form.TrackBar1->geometry(), QRect(0, 554, 257, 32));
    // This slider range is the grid's zoom range; its top value, 25, is the one fitGridAtZoom25
    // uses.
    QCOMPARE(form.TrackBar1->minimum(), -3);
    QCOMPARE(form.TrackBar1->maximum(), 25);
    QCOMPARE(form.TrackBar1->value(), 0);
    QCOMPARE(form.Label1->pos(), QPoint(303, 554));
    QCOMPARE(form.Label1->text(), QString("Status Message"));
    QCOMPARE(form.msgtxt->pos(), QPoint(432, 554));
    QCOMPARE(form.msgtxt->text(), QString("None"));
    QCOMPARE(form.Label2->pos(), QPoint(753, 573));
    QCOMPARE(form.Label2->text(), QString("v1.09"));
    QCOMPARE(form.Button1->geometry(), QRect(629, 571, 75, 20));
    QCOMPARE(form.Button1->text(), QString("Debugger"));
    QCOMPARE(form.Timer1->interval(), 1000);
    QVERIFY(form.Timer1->isActive());
    QCOMPARE(texts(form.PopupMenu1->actions()),
             QStringList({"Hide/Show PID Window", "Show All", "Hide All"}));
    QCOMPARE(texts(form.menuBar()->actions()), QStringList{"File"});
    QCOMPARE(texts(form.File1->actions()), QStringList{"Delete INI File"});

    GridView &grid = *form.pidgrid;
    // Six columns in description/value pairs; 20 data rows, which the grid counts from 1 because
    // its row 0 is the header.
    QCOMPARE(grid.model()->columnCount(), 6);
    QCOMPARE(grid.model()->rowCount(), 20);
    QCOMPARE(grid.model()->headerData(1, Qt::Horizontal).toString(), QString("Value"));
    QCOMPARE(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    // The description column and the value column get different background colours.
    QCOMPARE(grid.model()->index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(),
             QColor(195, 248, 253));
    QCOMPARE(grid.model()->index(0, 1).data(Qt::BackgroundRole).value<QBrush>().color(),
             QColor(249, 240, 140));
}

void tst_Unit2::anchors()
{
    FormFixture f;
    TForm2 &form = f.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Growing the form by 100 by 50 grows the grid by the same amounts and moves the bottom
    // controls down 50; only Label2 and Button1 also move right by 100, while TrackBar1, Label1
    // and msgtxt keep their x.
    form.resize(form.width() + 100, form.height() + 50);
    QCOMPARE(form.centralWidget()->size(), QSize(890, 642));
    QCOMPARE(form.pidgrid->geometry(), QRect(8, 8, 874, 590));
    QCOMPARE(form.TrackBar1->geometry(), QRect(0, 604, 257, 32));
    QCOMPARE(form.Label1->pos(), QPoint(303, 604));
    QCOMPARE(form.msgtxt->pos(), QPoint(432, 604));
    QCOMPARE(form.Label2->pos(), QPoint(853, 623));
    QCOMPARE(form.Button1->geometry(), QRect(729, 621, 75, 20));
}

void tst_Unit2::fitGridAtZoom25()
{
    FormFixture f;
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    GridView &grid = *f.form.pidgrid;
    // Heights at zoom 0, kept to show that the zoom makes every row and the header taller.
    const int rowAtZero = grid.gridRowHeight(1);
    const int headerAtZero = grid.gridRowHeight(0);

    f.form.TrackBar1->setValue(25);
    QCOMPARE(grid.zoom(), 25);
    // Taller rows bring the vertical scroll bar, which narrows the visible width.
    QTRY_VERIFY(grid.verticalScrollBar()->isVisible());
    // Lets the refit that follows the narrower viewport run before the widths are read.
    QCoreApplication::processEvents();

    for (int row = 1; row <= 20; ++row)
        QVERIFY(grid.gridRowHeight(row) > rowAtZero);
    QVERIFY(grid.gridRowHeight(0) > headerAtZero);

    QList<int> widths;
    int total = 0;
    for (int col = 0; col < 6; ++col) {
        widths.append(grid.columnWidth(col));
        total += widths.last();
    }
    QCOMPARE(total, grid.viewport()->width());
    const auto [narrowest, widest] = std::minmax_element(widths.begin(), widths.end());
    // QTest::toString returns an array made with new[], which the unique_ptr frees after the
    // check.
    const std::unique_ptr<char[]> shown(QTest::toString(widths));
    QVERIFY2(*widest - *narrowest <= 1, shown.get());
    // The pixels left over by rounding go to column 0, so it is the widest.
    QCOMPARE(widths[0], *widest);
    QVERIFY(!grid.horizontalScrollBar()->isVisible());
}

namespace {

QList<int> columnWidths(const GridView &grid)
{
    QList<int> widths;
    for (int col = 0; col < 6; ++col)
        widths.append(grid.columnWidth(col));
    return widths;
}

// Reads as, e.g., "130 129 129 129 129 129 in 775", used as the failure text of the fit checks.
QByteArray shownWidths(const GridView &grid)
{
    QByteArrayList widths;
    for (int width : columnWidths(grid))
        widths.append(QByteArray::number(width));
    return widths.join(' ') + " in " + QByteArray::number(grid.viewport()->width());
}

// The columns fill the visible width, all equal but for the pixels left over by rounding,
// which go to the first.
bool fitted(const GridView &grid)
{
    // With six columns the remainder of the division is at most 5, hence leftOver < 6; e.g. 775
    // pixels give 130 and five of 129.
    const QList<int> widths = columnWidths(grid);
    const int leftOver = widths[0] - widths[1];
    return std::all_of(widths.begin() + 2, widths.end(),
                       [&widths](int width) { return width == widths[1]; }) &&
           leftOver >= 0 && leftOver < 6 &&
           std::accumulate(widths.begin(), widths.end(), 0) == grid.viewport()->width();
}

} // namespace

// A column the user widens keeps its width, although the horizontal scroll bar it brings takes
// height from the viewport; the window's resizing and the zoom fit the columns again.
void tst_Unit2::widenedColumnStaysUntilRefit()
{
    FormFixture f;
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    GridView &grid = *f.form.pidgrid;
    // QTRY because the first fit may come only after the form has been laid out.
    QTRY_VERIFY2(fitted(grid), shownWidths(grid));

    // 150 pixels wider than a fitted column pushes the total past the viewport, which brings the
    // horizontal scroll bar.
    const int widened = grid.columnWidth(0) + 150;
    grid.horizontalHeader()->resizeSection(0, widened);
    QTRY_VERIFY(grid.horizontalScrollBar()->isVisible());
    // Gives a deferred refit time to run, so the comparison shows that the scroll bar alone does
    // not undo the user's width.
    QTest::qWait(50);
    QCOMPARE(grid.columnWidth(0), widened);

    f.form.resize(f.form.width() + 40, f.form.height());
    QTRY_VERIFY(!grid.horizontalScrollBar()->isVisible());
    QVERIFY2(fitted(grid), shownWidths(grid));

    grid.horizontalHeader()->resizeSection(2, grid.columnWidth(2) + 150);
    QTRY_VERIFY(grid.horizontalScrollBar()->isVisible());
    // A zoom change refits as well, taking back the widened column 2.
    f.form.TrackBar1->setValue(3);
    QTRY_VERIFY(!grid.horizontalScrollBar()->isVisible());
    QVERIFY2(fitted(grid), shownWidths(grid));
}

void tst_Unit2::packetsReachGridAndWindows()
{
    FormFixture f;
    // WMCopyData answers 1 for each packet handled here.
    QCOMPARE(f.form.core().WMCopyData({hostlink::ptInit, ThreePids}), 1);
    QCOMPARE(f.form.msgtxt->text(), QString("Watching for PID Data"));
    // DATA items are tag,value pairs; the MPH PID gets no value in this packet.
    QCOMPARE(f.form.core().WMCopyData({hostlink::ptData, "%RPM%,2500;%TPS%,12.5;"}), 1);

    QAbstractItemModel &model = *f.form.pidgrid->model();
    QCOMPARE(model.index(0, 0).data().toString(), QString("Engine Speed"));
    QCOMPARE(model.index(0, 1).data().toString(), QString("2500"));
    QCOMPARE(model.index(2, 1).data().toString(), QString("12.5"));

    TPidWnd &rpm = f.window(1);
    // A PID window stays hidden until it is shown from a menu.
    QVERIFY(!rpm.isVisible());
    QCOMPARE(rpm.windowTitle(), QString("Engine Speed"));
    QCOMPARE(rpm.shown().title, QString("Engine Speed"));
    QCOMPARE(rpm.valueText(), QByteArray("2500"));
    QCOMPARE(rpm.frameRect().topLeft(), QPoint(0, 0));
    // The windows are stacked from (0, 0): window 2 begins where window 1's frame ends.
    QCOMPARE(f.window(2).frameRect().top(), rpm.frameRect().height());
}

void tst_Unit2::gridMenuShowsAndHidesWindows()
{
    FormFixture f;
    f.form.core().WMCopyData({hostlink::ptInit, ThreePids});
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    // A right click makes the cell under the pointer the current one.
    GridView &grid = *f.form.pidgrid;
    // Model row 1 is grid row 2, Vehicle Speed, whose window is slot 2.
    const QRect cell = grid.visualRect(grid.model()->index(1, 0));
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, cell.center());
    QCOMPARE(grid.currentIndex(), grid.model()->index(1, 0));
    // The action toggles the window of the current cell; a second trigger hides it again.
    f.form.ShowPIDWindow1->trigger();
    QVERIFY(f.window(2).isVisible());
    QVERIFY(!f.window(1).isVisible());
    f.form.ShowPIDWindow1->trigger();
    QVERIFY(!f.window(2).isVisible());

    // A free cell has no window to show.
    f.form.pidgrid->setCurrentIndex(f.form.pidgrid->model()->index(10, 2));
    f.form.ShowPIDWindow1->trigger();

    f.form.ShowAll1->trigger();
    for (int slot = 1; slot <= 3; ++slot)
        QVERIFY(f.window(slot).isVisible());
    f.form.HideAll1->trigger();
    for (int slot = 1; slot <= 3; ++slot)
        QVERIFY(!f.window(slot).isVisible());
}

void tst_Unit2::windowHideAllReachesMainWindow()
{
    FormFixture f;
    f.form.core().WMCopyData({hostlink::ptInit, ThreePids});
    f.form.ShowAll1->trigger();
    // The window's Hide All goes through MainHandle, which must be the core itself, so it hides
    // every window, its own included.
    QCOMPARE(f.window(3).MainHandle, static_cast<MessageTarget *>(&f.form.core()));
    f.window(3).HideAll1->trigger();
    for (int slot = 1; slot <= 3; ++slot)
        QVERIFY(!f.window(slot).isVisible());
}

void tst_Unit2::checkingMessagesLeaveMenuUnchecked()
{
    FormFixture f;
    f.form.core().WMCopyData({hostlink::ptInit, ThreePids});
    TPidWnd &window = f.window(1);

    // The checking-on message sets CheckEnabled on every window but leaves the menu item
    // unchecked.
    QCOMPARE(f.form.core().SendMessage(hostlink::WM_CHECKINGON), 0);
    for (int slot = 1; slot <= 3; ++slot) {
        QVERIFY(f.window(slot).CheckEnabled);
        QVERIFY(!f.window(slot).EnableChecking1->isChecked());
    }
    window.EnableChecking1->trigger();
    QVERIFY(window.EnableChecking1->isChecked());
    QVERIFY(window.CheckEnabled);
    window.EnableChecking1->trigger();
    QVERIFY(!window.EnableChecking1->isChecked());
    QVERIFY(!window.CheckEnabled);

    // Checked again by hand, then turned off by the host: the flag drops while the check mark
    // stays.
    window.EnableChecking1->trigger();
    QCOMPARE(f.form.core().SendMessage(hostlink::WM_CHECKINGOFF), 0);
    QVERIFY(!window.CheckEnabled);
    QVERIFY(window.EnableChecking1->isChecked());
}

void tst_Unit2::exceptionsGoToErrorLog()
{
    FormFixture f;
    // Writes one log line: a prefix, a space and the message, ended by a newline.
    f.form.AppException("List index out of bounds (5)");
    QFile file(QDir(f.logDir.path()).filePath("kavrogauges_plon_pidgrid.log"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Two parts because the newline that ends the one line leaves an empty part after it.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].endsWith(" List index out of bounds (5)"));
}

void tst_Unit2::debuggerButtonShowsDebugWindow()
{
    FormFixture f;
    // The debug window reads the form's own debug log, which the DATA packet below fills with its
    // text and a "--" line.
    Tdebugfrm debugfrm(f.form.debugLog());
    f.form.setDebugWindow(&debugfrm);
    f.form.core().WMCopyData({hostlink::ptData, "%RPM%,1;"});
    f.form.Button1->click();
    QVERIFY(debugfrm.isVisible());
    // QTRY because the memo is filled only once the window is shown.
    QTRY_COMPARE(debugfrm.Memo1->toPlainText(), QString("%RPM%,1;\n--"));
}

void tst_Unit2::gridRepaintsChangedCellsOnly()
{
    CoreFixture core;
    GridModel model(core.core);
    core.init(numberedInit(60));
    QCOMPARE(core.send(hostlink::ptData, numberedData(60)), 1);
    displaycore::RepaintThrottle throttle;
    PaintRecordingGrid grid;
    grid.setRepaintThrottle(&throttle);
    // The throttle is set before the model, so repaints are paced from the first paint on.
    grid.setModel(&model);
    grid.resize(800, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QTRY_VERIFY(!grid.painted.isEmpty());
    // Grid rows count from 1 and model rows from 0, hence the minus 1. The union of the first and
    // last cell's rectangles covers the run of cells, and clipping to the viewport drops the part
    // scrolled out of sight.
    auto cellArea = [&](int col, int firstRow, int lastRow) {
        return QRegion(grid.visualRect(model.index(firstRow - 1, col)) |
                       grid.visualRect(model.index(lastRow - 1, col))) &
               grid.viewport()->rect();
    };

    // Two values change, the others are sent again unchanged; a description is dropped on by
    // the user.
    QTest::qWait(3 * displaycore::RepaintThrottle::Interval);
    // Cleared only after three throttle intervals, so that no repaint still pending from the first
    // show lands in the count.
    grid.painted = QRegion();
    QByteArray packet = numberedData(60, 3, 7);
    packet.replace("%P45%,450;", "%P45%,9;");
    QCOMPARE(core.send(hostlink::ptData, packet), 1);
    core.core.putCellText(2, 1, "dropped");
    // The two changed value cells, (1,3) and (5,5), and the description cell the user dropped on,
    // (2,1).
    const QRegion changed = cellArea(1, 3, 3) + cellArea(5, 5, 5) + cellArea(2, 1, 1);
    QTRY_COMPARE(grid.painted, changed);
    QTest::qWait(3 * displaycore::RepaintThrottle::Interval);
    // A second look after the throttle has had time shows that no later repaint adds to the
    // region.
    QCOMPARE(grid.painted, changed);

    // The next packet brings the description back; the one after it changes nothing, and
    // nothing repaints.
    grid.painted = QRegion();
    // The same packet again puts the PID's description back in cell (2,1); its values are
    // unchanged, so only that cell repaints.
    QCOMPARE(core.send(hostlink::ptData, packet), 1);
    QTRY_COMPARE(grid.painted, cellArea(2, 1, 1));
    QTest::qWait(3 * displaycore::RepaintThrottle::Interval);
    grid.painted = QRegion();
    QCOMPARE(core.send(hostlink::ptData, packet), 1);
    QTest::qWait(3 * displaycore::RepaintThrottle::Interval);
    QCOMPARE(grid.painted, QRegion());

    // A new column colour repaints the whole column, scrolled or not.
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    QTRY_VERIFY(!grid.painted.isEmpty());
    QTest::qWait(3 * displaycore::RepaintThrottle::Interval);
    grid.painted = QRegion();
    model.setColumnColour(4, 0x8cf0f9);
    // Still scrolled, so the expected column region is clipped to the rows now in view.
    QVERIFY(grid.verticalScrollBar()->value() > 0);
    QTRY_COMPARE(grid.painted, cellArea(4, 1, 20));
}

// QTEST_MAIN makes the program's main; the moc include is needed because the Q_OBJECT class is
// declared in this file.
QTEST_MAIN(tst_Unit2)
#include "tst_Unit2.moc"
