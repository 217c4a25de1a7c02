#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace pidgrid {

class PidGridCore;

// The description cell a drag of the grid started from.
struct DragCell
{
    int Row = -1;
    int Column = -1;
    qint32 Tag = -1;
};

// The description cell the dragged text was dropped on, as it was before the drop.
struct DropCell
{
    int Row = -1;
    int Column = -1;
    QByteArray Text;
    qint32 Tag = -1;

    bool none() const { return Row < 0; }
};

// What the exchange needs of the window around the grid.
class DragFrame
{
public:
    virtual ~DragFrame() = default;
    // Keeps the mouse pointer inside the main window until ReleasePointer. Where the platform
    // cannot confine the pointer this does nothing and the drag goes on without it.
    virtual void ConfinePointer() = 0;
    virtual void ReleasePointer() = 0;
    // Fits the height of one grid row (0 to 20) to its text.
    virtual void FitRowHeight(int row) = 0;
};

// The drag state of the grid and the handlers of its drag-and-drop events. Dragging a PID's
// description cell onto another description cell exchanges the PIDs (descriptions and tags) of
// the two positions, or moves the PID when the other cell is free. Rows count the header as
// row 0; a handler that returns false refuses.
class DragExchange
{
public:
    DragExchange(PidGridCore &core, DragFrame &frame);

    // Only a description cell that shows a PID can be dragged.
    bool pidgridOleDrag(int row, int col, const QByteArray &text);
    void pidgridOleDragStart();
    // No drop on the header row or on a value column.
    bool pidgridOleDragOver(int row, int col) const;
    // Also raised for text dragged in from another program.
    bool pidgridOleDrop(int row, int col, const QByteArray &text);
    // Raised at every end of a drag of this grid, cancelled ones included.
    void pidgridOleDragStop();

    DragCell DragSource;
    DropCell DropTarget;

private:
    PidGridCore &core_;
    DragFrame &frame_;
};

} // namespace pidgrid
