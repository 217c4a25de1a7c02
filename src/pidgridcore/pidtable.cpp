/*
 * Keeps the grid's 60 description cells apart from the 80 PID slots: each cell stores a slot
 * number plus the texts it shows, and the slot's record stores its cell back in Cell. Every text
 * write goes through setText, which records the touched cell's bit in changed_ until takeChanged
 * hands the set out. The name and Id look-ups come from index(), so refresh() finds only the slots
 * indexed since the last fill.
 */
#include "pidtable.h"

#include "bytes.h"

#include <stdexcept>
#include <utility>

namespace pidgrid {

namespace {

const std::array<QByteArray, PidTable::ColCount> Titles = {
    QByteArrayLiteral("Description"), QByteArrayLiteral("Value"),
    QByteArrayLiteral("Description"), QByteArrayLiteral("Value"),
    QByteArrayLiteral("Description"), QByteArrayLiteral("Value"),
};

void checkCell(int col, int row)
{
    if (col < 0 || col >= PidTable::ColCount || row < 0 || row >= PidTable::RowCount)
        throw std::out_of_range("grid cell out of range");
}

} // namespace

PidTable::Cell &PidTable::cell(int col, int row)
{
    checkCell(col, row);
    if (row == 0)
        throw std::out_of_range("the header row holds no cells");
    // Description columns 0, 2 and 4 become blocks 0, 1 and 2 of 20 rows each; for example, column
    // 4, row 20 gives 2 * 20 + 19 = 59, the last cell.
    return cells_[std::size_t((col / 2) * (RowCount - 1) + row - 1)];
}

const PidTable::Cell &PidTable::cell(int col, int row) const
{
    return const_cast<PidTable *>(this)->cell(col, row);
}

void PidTable::setText(QByteArray &target, int col, int row, QByteArrayView text)
{
    // A cell's bit is set only when assignBytes returns true, so writes that do not change the
    // text leave takeChanged empty.
    if (assignBytes(target, text))
        changed_.set(cellBit(col, row));
}

void PidTable::clear()
{
    for (int col = 0; col < ColCount; col += 2) {
        for (int row = 1; row < RowCount; ++row) {
            Cell &taken = cell(col, row);
            taken.slot = 0;
            // Writing the texts through setText, rather than resetting the cell, marks every cell
            // that showed something, so the grid redraws it as empty.
            setText(taken.text, col, row, {});
            setText(taken.value, col + 1, row, {});
        }
    }
    for (auto &slot : slots_)
        slot.reset();
    count_ = 0;
    slotsByName_.clear();
    slotsById_.clear();
}

void PidTable::index()
{
    slotsByName_.clear();
    slotsById_.clear();
    // Only slots up to count_ are indexed; a duplicated name or Id lists its slots in ascending
    // order.
    for (int slot = 1; slot <= count_; ++slot) {
        if (!holds(slot))
            continue;
        const PidRecord &pid = (*this)[slot];
        slotsByName_[pid.Name].append(slot);
        slotsById_[pid.Id].append(slot);
    }
}

const PidTable::Slots *PidTable::slotsNamed(QByteArrayView name) const
{
    // The name's bytes are borrowed, not copied, for the look-up.
    const auto found = slotsByName_.constFind(QByteArray::fromRawData(name.data(), name.size()));
    return found == slotsByName_.cend() ? nullptr : &*found;
}

const PidTable::Slots *PidTable::slotsWithId(qint32 id) const
{
    const auto found = slotsById_.constFind(id);
    return found == slotsById_.cend() ? nullptr : &*found;
}

const QByteArray &PidTable::text(int col, int row) const
{
    checkCell(col, row);
    if (row == 0)
        return Titles[std::size_t(col)];
    // A value column reads its description cell's entry: column 3 maps to column 2.
    const Cell &taken = cell(col - col % 2, row);
    return isValueColumn(col) ? taken.value : taken.text;
}

qint32 PidTable::tag(int col, int row) const
{
    checkCell(col, row);
    if (row == 0)
        return 0;
    const int slot = cell(col - col % 2, row).slot;
    return slot == 0 ? 0 : (*this)[slot].Id;
}

int PidTable::slotAt(int col, int row) const
{
    checkCell(col, row);
    return row == 0 ? 0 : cell(col - col % 2, row).slot;
}

void PidTable::markValueCells(int slot)
{
    for (int col : {0, 2, 4}) {
        for (int row = 1; row < RowCount; ++row) {
            if (cell(col, row).slot == slot)
                changed_.set(cellBit(col + 1, row));
        }
    }
}

QPoint PidTable::FindFreeCell() const
{
    // Searches column by column, so all of column 0 fills before column 2.
    for (int col : {0, 2, 4}) {
        for (int row = 1; row < RowCount; ++row) {
            if (cell(col, row).slot == 0)
                return {col, row};
        }
    }
    return {-1, -1};
}

void PidTable::place(int slot, QPoint at)
{
    PidRecord &pid = (*this)[slot];
    Cell &taken = cell(at.x(), at.y());
    taken.slot = slot;
    pid.Cell = at;
    setText(taken.text, at.x(), at.y(), pid.Description);
    setText(taken.value, at.x() + 1, at.y(), pid.Value);
}

void PidTable::putText(int col, int row, QByteArrayView text)
{
    if (isDescriptionCell(col, row))
        setText(cell(col, row).text, col, row, text);
}

bool PidTable::exchange(QPoint drag, qint32 dragTag, QPoint drop, qint32 dropTag,
                        const QByteArray &dropText)
{
    if (!isDescriptionCell(drag.x(), drag.y()) || !isDescriptionCell(drop.x(), drop.y()) ||
        tag(drag.x(), drag.y()) != dragTag || tag(drop.x(), drop.y()) != dropTag)
        return false;

    Cell &from = cell(drag.x(), drag.y());
    Cell &to = cell(drop.x(), drop.y());
    // The tags checked above guard against a table rebuilt during the drag. The drop cell keeps
    // its current text and the drag cell takes the text that the drop cell had before the drop.
    setText(to.value, drop.x() + 1, drop.y(), {});
    setText(from.value, drag.x() + 1, drag.y(), {});
    setText(from.text, drag.x(), drag.y(), dropText);
    std::swap(from.slot, to.slot);
    // After the swap each cell holds the other's PID, so each record's Cell is pointed at its new
    // position; a free cell has no record to update.
    if (from.slot != 0)
        (*this)[from.slot].Cell = drag;
    if (to.slot != 0)
        (*this)[to.slot].Cell = drop;
    return true;
}

const QList<int> &PidTable::refresh()
{
    refreshed_.clear();
    for (int col : {0, 2, 4}) {
        for (int row = 1; row < RowCount; ++row) {
            Cell &taken = cell(col, row);
            if (taken.slot == 0)
                continue;
            const Slots *sharing = slotsWithId((*this)[taken.slot].Id);
            if (!sharing)
                continue;
            // Every slot sharing the Id writes the same cell in turn, so the last one's texts
            // stay. For example, if Id 12 is in slots 3 and 9, refreshed_ gets 3 then 9 and the
            // cell shows slot 9.
            for (int slot : *sharing) {
                const PidRecord &pid = (*this)[slot];
                refreshed_.append(slot);
                setText(taken.text, col, row, pid.Description);
                setText(taken.value, col + 1, row, pid.Value);
            }
        }
    }
    return refreshed_;
}

CellSet PidTable::takeChanged()
{
    return std::exchange(changed_, {});
}

} // namespace pidgrid
