#include "Unit2.h"
#include "errorlog.h"
#include "fakes.h"
#include "gridmodel.h"
#include "gridview.h"
#include "paintrecordinggrid.h"

#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTest>

using namespace pidgrid;
using hostlink::HostPacket;

namespace {

// Alpha (0,1), Bravo (0,2), Charlie (0,3), Delta (0,4); (0,5) is the first free cell.
const QByteArray FourPids = R"(4;%A%;"Alpha";11;%B%;"Bravo";12;%C%;"Charlie";13;%D%;"Delta";14;)";
const QByteArray FourValues = "%A%,1;%B%,2;%C%,3;%D%,4;";

// The number of description cells that hold a PID.
int taken(const GridModel &grid)
{
    int count = 0;
    for (int col : {0, 2, 4})
        for (int row = 1; row < GridModel::RowCount; ++row)
            count += grid.tag(col, row) != 0;
    return count;
}

// The pixels the window holds, not a fresh rendering as QWidget::grab would give.
QImage shownPixels(QWidget &widget)
{
    const QRect area(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size());
    return widget.screen()
        ->grabWindow(widget.window()->winId(), area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

void addZooms()
{
    QTest::addColumn<int>("zoom");
    QTest::newRow("unzoomed") << 0;
    QTest::newRow("zoomed") << 7;
}

// How many pixels differ; where any do, both images are saved, under the names given, to be
// looked at.
int differingPixels(const QImage &a, const QImage &b, const QString &nameA, const QString &nameB)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    }
    if (differing) {
        a.save(nameA);
        b.save(nameB);
    }
    return differing;
}

} // namespace

// The grid control's drag and drop, in the main window on the offscreen platform.
class tst_GridView : public QObject
{
    Q_OBJECT

    struct WindowFixture
    {
        QTemporaryDir logDir;
        ErrorLog errorLog{logDir.path(), logDir.path() + "/fallback"};
        FakeDialogs dialogs;
        TForm2 form{dialogs, errorLog};

        WindowFixture()
        {
            form.core().WMCopyData(HostPacket{hostlink::ptInit, FourPids});
            form.core().WMCopyData(HostPacket{hostlink::ptData, FourValues});
            form.show();
        }
        GridModel &grid() { return form.grid(); }
        QPoint centre(int col, int row) const
        {
            return form.pidgrid->visualRect(form.pidgrid->model()->index(row - 1, col)).center();
        }
    };

private slots:
    void controlTakesTextFromOtherProgram();
    void controlReportsEveryEndOfItsDrag();
    void cellsLookAsTheStyleDrawsThem_data();
    void cellsLookAsTheStyleDrawsThem();
    void changedTextsRepaintAsAFreshGrid_data();
    void changedTextsRepaintAsAFreshGrid();
};

// The control puts text dragged in from another program into a description cell, shows red
// arrows at the cell under the pointer, and takes no drop on a value cell.
void tst_GridView::controlTakesTextFromOtherProgram()
{
    WindowFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    GridView &grid = *f.form.pidgrid;
    QWidget &viewport = *grid.viewport();
    QMimeData mimeData;
    mimeData.setText(QStringLiteral("Öl °C"));
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;

    QDragEnterEvent enter(f.centre(0, 3), actions, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&viewport, &enter);
    QVERIFY(enter.isAccepted());

    QDragMoveEvent overValue(f.centre(1, 3), actions, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&viewport, &overValue);
    QVERIFY(!overValue.isAccepted());
    QCOMPARE(grid.dropArrowCell(), QPoint(-1, -1));

    QDragMoveEvent over(f.centre(0, 3), actions, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&viewport, &over);
    QVERIFY(over.isAccepted());
    QCOMPARE(over.dropAction(), Qt::CopyAction);
    QCOMPARE(grid.dropArrowCell(), QPoint(0, 3));
    const QRect cell = grid.visualRect(grid.model()->index(2, 0));
    const QImage shown = viewport.grab().toImage();
    QCOMPARE(shown.pixelColor(cell.left() + 1, cell.center().y()), QColor(Qt::red));
    QCOMPARE(shown.pixelColor(cell.right() - 1, cell.center().y()), QColor(Qt::red));

    QDropEvent drop(f.centre(0, 3), actions, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&viewport, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
    QCOMPARE(grid.dropArrowCell(), QPoint(-1, -1));
    QCOMPARE(f.grid().text(0, 3), QStringLiteral("Öl °C").toUtf8());
    QCOMPARE(f.grid().tag(0, 3), 13);
    QCOMPARE(f.grid().text(0, 1), QByteArray("Alpha"));
    QCOMPARE(f.grid().text(1, 3), QByteArray("3"));

    // A drop on a value cell is refused, should it ever come.
    QDragEnterEvent again(f.centre(1, 2), actions, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&viewport, &again);
    QDropEvent dropOnValue(f.centre(1, 2), actions, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&viewport, &dropOnValue);
    QVERIFY(!dropOnValue.isAccepted());
    QCOMPARE(f.grid().text(1, 2), QByteArray("2"));

    f.form.core().WMCopyData(HostPacket{hostlink::ptData, FourValues});
    QCOMPARE(f.grid().text(0, 3), QByteArray("Charlie"));
}

// A drag of the control's own ends at once where the platform has no drag (offscreen): the
// end is still reported, and the start never comes after it (it would confine the pointer
// with nothing left to release it).
void tst_GridView::controlReportsEveryEndOfItsDrag()
{
    WindowFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    GridView &grid = *f.form.pidgrid;
    QStringList events;
    connect(&grid, &GridView::oleDrag, &grid,
            [&](int row, int col, const QByteArray &text, bool *accept) {
                events.append(
                    QStringLiteral("drag %1,%2 %3 %4").arg(col).arg(row).arg(text).arg(*accept));
            });
    connect(&grid, &GridView::oleDragStart, &grid, [&] { events.append("start"); });
    connect(&grid, &GridView::oleDragStop, &grid, [&](Qt::DropAction effect) {
        events.append(QStringLiteral("stop %1").arg(int(effect)));
    });

    const auto pressAndPull = [&](int col, int row) {
        const QPoint at = f.centre(col, row);
        QMouseEvent press(QEvent::MouseButtonPress, at, grid.viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid.viewport(), &press);
        const QPoint pulled = at + QPoint(0, QApplication::startDragDistance() + 2);
        QMouseEvent move(QEvent::MouseMove, pulled, grid.viewport()->mapToGlobal(pulled),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid.viewport(), &move);
        QMouseEvent release(QEvent::MouseButtonRelease, pulled,
                            grid.viewport()->mapToGlobal(pulled), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(grid.viewport(), &release);
        QTest::qWait(20);
    };

    pressAndPull(0, 2);
    QCOMPARE(events, QStringList({"drag 0,2 Bravo 1", "stop 0"}));
    QCOMPARE(f.form.core().dragSource().Tag, 12);

    events.clear();
    pressAndPull(1, 2);
    pressAndPull(0, 6);
    QCOMPARE(events, QStringList({"drag 1,2 2 0", "drag 0,6  0"}));
    QCOMPARE(taken(f.grid()), 4);
}

void tst_GridView::cellsLookAsTheStyleDrawsThem_data()
{
    addZooms();
}

// The grid's own painting gives the pixels of the table with the style's delegate and its own
// grid lines: digits, descriptions, an empty cell, a text wider than its cell, a selected cell,
// a text in another colour, and the lines, scrolled too.
void tst_GridView::cellsLookAsTheStyleDrawsThem()
{
    QFETCH(int, zoom);
    QStandardItemModel model(4, 3);
    const QStringList texts{
        "1234.5", "Engine Speed", "",        "-0.25", "°C Öl", "Vehicle Speed Sensor B", "N/A",
        "7",      "fi fl ffi",    "Coolant", "100",   "x"};
    for (int i = 0; i < texts.size(); ++i) {
        auto *item = new QStandardItem(texts[i]);
        item->setBackground(QColor::fromHsv(i * 30, 60, 250));
        if (i == 10)
            item->setForeground(Qt::gray);
        model.setItem(i / 3, i % 3, item);
    }
    GridView own;
    GridView styled;
    styled.setItemDelegate(new QStyledItemDelegate(&styled));
    styled.setGridStyle(Qt::SolidLine);
    QImage images[2];
    GridView *grids[] = {&own, &styled};
    for (int k = 0; k < 2; ++k) {
        GridView &grid = *grids[k];
        grid.setModel(&model);
        grid.setZoom(zoom);
        for (int row = 1; row <= 4; ++row)
            grid.fitRowHeight(row);
        grid.resize(420, 90);
        // The window shown first would take the focus, and its current cell a focus frame.
        grid.setFocusPolicy(Qt::NoFocus);
        grid.selectionModel()->select(model.index(2, 1), QItemSelectionModel::Select);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.horizontalScrollBar()->setValue(37);
        grid.verticalScrollBar()->setValue(1);
        images[k] = grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QCOMPARE(images[0].size(), images[1].size());
    QCOMPARE(differingPixels(images[0], images[1], QStringLiteral("grid-own-%1.png").arg(zoom),
                             QStringLiteral("grid-styled-%1.png").arg(zoom)),
             0);
}

void tst_GridView::changedTextsRepaintAsAFreshGrid_data()
{
    addZooms();
}

// A changed value repaints only from its first changed character on, and the grid then holds the
// pixels of a grid that showed the new texts from the start: a last digit, a sign, a longer and a
// shorter number, a number turning into a word and back, a text too wide for its cell, a cell
// turning grey with its text, and the selected cell. The left column changes; the right one
// stays as it was.
void tst_GridView::changedTextsRepaintAsAFreshGrid()
{
    QFETCH(int, zoom);
    const QList<std::pair<QString, QString>> changes{
        {"12.34", "12.35"}, {"12.34", "-12.34"}, {"9.5", "10.5"},
        {"100", "99"},      {"-0.25", "0.25"},   {"1.11", "7.77"},
        {"42", "Engine"},   {"Engine", "42"},    {"3.3", "333333333333333333333.3"},
        {"5", "5"},         {"17.0", "17.5"},    {"2.5", "2.75"},
    };
    const int greyed = 10;
    const int selected = 11;
    QStandardItemModel before(int(changes.size()), 2);
    QStandardItemModel after(int(changes.size()), 2);
    for (int row = 0; row < changes.size(); ++row) {
        before.setItem(row, 0, new QStandardItem(changes[row].first));
        after.setItem(row, 0, new QStandardItem(changes[row].second));
        for (QStandardItemModel *model : {&before, &after}) {
            model->item(row, 0)->setBackground(QColor(249, 240, 140));
            model->setItem(row, 1, new QStandardItem(QStringLiteral("Engine Speed")));
            model->item(row, 1)->setBackground(QColor(195, 248, 253));
        }
    }
    after.item(greyed, 0)->setBackground(QColor(0xd0, 0xd0, 0xd0));
    after.item(greyed, 0)->setForeground(QColor(0x80, 0x80, 0x80));

    PaintRecordingGrid changed;
    GridView fresh;
    QImage images[2];
    GridView *grids[] = {&changed, &fresh};
    for (int k = 0; k < 2; ++k) {
        GridView &grid = *grids[k];
        grid.setModel(k == 0 ? &before : &after);
        grid.setZoom(zoom);
        for (int row = 1; row <= changes.size(); ++row)
            grid.fitRowHeight(row);
        grid.setDefaultColumnWidth(GridView::DefaultColumnWidth);
        grid.resize(300, 500);
        grid.setFocusPolicy(Qt::NoFocus);
        grid.selectionModel()->select(grid.model()->index(selected, 0),
                                      QItemSelectionModel::Select);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
    }

    // Every change is told apart, as the host's packets are; the texts shown first are known to
    // the grid only once each of them has been repainted for a change of its own.
    for (int row = 0; row < changes.size(); ++row)
        before.item(row, 0)->setText(QStringLiteral("~"));
    for (int row = 0; row < changes.size(); ++row)
        before.item(row, 0)->setText(changes[row].first);
    changed.painted = QRegion();
    for (int row = 0; row < changes.size(); ++row) {
        before.item(row, 0)->setText(changes[row].second);
        if (row == greyed) {
            before.item(row, 0)->setBackground(after.item(row, 0)->background());
            before.item(row, 0)->setForeground(after.item(row, 0)->foreground());
        }
    }
    QCoreApplication::processEvents();
    images[0] = shownPixels(*changed.viewport());
    images[1] = shownPixels(*fresh.viewport());
    QCOMPARE(images[0].size(), images[1].size());
    QCOMPARE(differingPixels(images[0], images[1], QStringLiteral("grid-changed-%1.png").arg(zoom),
                             QStringLiteral("grid-fresh-%1.png").arg(zoom)),
             0);

    // The last digit repaints alone; the unchanged text not at all; the word, the grey cell and
    // the selected one whole.
    const auto cell = [&](int row) { return changed.visualRect(before.index(row, 0)); };
    const QRegion lastDigit = changed.painted & cell(0);
    QVERIFY(!lastDigit.isEmpty());
    QVERIFY(lastDigit.boundingRect().left() > cell(0).left() + cell(0).width() / 8);
    QVERIFY((changed.painted & cell(9)).isEmpty());
    for (int row : {6, 7, greyed, selected})
        QCOMPARE(changed.painted & cell(row), QRegion(cell(row)));
    QCOMPARE(changed.painted & changed.visualRect(before.index(0, 1)), QRegion());
}

QTEST_MAIN(tst_GridView)
#include "tst_gridview.moc"
