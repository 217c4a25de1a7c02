/*
 * Drives GridModel through a CoreFixture's init and data packets and checks the results. It covers
 * which cells dataChanged names, the text, tag and header the model shows, what a drop stores, the
 * colours ResetPids gives to columns, and greying of a value cell whose PID no data packet has
 * updated. signalledCells flattens the spy's ranges into sorted (column, row) points, in the
 * numbering used by text() and tag().
 */
#include "fakes.h"
#include "gridmodel.h"
#include "qtcolour.h"

#include <QBrush>

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace pidgrid;

class tst_GridModel : public QObject
{
    Q_OBJECT

private slots:
    void dataSignalsChangedCellsOnly();
    void showsCoreAndTakesDrops();
    void resetColoursColumns();
    void staleValueCellsAreGrey();
};

// The (column, row) cells the model's signals name, row 1 being the first below the header; a
// cell named twice appears twice.
static QList<QPoint> signalledCells(const QSignalSpy &changed)
{
    QList<QPoint> cells;
    for (const QList<QVariant> &arguments : changed) {
        const auto topLeft = arguments.at(0).value<QModelIndex>();
        const auto bottomRight = arguments.at(1).value<QModelIndex>();
        for (int col = topLeft.column(); col <= bottomRight.column(); ++col)
            for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                cells.append(QPoint(col, row + 1));
    }
    // Sorting by column and then row makes the result independent of the order the signals came
    // in.
    std::sort(cells.begin(), cells.end(),
              [](QPoint a, QPoint b) { return std::pair(a.x(), a.y()) < std::pair(b.x(), b.y()); });
    return cells;
}

void tst_GridModel::dataSignalsChangedCellsOnly()
{
    CoreFixture f;
    GridModel model(f.core);
    f.init(numberedInit(60));
    // The spy is made after init, so only the data packets' changes are recorded.
    QSignalSpy changed(&model, &GridModel::dataChanged);

    QCOMPARE(f.send(hostlink::ptData, numberedData(60)), 1);
    QList<QPoint> values;
    // The expected list holds every value cell of the odd columns, in the same column-then-row
    // order signalledCells produces.
    for (int col : {1, 3, 5})
        for (int row = 1; row < GridModel::RowCount; ++row)
            values.append(QPoint(col, row));
    QCOMPARE(signalledCells(changed), values);
    // One range for each value column: the view is told of a packet at once.
    QCOMPARE(changed.size(), 3);
    QCOMPARE(model.text(5, 20), QByteArray("600"));

    changed.clear();
    QCOMPARE(f.send(hostlink::ptData, numberedData(60)), 1);
    // Sending the same values again names no cell: unchanged values are not signalled.
    QVERIFY(changed.isEmpty());

    QCOMPARE(f.send(hostlink::ptData, numberedData(60, 23, 7)), 1);
    // Only the single cell whose value differs is signalled.
    QCOMPARE(signalledCells(changed), QList<QPoint>({QPoint(3, 3)}));
    QCOMPARE(model.text(3, 3), QByteArray("7"));
}

void tst_GridModel::showsCoreAndTakesDrops()
{
    CoreFixture f;
    GridModel model(f.core);
    f.init(R"(1;%A%;"Öl °C";4;)");
    f.send(hostlink::ptData, "%A%,12;");
    // index(row, col) sits one row above text() and tag(), so index(0, 0) is the description at
    // text row 1.
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Öl °C"));
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("12"));
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Value"));
    QCOMPARE(model.tag(1, 1), 4);

    // Another program's text is Unicode; this grid's own drag carries the cell's bytes.
    QVERIFY(model.setData(model.index(2, 0), QStringLiteral("Öl")));
    QCOMPARE(model.text(0, 3), QStringLiteral("Öl").toUtf8());
    QVERIFY(model.setData(model.index(3, 2), QByteArray("\xd6l")));
    QCOMPARE(model.text(2, 4), QByteArray("\xd6l"));
    QCOMPARE(model.tag(2, 4), 0);
}

void tst_GridModel::resetColoursColumns()
{
    CoreFixture f;
    GridModel model(f.core);
    // The colour set here is overwritten by ResetPids: odd columns get one colour and even columns
    // the other.
    model.setColumnColour(0, 0);
    f.core.ResetPids();
    for (int col = 0; col < GridModel::ColCount; ++col)
        QCOMPARE(model.columnColour(col), HexToColor(col % 2 ? "f9f08c" : "c3f8fd"));
}

// Only value cells grey, and only those of the stale PID; its description keeps its colour.
void tst_GridModel::staleValueCellsAreGrey()
{
    CoreFixture f;
    GridModel model(f.core);
    f.init(numberedInit(2));
    // Only P1 gets a value after this, so P2's value cell is the one expected to show grey.
    f.core.hostMessage(hostlink::WM_HOSTSTATUS, "live;0;reading");
    f.send(hostlink::ptData, "%P1%,5;");
    const auto background = [&model](int row, int col) {
        return model.index(row, col).data(Qt::BackgroundRole).value<QBrush>().color();
    };
    const QColor valueColour = toQColor(HexToColor("f9f08c"));
    QCOMPARE(background(0, 1), valueColour);
    QVERIFY(background(1, 1) != valueColour);
    QVERIFY(model.index(1, 1).data(Qt::ForegroundRole).isValid());
    QVERIFY(!model.index(0, 1).data(Qt::ForegroundRole).isValid());
    QCOMPARE(background(1, 0), toQColor(HexToColor("c3f8fd")));

    QSignalSpy changed(&model, &GridModel::dataChanged);
    // Once P2 gets a value, its cell is signalled and its normal colour returns.
    f.send(hostlink::ptData, "%P2%,6;");
    QVERIFY(signalledCells(changed).contains(QPoint(1, 2)));
    QCOMPARE(background(1, 1), valueColour);
}

QTEST_MAIN(tst_GridModel)
#include "tst_gridmodel.moc"
