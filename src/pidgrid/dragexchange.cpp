#include "dragexchange.h"

#include "pidgridcore.h"

#include <utility>

namespace pidgrid {

DragExchange::DragExchange(PidGridCore &core, DragFrame &frame) : core_(core), frame_(frame) {}

bool DragExchange::pidgridOleDrag(int row, int col, const QByteArray &)
{
    // Text dropped in from another program sets a target that no drag of ours follows: a drag
    // only ever exchanges with the cell it was dropped on itself.
    DropTarget = {};
    if (GridModel::isValueColumn(col))
        return false;
    DragSource = {row, col, core_.grid().tag(col, row)};
    return DragSource.Tag != 0;
}

void DragExchange::pidgridOleDragStart()
{
    frame_.ConfinePointer();
}

bool DragExchange::pidgridOleDragOver(int row, int col) const
{
    return row != 0 && !GridModel::isValueColumn(col);
}

bool DragExchange::pidgridOleDrop(int row, int col, const QByteArray &)
{
    DropTarget = {};
    if (row == 0 || !GridModel::isDescriptionColumn(col))
        return false;
    const GridModel &grid = core_.grid();
    DropTarget = {row, col, grid.text(col, row), grid.tag(col, row)};
    return true;
}

void DragExchange::pidgridOleDragStop()
{
    frame_.ReleasePointer();
    if (DropTarget.none())
        return;

    // The state is cleared first, so that nothing that fails below can leave a target for a
    // later drag.
    const DropCell drop = std::exchange(DropTarget, {});
    const DragCell drag = DragSource;
    DragSource.Tag = -1;

    // A packet handled while the drag was under way may have rebuilt the grid (INIT): the
    // positions of then are gone, and exchanging their tags would show a PID twice.
    GridModel &grid = core_.grid();
    if (drag.Row < 0 || grid.tag(drag.Column, drag.Row) != drag.Tag ||
        grid.tag(drop.Column, drop.Row) != drop.Tag)
        return;

    grid.setText(drop.Column + 1, drop.Row, {});
    grid.setText(drag.Column + 1, drag.Row, {});
    grid.setText(drag.Column, drag.Row, drop.Text);
    grid.setTag(drag.Column, drag.Row, drop.Tag);
    grid.setTag(drag.Column + 1, drag.Row, drop.Tag);
    grid.setTag(drop.Column, drop.Row, drag.Tag);
    grid.setTag(drop.Column + 1, drop.Row, drag.Tag);
    frame_.FitRowHeight(drop.Row);
    frame_.FitRowHeight(drag.Row);
    core_.ColorColumns();
}

} // namespace pidgrid
