#pragma once

#include "facecanvas.h"
#include "repaintthrottle.h"

#include <QByteArray>
#include <QColor>
#include <QHeaderView>
#include <QPersistentModelIndex>
#include <QRegion>
#include <QTableView>
#include <QTimer>

#include <utility>
#include <vector>

namespace pidgrid {

class GridModel;

// The header row of the grid, whose height the grid fits to its font.
class GridHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit GridHeader(QWidget *parent = nullptr);
    void setFittedHeight(int height);
    QSize sizeHint() const override;

private:
    int fittedHeight_ = 22;
};

// The PID grid control: cells that cannot be edited, black grid lines, a grey header row, both
// scroll bars as needed, a zoom that adds points to every font, rows fitted to their text and
// columns scaled to fill the visible width. The user may resize columns: the grid refits them
// only when told to (scaleColumnsToFill), never on its own, not even when a scroll bar comes
// or goes.
//
// A cell's text can be dragged and dropped on another cell (as plain text, so that other
// programs can take part). The drag raises these signals in this order; rows count the header
// as row 0. Those that carry `accept` may be refused: it points at true, and a receiver that
// sets it to false refuses (connect them directly, as the grid reads the flag at once):
//   oleDrag       a drag is about to start from the cell; refused, no drag starts;
//   oleDragStart  the drag has started (with the platform's drag under way);
//   oleDragOver   the pointer moves onto a cell; refused, the cell accepts no drop;
//   oleDrop       text is dropped on a cell, from this grid or from another program;
//                 accepted, the grid puts the text into the cell (the model's setData);
//   oleDragStop   a drag of this grid has ended, with the drop's effect: at every end,
//                 cancelled ones and failures included.
// A drop copies: the source of the text, this grid or another program, keeps it.
class GridView : public QTableView, private displaycore::ThrottledPainter
{
    Q_OBJECT
public:
    static constexpr int CellFontPixels = 13;
    static constexpr int HeaderFontPixels = 11;
    static constexpr int DefaultColumnWidth = 128;
    explicit GridView(QWidget *parent = nullptr);

    // The host may send far more packets than anyone can read: with a throttle, changed cells
    // repaint when it comes round; without one, at once.
    using displaycore::ThrottledPainter::setRepaintThrottle;

    int zoom() const { return zoom_; }
    void setZoom(int points);
    QFont cellFont() const;
    QFont headerFont() const;

    // Row 0 is the header row; rows 1 to 20 hold the cells.
    void fitRowHeight(int row);
    int gridRowHeight(int row) const;
    void setDefaultColumnWidth(int width);
    void scaleColumnsToFill();

    // The colour of the arrows that show the drop position while text is dragged over the grid.
    void setArrowColor(const QColor &colour);
    // The cell the arrows point at, (column, row), or (-1, -1) when they are hidden.
    QPoint dropArrowCell() const;

signals:
    void oleDrag(int row, int col, const QByteArray &text, bool *accept);
    void oleDragStart();
    void oleDragOver(int row, int col, bool *accept);
    void oleDrop(int row, int col, const QByteArray &text, bool *accept);
    void oleDragStop(Qt::DropAction effect);

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    static QFont zoomed(int pixels, int zoom);
    int fillWidth() const;
    GridModel *cells() const;
    void startCellDrag(const QModelIndex &index);
    void raiseDragStart();
    void finishCellDrag(Qt::DropAction effect);
    void showDropArrows(const QModelIndex &index);
    void paintPending() override;

    // What a cell showed when it was last repainted for a change of its own.
    struct ShownCell
    {
        bool known = false;
        QString text;
        QVariant background;
        QVariant foreground;
    };
    // The part of the cell that a change since it was last shown repaints; option is the
    // view's, whose rect this sets.
    QRect changedPart(QStyleOptionViewItem &option, const QModelIndex &index);
    // Paints a region of changed cells alone; false, having painted nothing, where the table
    // has to paint it.
    bool paintChangedCells(const QRegion &region);

    GridHeader *header_;
    // The cells changed since the last repaint, as (column, row) rectangles of the model; their
    // places on screen are looked up only when they are repainted, after any scrolling.
    QList<QRect> changedCells_;
    bool changedAll_ = false;
    // By row, then column. A cell is known only while nothing but its own changes repainted it:
    // any other paint (exposure, scrolling, selection) forgets every cell, which then repaints
    // whole at its next change.
    std::vector<ShownCell> shown_;
    // The parts being repainted for changes of their own.
    QRegion asked_;
    // The cells of such a repaint, each with the part of it repainted; kept for its storage.
    std::vector<std::pair<QRect, QModelIndex>> pieces_;
    glyphpainting::GlyphBatch glyphs_;
    int zoom_ = 0;

    QColor arrowColor_ = Qt::black;
    QPersistentModelIndex arrowIndex_;
    QPersistentModelIndex pressedIndex_;
    QPoint pressedAt_;
    // The drag of this grid under way, if any: the dragged cell's bytes, and whether its start
    // has been raised. The start waits for the platform's drag loop (see startCellDrag).
    bool ownDrag_ = false;
    bool dragStarted_ = false;
    QByteArray dragText_;
    QTimer dragStartTimer_;
};

} // namespace pidgrid
