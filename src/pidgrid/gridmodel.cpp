#include "gridmodel.h"

#include "bytes.h"
#include "fields.h"

#include <QBrush>

#include <stdexcept>

namespace pidgrid {

namespace {

const std::array<QByteArray, GridModel::ColCount> Titles = {
    QByteArrayLiteral("Description"), QByteArrayLiteral("Value"),
    QByteArrayLiteral("Description"), QByteArrayLiteral("Value"),
    QByteArrayLiteral("Description"), QByteArrayLiteral("Value"),
};

void checkCell(int col, int row)
{
    if (col < 0 || col >= GridModel::ColCount || row < 0 || row >= GridModel::RowCount)
        throw std::out_of_range("grid cell out of range");
}

} // namespace

GridModel::GridModel(QObject *parent) : QAbstractTableModel(parent) {}

std::size_t GridModel::cellIndex(int col, int row)
{
    checkCell(col, row);
    if (row == 0)
        throw std::out_of_range("the header row holds no cells");
    return std::size_t((row - 1) * ColCount + col);
}

GridModel::Cell &GridModel::cell(int col, int row)
{
    return cells_[cellIndex(col, row)];
}

const GridModel::Cell &GridModel::cell(int col, int row) const
{
    return const_cast<GridModel *>(this)->cell(col, row);
}

const QByteArray &GridModel::text(int col, int row) const
{
    checkCell(col, row);
    if (row == 0)
        return Titles[std::size_t(col)];
    return cell(col, row).text;
}

void GridModel::setText(int col, int row, QByteArrayView text)
{
    const std::size_t at = cellIndex(col, row);
    if (assignBytes(cells_[at].text, text))
        changed_.set(at);
}

qint32 GridModel::tag(int col, int row) const
{
    checkCell(col, row);
    return row == 0 ? 0 : cell(col, row).tag;
}

void GridModel::setTag(int col, int row, qint32 tag)
{
    cell(col, row).tag = tag;
}

void GridModel::setColumnColour(int col, Colour colour)
{
    checkCell(col, 1);
    if (columnColours_[std::size_t(col)] == colour)
        return;
    columnColours_[std::size_t(col)] = colour;
    for (int row = 1; row < RowCount; ++row)
        changed_.set(cellIndex(col, row));
}

void GridModel::publish()
{
    if (changed_.none())
        return;
    for (int col = 0; col < ColCount; ++col) {
        int first = -1;
        for (int row = 1; row <= RowCount; ++row) {
            const bool changed = row < RowCount && changed_.test(cellIndex(col, row));
            if (changed && first < 0)
                first = row;
            if (!changed && first >= 0) {
                emit dataChanged(index(first - 1, col), index(row - 2, col));
                first = -1;
            }
        }
    }
    changed_.reset();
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
        return hosttext::displayText(text(index.column(), index.row() + 1));
    case Qt::BackgroundRole:
        return QBrush(toQColor(columnColour(index.column())));
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(Titles[std::size_t(section)]);
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace pidgrid
