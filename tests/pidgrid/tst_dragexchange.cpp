#include "Unit2.h"
#include "dragexchange.h"
#include "errorlog.h"
#include "fakes.h"
#include "gridmodel.h"
#include "gridview.h"

#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

using namespace pidgrid;
using hostlink::HostPacket;

namespace {

// Alpha (0,1), Bravo (0,2), Charlie (0,3), Delta (0,4); (0,5) is the first free cell.
const QByteArray FourPids = R"(4;%A%;"Alpha";11;%B%;"Bravo";12;%C%;"Charlie";13;%D%;"Delta";14;)";
const QByteArray FourValues = "%A%,1;%B%,2;%C%,3;%D%,4;";

// Records what the exchange asked of the window around the grid.
class FakeDragFrame : public DragFrame
{
public:
    void ConfinePointer() override { calls.append("confine"); }
    void ReleasePointer() override { calls.append("release"); }
    void FitRowHeight(int row) override { calls.append("fit " + QString::number(row)); }

    QStringList calls;
};

// Every description cell that holds a tag or a text, with the value cell beside it:
// "(col,row) description = value #tag"; a value cell whose tag differs adds "/tag".
QStringList layout(const GridModel &grid)
{
    QStringList cells;
    for (int col : {0, 2, 4}) {
        for (int row = 1; row < GridModel::RowCount; ++row) {
            const qint32 tag = grid.tag(col, row);
            if (tag == 0 && grid.text(col, row).isEmpty() && grid.tag(col + 1, row) == 0)
                continue;
            QString cell = QStringLiteral("(%1,%2) %3 = %4 #%5")
                               .arg(col)
                               .arg(row)
                               .arg(QString::fromUtf8(grid.text(col, row)),
                                    QString::fromUtf8(grid.text(col + 1, row)))
                               .arg(tag);
            if (grid.tag(col + 1, row) != tag)
                cell += '/' + QString::number(grid.tag(col + 1, row));
            cells.append(cell);
        }
    }
    return cells;
}

// The grid control's part of a drag from one cell to another: the events in their order, the
// dropped text put into the drop cell when the drop is taken. Gives the events' answers.
QString dragAndDrop(DragExchange &exchange, GridModel &grid, QPoint from, QPoint to)
{
    const QByteArray text = grid.text(from.x(), from.y());
    if (!exchange.pidgridOleDrag(from.y(), from.x(), text))
        return QStringLiteral("drag refused");
    exchange.pidgridOleDragStart();
    QString answers = QStringLiteral("dragged");
    if (!exchange.pidgridOleDragOver(to.y(), to.x())) {
        answers += QStringLiteral(", over refused");
    } else if (!exchange.pidgridOleDrop(to.y(), to.x(), text)) {
        answers += QStringLiteral(", drop refused");
    } else {
        grid.setText(to.x(), to.y(), text);
        answers += QStringLiteral(", dropped");
    }
    exchange.pidgridOleDragStop();
    return answers;
}

} // namespace

class tst_DragExchange : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        FakeFrame frame;
        FakeDialogs dialogs;
        PidGridCore core{frame, dialogs};
        FakeDragFrame dragFrame;
        DragExchange exchange{core, dragFrame};

        Fixture()
        {
            send(hostlink::ptInit, FourPids);
            send(hostlink::ptData, FourValues);
        }
        qint32 send(quint32 type, const QByteArray &text)
        {
            return core.WMCopyData(HostPacket{type, text});
        }
        GridModel &grid() { return core.grid(); }
    };

    // The main window with the grid control, on the offscreen platform.
    struct WindowFixture
    {
        QTemporaryDir logDir;
        ErrorLog errorLog{logDir.path(), logDir.path() + "/fallback"};
        FakeDialogs dialogs;
        TForm2 form{dialogs, errorLog};

        WindowFixture()
        {
            form.WMCopyData(HostPacket{hostlink::ptInit, FourPids});
            form.WMCopyData(HostPacket{hostlink::ptData, FourValues});
            form.show();
        }
        GridModel &grid() { return form.core().grid(); }
        QPoint centre(int col, int row) const
        {
            return form.pidgrid->visualRect(form.pidgrid->model()->index(row - 1, col)).center();
        }
    };

private slots:
    void handlers_data();
    void handlers();
    void dropFromOtherProgramLeavesNoTarget();
    void gridRebuiltDuringDragExchangesNothing();
    void controlTakesTextFromOtherProgram();
    void controlReportsEveryEndOfItsDrag();
};

void tst_DragExchange::handlers_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QStringList>("afterDrop");
    QTest::addColumn<QStringList>("afterData");
    QTest::addColumn<QStringList>("frameCalls");
    QTest::addColumn<QPoint>("freeCell");

    const QStringList shown = {"(0,1) Alpha = 1 #11", "(0,2) Bravo = 2 #12",
                               "(0,3) Charlie = 3 #13", "(0,4) Delta = 4 #14"};
    const QStringList confined = {"confine", "release"};
    const QPoint firstFree(0, 5);

    QTest::newRow("value cell") << QPoint(1, 1) << QPoint(0, 3) << "drag refused" << shown << shown
                                << QStringList() << firstFree;
    QTest::newRow("free cell") << QPoint(0, 5) << QPoint(0, 3) << "drag refused" << shown << shown
                               << QStringList() << firstFree;
    QTest::newRow("header") << QPoint(0, 0) << QPoint(0, 3) << "drag refused" << shown << shown
                            << QStringList() << firstFree;
    QTest::newRow("over a value cell") << QPoint(0, 1) << QPoint(3, 2) << "dragged, over refused"
                                       << shown << shown << confined << firstFree;
    QTest::newRow("over the header") << QPoint(0, 1) << QPoint(2, 0) << "dragged, over refused"
                                     << shown << shown << confined << firstFree;

    QTest::newRow("exchange of two PIDs")
        << QPoint(0, 1) << QPoint(0, 3) << "dragged, dropped"
        << QStringList{"(0,1) Charlie =  #13", "(0,2) Bravo = 2 #12", "(0,3) Alpha =  #11",
                       "(0,4) Delta = 4 #14"}
        << QStringList{"(0,1) Charlie = 3 #13", "(0,2) Bravo = 2 #12", "(0,3) Alpha = 1 #11",
                       "(0,4) Delta = 4 #14"}
        << QStringList{"confine", "release", "fit 3", "fit 1"} << firstFree;

    // The old cell is free again and the first one FindFreeCell hands out.
    QTest::newRow("move to a free cell")
        << QPoint(0, 2) << QPoint(2, 7) << "dragged, dropped"
        << QStringList{"(0,1) Alpha = 1 #11", "(0,3) Charlie = 3 #13", "(0,4) Delta = 4 #14",
                       "(2,7) Bravo =  #12"}
        << QStringList{"(0,1) Alpha = 1 #11", "(0,3) Charlie = 3 #13", "(0,4) Delta = 4 #14",
                       "(2,7) Bravo = 2 #12"}
        << QStringList{"confine", "release", "fit 7", "fit 2"} << QPoint(0, 2);

    QTest::newRow("drop on its own cell")
        << QPoint(0, 4) << QPoint(0, 4) << "dragged, dropped"
        << QStringList{"(0,1) Alpha = 1 #11", "(0,2) Bravo = 2 #12", "(0,3) Charlie = 3 #13",
                       "(0,4) Delta =  #14"}
        << shown << QStringList{"confine", "release", "fit 4", "fit 4"} << firstFree;
}

void tst_DragExchange::handlers()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QString, answers);
    QFETCH(QStringList, afterDrop);
    QFETCH(QStringList, afterData);
    QFETCH(QStringList, frameCalls);
    QFETCH(QPoint, freeCell);
    Fixture f;
    FakeWindow &alpha = *f.frame.windows.at(0);
    alpha.updates = 0;

    QCOMPARE(dragAndDrop(f.exchange, f.grid(), from, to), answers);
    QCOMPARE(layout(f.grid()), afterDrop);
    QCOMPARE(f.dragFrame.calls, frameCalls);
    QCOMPARE(f.core.FindFreeCell(), freeCell);
    QVERIFY(f.exchange.DropTarget.none());
    // The windows and the table are not touched.
    QCOMPARE(alpha.updates, 0);
    QCOMPARE(f.core.Pids[1].Value, QByteArray("1"));

    QCOMPARE(f.send(hostlink::ptData, FourValues), 1);
    QCOMPARE(layout(f.grid()), afterData);
    // A later drag that finds no drop changes nothing.
    dragAndDrop(f.exchange, f.grid(), {0, 1}, {1, 1});
    QCOMPARE(layout(f.grid()), afterData);
}

// Text from another program is dropped on a description cell without a drag of this grid: the
// target it leaves must not take part in a later drag of the grid that ends without a drop.
void tst_DragExchange::dropFromOtherProgramLeavesNoTarget()
{
    Fixture f;
    QVERIFY(f.exchange.pidgridOleDragOver(3, 0));
    QVERIFY(f.exchange.pidgridOleDrop(3, 0, "From an editor"));
    f.grid().setText(0, 3, "From an editor");

    QVERIFY(f.exchange.pidgridOleDrag(1, 0, "Alpha"));
    f.exchange.pidgridOleDragStart();
    f.exchange.pidgridOleDragStop();
    const QStringList expected = {"(0,1) Alpha = 1 #11", "(0,2) Bravo = 2 #12",
                                  "(0,3) From an editor = 3 #13", "(0,4) Delta = 4 #14"};
    QCOMPARE(layout(f.grid()), expected);
    QCOMPARE(f.dragFrame.calls, QStringList({"confine", "release"}));

    // The next refresh brings the PID's own description back.
    f.send(hostlink::ptData, FourValues);
    QCOMPARE(f.grid().text(0, 3), QByteArray("Charlie"));
}

// An INIT handled while the pointer still holds a PID rebuilds the grid: the positions the
// drag started from are gone, and exchanging their tags would show one PID twice.
void tst_DragExchange::gridRebuiltDuringDragExchangesNothing()
{
    Fixture f;
    QVERIFY(f.exchange.pidgridOleDrag(1, 0, "Alpha"));
    f.exchange.pidgridOleDragStart();
    f.send(hostlink::ptInit, R"(2;%D%;"Delta";14;%A%;"Alpha";11;)");
    QVERIFY(f.exchange.pidgridOleDragOver(2, 0));
    QVERIFY(f.exchange.pidgridOleDrop(2, 0, "Alpha"));
    f.grid().setText(0, 2, "Alpha");
    f.exchange.pidgridOleDragStop();

    QVERIFY(f.exchange.DropTarget.none());
    f.send(hostlink::ptData, "%A%,1;%D%,4;");
    QCOMPARE(layout(f.grid()), QStringList({"(0,1) Delta = 4 #14", "(0,2) Alpha = 1 #11"}));
}

// The control puts text dragged in from another program into a description cell, shows red
// arrows at the cell under the pointer, and takes no drop on a value cell.
void tst_DragExchange::controlTakesTextFromOtherProgram()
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

    f.form.WMCopyData(HostPacket{hostlink::ptData, FourValues});
    QCOMPARE(f.grid().text(0, 3), QByteArray("Charlie"));
}

// A drag of the control's own ends at once where the platform has no drag (offscreen): the
// end is still reported, and the start never comes after it (it would confine the pointer
// with nothing left to release it).
void tst_DragExchange::controlReportsEveryEndOfItsDrag()
{
    WindowFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    GridView &grid = *f.form.pidgrid;
    QStringList events;
    grid.OnOleDrag = [&](int row, int col, const QByteArray &text) {
        events.append(QStringLiteral("drag %1,%2 %3").arg(col).arg(row).arg(text));
        return f.form.pidgridOleDrag(row, col, text);
    };
    grid.OnOleDragStart = [&] { events.append("start"); };
    grid.OnOleDragStop = [&](Qt::DropAction effect) {
        events.append(QStringLiteral("stop %1").arg(int(effect)));
        f.form.pidgridOleDragStop();
    };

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
    QCOMPARE(events, QStringList({"drag 0,2 Bravo", "stop 0"}));
    QCOMPARE(f.form.dragState().DragSource.Tag, 12);

    events.clear();
    pressAndPull(1, 2);
    pressAndPull(0, 6);
    QCOMPARE(events, QStringList({"drag 1,2 2", "drag 0,6 "}));
    QCOMPARE(layout(f.grid()).size(), 4);
}

QTEST_MAIN(tst_DragExchange)
#include "tst_dragexchange.moc"
