/*
 * Presents the core's PID table as a Qt table model of RowCount - 1 rows and ColCount columns,
 * with table row 0 used as the header, so model row r is table row r + 1. Changes come from the
 * core's cellsChanged signal through publish, which turns the set of changed cells into one
 * dataChanged range for each run of changed rows in a column; pidsReset reapplies the column
 * colours through ColorColumns. data shows each cell's bytes as text and greys out value cells
 * whose value is stale; setData hands dropped text back to the core.
 */
#include "gridmodel.h"

#include "fields.h"
#include "pidgridcore.h"
#include "qtcolour.h"

#include <QBrush>

namespace pidgrid {

namespace {

// A value cell whose PID's value is old or missing.
const QColor StaleBackground(0xd0, 0xd0, 0xd0);
const QColor StaleText(0x80, 0x80, 0x80);

} // namespace

GridModel::GridModel(PidGridCore &core, QObject *parent) : QAbstractTableModel(parent), core_(core)
{
    connect(&core_, &PidGridCore::cellsChanged, this, &GridModel::publish);
    connect(&core_, &PidGridCore::pidsReset, this, &GridModel::ColorColumns);
    ColorColumns();
}

const QByteArray &GridModel::text(int col, int row) const
{
    return core_.pids().text(col, row);
}

qint32 GridModel::tag(int col, int row) const
{
    return core_.pids().tag(col, row);
}

void GridModel::ColorColumns()
{
    // Columns 1, 3 and 5 share one colour and 0, 2 and 4 another; setColumnColour signals only a
    // real change, so repeated calls after a reset emit nothing.
    for (int col : {1, 3, 5})
        setColumnColour(col, HexToColor("f9f08c"));
    for (int col : {0, 2, 4})
        setColumnColour(col, HexToColor("c3f8fd"));
}

void GridModel::setColumnColour(int col, Colour colour)
{
    if (columnColours_[std::size_t(col)] == colour)
        return;
    columnColours_[std::size_t(col)] = colour;
    // Covers model rows 0 to RowCount - 2 of the column, which is every row, for the background
    // role only.
    emit dataChanged(index(0, col), index(RowCount - 2, col), {Qt::BackgroundRole});
}

void GridModel::publish(const CellSet &cells)
{
    for (int col = 0; col < ColCount; ++col) {
        int first = -1;
        // The loop runs one past the last table row, where changed is false, so a run reaching the
        // last row is still emitted. For example, rows 3 to 5 changed in a column emit dataChanged
        // for model rows 2 to 4.
        for (int row = 1; row <= RowCount; ++row) {
            const bool changed = row < RowCount && cells.test(PidTable::cellBit(col, row));
            if (changed && first < 0)
                first = row;
            if (!changed && first >= 0) {
                emit dataChanged(index(first - 1, col), index(row - 2, col));
                first = -1;
            }
        }
    }
}

int GridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : RowCount - 1;
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColCount;
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // Model rows are offset by one from table rows, whose row 0 is the header.
        return hosttext::displayText(text(index.column(), index.row() + 1));
    case Qt::BackgroundRole:
        // Only value columns turn grey when stale; description columns keep their column colour.
        if (core_.valueStale(index.column(), index.row() + 1) &&
            PidTable::isValueColumn(index.column()))
            return QBrush(StaleBackground);
        return QBrush(toQColor(columnColour(index.column())));
    case Qt::ForegroundRole:
        if (core_.valueStale(index.column(), index.row() + 1) &&
            PidTable::isValueColumn(index.column()))
            return QBrush(StaleText);
        return {};
    default:
        return {};
    }
}

// The grid control's drop: the bytes of a cell of this grid, or another program's text.
bool GridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const QByteArray text =
        value.typeId() == QMetaType::QByteArray ? value.toByteArray() : value.toString().toUtf8();
    core_.putCellText(index.column(), index.row() + 1, text);
    return true;
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColCount)
        return {};
    // The header text comes from table row 0, read as Latin-1.
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(text(section, 0));
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Cells are enabled and selectable but not ItemIsEditable, so the view opens no editor.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace pidgrid
