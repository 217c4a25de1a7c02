#pragma once

#include "colour.h"

#include <QAbstractTableModel>
#include <QByteArray>

#include <array>
#include <bitset>

namespace pidgrid {

// The content of the PID grid: 6 columns by 21 rows, row 0 being the fixed header. Each cell
// holds a text and a tag; a description cell with tag 0 is free. Views see rows 1 to 20 as
// their rows 0 to 19 and row 0 as the horizontal header.
//
// Setters only change the content; publish() tells the views of a batch of changes at once, so
// a whole DATA packet costs one repaint. It names only the cells whose text or colour changed
// since the last publish, one range per run of such cells down a column, so that a view
// repaints those and leaves the unchanged ones, descriptions above all, alone.
class GridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int ColCount = 6;
    static constexpr int RowCount = 21;

    static bool isDescriptionColumn(int col) { return col == 0 || col == 2 || col == 4; }
    static bool isValueColumn(int col) { return col == 1 || col == 3 || col == 5; }

    explicit GridModel(QObject *parent = nullptr);

    // Row 0 gives the column titles.
    const QByteArray &text(int col, int row) const;
    // Copies the bytes into the cell's own buffer, which is reused when it is large enough.
    void setText(int col, int row, QByteArrayView text);
    qint32 tag(int col, int row) const;
    void setTag(int col, int row, qint32 tag);
    Colour columnColour(int col) const { return columnColours_.at(std::size_t(col)); }
    void setColumnColour(int col, Colour colour);

    void publish();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Cell
    {
        QByteArray text;
        qint32 tag = 0;
    };
    static constexpr std::size_t CellCount = std::size_t(ColCount * (RowCount - 1));
    static std::size_t cellIndex(int col, int row);
    Cell &cell(int col, int row);
    const Cell &cell(int col, int row) const;

    std::array<Cell, CellCount> cells_;
    std::bitset<CellCount> changed_;
    std::array<Colour, ColCount> columnColours_{};
};

} // namespace pidgrid
