#pragma once

#include "colour.h"
#include "pidtable.h"

#include <QAbstractTableModel>
#include <QByteArray>

#include <array>

namespace pidgrid {

class PidGridCore;

// Shows the core's grid to the views: 6 columns by 21 rows, row 0 being the fixed header. Views
// see rows 1 to 20 as their rows 0 to 19 and row 0 as the horizontal header. Text set on a cell
// (a drop) goes to the core.
//
// After each of the core's steps it names only the cells whose text changed, one range per run
// of such cells down a column, so that a view repaints those and leaves the unchanged ones,
// descriptions above all, alone: a whole DATA packet costs one repaint.
class GridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int ColCount = PidTable::ColCount;
    static constexpr int RowCount = PidTable::RowCount;

    explicit GridModel(PidGridCore &core, QObject *parent = nullptr);

    // Row 0 gives the column titles.
    const QByteArray &text(int col, int row) const;
    qint32 tag(int col, int row) const;
    Colour columnColour(int col) const { return columnColours_.at(std::size_t(col)); }
    // Value columns light yellow, description columns light cyan.
    void ColorColumns();
    void setColumnColour(int col, Colour colour);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void publish(const CellSet &cells);

    PidGridCore &core_;
    std::array<Colour, ColCount> columnColours_{};
};

} // namespace pidgrid
