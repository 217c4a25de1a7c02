#pragma once

#include "pidvaluewindow.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QVarLengthArray>

#include <array>
#include <bitset>
#include <memory>
#include <optional>

namespace pidgrid {

// One PID announced by the host.
struct PidRecord
{
    qint32 Id = 0;
    QByteArray Name;
    QByteArray Description;
    QByteArray Value;
    std::unique_ptr<PidValueWindow> Window;
    // The PID's description cell (column, row), or (-1, -1) while it has none.
    QPoint Cell{-1, -1};
    // The window's Left and Top as the layout file held them at INIT, -1 where it held none.
    int StoredLeft = -1;
    int StoredTop = -1;

    bool Unplaced() const { return Cell.x() < 0; }
};

inline constexpr int MaxPids = 80;

// The grid's cells that changed, one bit per cell of rows 1 to 20 (see PidTable::cellBit).
using CellSet = std::bitset<6 * 20>;

// The 80 slots of the PID table, numbered 1 to 80, and the grid of 6 columns by 21 rows they
// are shown in, row 0 being the header. Each description cell (columns 0, 2 and 4) holds at most
// one PID; the value cell to its right shows that PID's value. A cell's tag is the Id of its
// PID, 0 for a free cell. What a cell shows is kept apart from the PID: a drop may put any text
// into a description cell, and an exchange empties both value cells until the next refresh.
class PidTable
{
public:
    static constexpr int ColCount = 6;
    static constexpr int RowCount = 21;
    using Slots = QVarLengthArray<int, 2>;

    static bool isDescriptionColumn(int col) { return col == 0 || col == 2 || col == 4; }
    static bool isValueColumn(int col) { return col == 1 || col == 3 || col == 5; }
    static bool isDescriptionCell(int col, int row)
    {
        return isDescriptionColumn(col) && row >= 1 && row < RowCount;
    }
    static std::size_t cellBit(int col, int row) { return std::size_t((row - 1) * ColCount + col); }

    // Slots above count() are empty.
    int count() const { return count_; }
    void setCount(int count) { count_ = count; }
    bool holds(int slot) const { return slots_.at(std::size_t(slot - 1)).has_value(); }
    PidRecord &operator[](int slot) { return *slots_.at(std::size_t(slot - 1)); }
    const PidRecord &operator[](int slot) const { return *slots_.at(std::size_t(slot - 1)); }
    PidRecord &create(int slot) { return slots_.at(std::size_t(slot - 1)).emplace(); }

    // Empties every cell, then every slot, in slot order.
    void clear();
    // Builds the look-ups by name and Id once the slots are filled.
    void index();
    const Slots *slotsNamed(QByteArrayView name) const;
    const Slots *slotsWithId(qint32 id) const;

    // Any cell of the grid; row 0 gives the column titles.
    const QByteArray &text(int col, int row) const;
    qint32 tag(int col, int row) const;
    // The slot of the PID in the cell's description cell, 0 for a free cell or the header.
    int slotAt(int col, int row) const;
    // Marks the value cells of the PID's description cells as changed, to be shown anew.
    void markValueCells(int slot);
    QPoint FindFreeCell() const; // (column, row), or (-1, -1) when every cell is taken

    // Puts the PID into a free description cell, with its description and value.
    void place(int slot, QPoint cell);
    // Text dropped on a description cell; its PID stays.
    void putText(int col, int row, QByteArrayView text);
    // The end of a drag: the drag cell takes the drop cell's earlier text, the two cells
    // exchange their PIDs, and both value cells are emptied. Cells whose tags are no longer
    // those the drag saw (the table was rebuilt meanwhile) are left alone; returns whether the
    // exchange was made.
    bool exchange(QPoint drag, qint32 dragTag, QPoint drop, qint32 dropTag,
                  const QByteArray &dropText);
    // Every taken description cell in column-major order shows, for each PID in slot order whose
    // Id is the cell's tag, that PID's description and value. Gives the slots in the order they
    // were shown, a PID once for each cell that carries its Id.
    const QList<int> &refresh();

    // The cells whose text changed since the last call.
    CellSet takeChanged();

private:
    struct Cell
    {
        int slot = 0; // the PID in a description cell, 0 when free
        QByteArray text;
        QByteArray value;
    };
    Cell &cell(int col, int row);
    const Cell &cell(int col, int row) const;
    void setText(QByteArray &target, int col, int row, QByteArrayView text);

    std::array<std::optional<PidRecord>, MaxPids> slots_;
    int count_ = 0;
    // The description cells, by description column (0, 1, 2 for columns 0, 2, 4) and row 1 to 20.
    std::array<Cell, 3 * 20> cells_;
    CellSet changed_;
    QHash<QByteArray, Slots> slotsByName_;
    QHash<qint32, Slots> slotsById_;
    QList<int> refreshed_;
};

} // namespace pidgrid
