#include "gridview.h"

#include "gridcelldelegate.h"

#include "columnscaling.h"
#include "fields.h"
#include "gridmodel.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QProxyStyle>
#include <QRegion>
#include <QScrollBar>

#include <algorithm>

namespace pidgrid {

namespace {

// Pixels between a row's text and its grid lines, above and below.
constexpr int RowPadding = 3;
// Half the height of a drop arrow, at most.
constexpr int ArrowSize = 6;

// Text is taken by copying it, so that a drop never takes it away from where it came from.
bool acceptsText(const QDropEvent &event)
{
    return event.mimeData()->hasText() && (event.possibleActions() & Qt::CopyAction);
}

class BlackGridLines : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_Table_GridLineColor)
            return int(QColor(Qt::black).rgba());
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

GridHeader::GridHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    setStyleSheet(QStringLiteral("QHeaderView::section { background-color: rgb(234, 232, 227); "
                                 "color: black; border: none; border-right: 1px solid black; "
                                 "border-bottom: 1px solid black; padding: 0px 2px; }"));
}

void GridHeader::setFittedHeight(int height)
{
    if (height == fittedHeight_)
        return;
    fittedHeight_ = height;
    updateGeometry();
}

QSize GridHeader::sizeHint() const
{
    return {QHeaderView::sizeHint().width(), fittedHeight_};
}

GridView::GridView(QWidget *parent) : QTableView(parent), header_(new GridHeader(this))
{
    setHorizontalHeader(header_);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    header_->setSectionResizeMode(QHeaderView::Interactive);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    // The table keeps a pixel for the grid lines below and right of each cell, but draws them with
    // no pen: paintEvent fills them, much cheaper than the lines the table would draw.
    setShowGrid(true);
    setGridStyle(Qt::NoPen);
    setFrameShape(QFrame::Box);
    setLineWidth(1);

    setItemDelegate(new GridCellDelegate(this));

    auto *style = new BlackGridLines;
    style->setParent(this);
    setStyle(style);

    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    dragStartTimer_.setSingleShot(true);
    dragStartTimer_.setInterval(0);
    connect(&dragStartTimer_, &QTimer::timeout, this, &GridView::raiseDragStart);

    setZoom(0);
}

QFont GridView::zoomed(int pixels, int zoom)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(qMax(1.0, pixels * 72.0 / 96.0 + zoom));
    return font;
}

QFont GridView::cellFont() const
{
    return zoomed(CellFontPixels, zoom_);
}

QFont GridView::headerFont() const
{
    return zoomed(HeaderFontPixels, zoom_);
}

void GridView::setZoom(int points)
{
    zoom_ = points;
    setFont(cellFont());
    header_->setFont(headerFont());
}

int GridView::gridRowHeight(int row) const
{
    return row == 0 ? header_->sizeHint().height() : rowHeight(row - 1);
}

void GridView::fitRowHeight(int row)
{
    const int height = QFontMetrics(row == 0 ? headerFont() : cellFont()).height() + 2 * RowPadding;
    if (row == 0) {
        header_->setFittedHeight(height);
        updateGeometries();
    } else {
        setRowHeight(row - 1, height);
    }
}

void GridView::setDefaultColumnWidth(int width)
{
    header_->setDefaultSectionSize(width);
    for (int col = 0; col < header_->count(); ++col)
        setColumnWidth(col, width);
}

void GridView::scaleColumnsToFill()
{
    QList<int> widths;
    for (int col = 0; col < header_->count(); ++col)
        widths.append(columnWidth(col));
    const QList<int> scaled = ScaleColumns(widths, fillWidth());
    for (int col = 0; col < scaled.size(); ++col)
        setColumnWidth(col, scaled[col]);
}

// The scroll bars follow new row heights only later, so the visible width is worked out here
// rather than read from the viewport: the inside of the frame, less the vertical scroll bar when
// the rows are taller than the room below the header. The horizontal one never shows once the
// columns fill the width.
int GridView::fillWidth() const
{
    const QMargins margins = viewportMargins();
    const QRect inside = contentsRect().marginsRemoved(margins);
    const bool verticalBar = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ||
                             (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
                              verticalHeader()->length() > inside.height());
    return inside.width() - (verticalBar ? verticalScrollBar()->sizeHint().width() : 0);
}

// The changed cells show their content with the next repaint, which covers them only: shaping
// the text of every cell anew for each packet is what the grid's painting would otherwise cost.
void GridView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                           const QList<int> &)
{
    if (topLeft.isValid() && bottomRight.isValid())
        changedCells_.append(QRect(QPoint(topLeft.column(), topLeft.row()),
                                   QPoint(bottomRight.column(), bottomRight.row())));
    else
        changedAll_ = true;
    requestPaint();
}

void GridView::paintPending()
{
    QAbstractItemModel *content = model();
    if (changedAll_ || !content) {
        shown_.clear();
        viewport()->update();
    } else {
        // One rectangle for each run of cells: a painter pays for every rectangle of its clip.
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        QRegion region;
        for (const QRect &cells : std::as_const(changedCells_)) {
            QRect parts;
            for (int row = cells.top(); row <= cells.bottom(); ++row) {
                for (int col = cells.left(); col <= cells.right(); ++col)
                    parts |= changedPart(option, content->index(row, col));
            }
            region += parts;
        }
        // Painted at once, before another change can come: the cells then show the texts
        // they were compared with.
        if (!region.isEmpty()) {
            asked_ = region;
            viewport()->repaint(region);
            asked_ = QRegion();
        }
    }
    changedCells_.clear();
    changedAll_ = false;
}

// A value changes mostly in its last digits: the text is left-aligned, so the glyphs before the
// first changed character stay where they are, and only the rest of the cell's text repaints.
QRect GridView::changedPart(QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QRect cell = visualRect(index);
    const auto *delegate = qobject_cast<const GridCellDelegate *>(itemDelegateForIndex(index));
    const qsizetype count = qsizetype(model()->rowCount()) * model()->columnCount();
    if (qsizetype(shown_.size()) != count)
        shown_.assign(size_t(count), {});
    ShownCell &shown = shown_[size_t(index.row() * model()->columnCount() + index.column())];
    QString text = index.data(Qt::DisplayRole).toString();
    QVariant background = index.data(Qt::BackgroundRole);
    QVariant foreground = index.data(Qt::ForegroundRole);
    QRect part = cell;
    if (delegate && shown.known && shown.background == background &&
        shown.foreground == foreground && index != currentIndex() &&
        !selectionModel()->isSelected(index)) {
        option.rect = cell;
        part = delegate->changedPart(option, index, background, shown.text, text);
    }
    shown = {true, std::move(text), std::move(background), std::move(foreground)};
    return part;
}

// The table's own paint prepares every cell it meets for the style, at many times the cost of
// its drawing. Changed cells, none of them selected or current, are given to the delegate here,
// each with the part of it in the region, and their glyphs drawn together. The painter keeps the
// region as its only clip: a clip of its own for each cell would cost more than the cell's
// drawing.
bool GridView::paintChangedCells(const QRegion &region)
{
    const QAbstractItemModel *content = model();
    const auto *delegate = qobject_cast<const GridCellDelegate *>(itemDelegate());
    if (!content || !delegate || state() != NoState)
        return false;
    pieces_.clear();
    for (const QRect &rect : region) {
        const int firstRow = rowAt(rect.top());
        const int lastRow = rowAt(rect.bottom());
        const int firstColumn = columnAt(rect.left());
        const int lastColumn = columnAt(rect.right());
        if (firstRow < 0 || lastRow < 0 || firstColumn < 0 || lastColumn < 0)
            return false;
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int col = firstColumn; col <= lastColumn; ++col) {
                const QModelIndex index = content->index(row, col);
                if (index == currentIndex() || selectionModel()->isSelected(index) ||
                    itemDelegateForIndex(index) != delegate)
                    return false;
                const QRect piece = visualRect(index) & rect;
                if (piece.isEmpty())
                    continue;
                // A cell met by several of the region's rectangles is painted once.
                auto same = std::find_if(pieces_.begin(), pieces_.end(),
                                         [&](const auto &each) { return each.second == index; });
                if (same == pieces_.end())
                    pieces_.push_back({piece, index});
                else
                    same->first |= piece;
            }
        }
    }

    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    QPainter painter(viewport());
    for (const auto &[piece, index] : pieces_) {
        option.rect = visualRect(index);
        option.state = state;
        if ((state & QStyle::State_Enabled) && !(content->flags(index) & Qt::ItemIsEnabled))
            option.state &= ~QStyle::State_Enabled;
        delegate->paintPart(&painter, option, index, piece, &glyphs_);
    }
    glyphs_.draw(painter);
    return true;
}

GridModel *GridView::cells() const
{
    return qobject_cast<GridModel *>(model());
}

void GridView::setArrowColor(const QColor &colour)
{
    if (colour == arrowColor_)
        return;
    arrowColor_ = colour;
    if (arrowIndex_.isValid())
        viewport()->update(visualRect(arrowIndex_));
}

QPoint GridView::dropArrowCell() const
{
    if (!arrowIndex_.isValid())
        return {-1, -1};
    return {arrowIndex_.column(), arrowIndex_.row() + 1};
}

void GridView::showDropArrows(const QModelIndex &index)
{
    if (index == arrowIndex_)
        return;
    if (arrowIndex_.isValid())
        viewport()->update(visualRect(arrowIndex_));
    arrowIndex_ = index;
    if (arrowIndex_.isValid())
        viewport()->update(visualRect(arrowIndex_));
}

// The grid lines where the table leaves room for them, the last pixel row and column of each
// cell, within the cells' extent; then the drop arrows.
void GridView::paintEvent(QPaintEvent *event)
{
    const bool changesOnly = (event->region() - asked_).isEmpty();
    if (!changesOnly)
        shown_.clear();
    if (!changesOnly || !paintChangedCells(event->region()))
        QTableView::paintEvent(event);
    QPainter painter(viewport());
    const QColor lines =
        QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, nullptr, this)));
    const QHeaderView *rows = verticalHeader();
    const QRect cells(QPoint(0, 0), QPoint(header_->length() - header_->offset() - 1,
                                           rows->length() - rows->offset() - 1));
    for (const QRect &dirty : event->region()) {
        const QRect area = dirty & cells;
        if (area.isEmpty())
            continue;
        const int lastRow =
            rowAt(area.bottom()) < 0 ? model()->rowCount() - 1 : rowAt(area.bottom());
        for (int row = qMax(0, rowAt(area.top())); row <= lastRow; ++row) {
            const int y = rowViewportPosition(row) + rowHeight(row) - 1;
            if (y >= area.top() && y <= area.bottom())
                painter.fillRect(area.left(), y, area.width(), 1, lines);
        }
        const int lastColumn =
            columnAt(area.right()) < 0 ? model()->columnCount() - 1 : columnAt(area.right());
        for (int col = qMax(0, columnAt(area.left())); col <= lastColumn; ++col) {
            const int x = columnViewportPosition(col) + columnWidth(col) - 1;
            if (x >= area.left() && x <= area.right())
                painter.fillRect(x, area.top(), 1, area.height(), lines);
        }
    }

    if (!arrowIndex_.isValid())
        return;
    const QRect cell = visualRect(arrowIndex_);
    const int half = qMax(2, qMin(ArrowSize, cell.height() / 2 - 1));
    const int middle = cell.center().y();
    painter.setPen(Qt::NoPen);
    painter.setBrush(arrowColor_);
    painter.drawPolygon(
        QPolygon({QPoint(cell.left(), middle - half), QPoint(cell.left() + half, middle),
                  QPoint(cell.left(), middle + half)}));
    painter.drawPolygon(
        QPolygon({QPoint(cell.right(), middle - half), QPoint(cell.right() - half, middle),
                  QPoint(cell.right(), middle + half)}));
}

void GridView::mousePressEvent(QMouseEvent *event)
{
    QTableView::mousePressEvent(event);
    pressedAt_ = event->position().toPoint();
    pressedIndex_ = event->button() == Qt::LeftButton ? indexAt(pressedAt_) : QModelIndex();
}

void GridView::mouseMoveEvent(QMouseEvent *event)
{
    if (pressedIndex_.isValid() && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - pressedAt_).manhattanLength() >=
            QApplication::startDragDistance()) {
        const QModelIndex index = pressedIndex_;
        pressedIndex_ = QModelIndex();
        startCellDrag(index);
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void GridView::startCellDrag(const QModelIndex &index)
{
    GridModel *grid = cells();
    if (!grid)
        return;
    const int row = index.row() + 1;
    const int col = index.column();
    const QByteArray text = grid->text(col, row);
    bool accept = true;
    emit oleDrag(row, col, text, &accept);
    if (!accept)
        return;

    auto *mimeData = new QMimeData;
    mimeData->setText(hosttext::displayText(text));
    auto *drag = new QDrag(this);
    drag->setMimeData(mimeData);

    ownDrag_ = true;
    dragStarted_ = false;
    dragText_ = text;
    // On X11 the platform's drag takes a pointer grab of its own as it starts. The start is
    // raised once it has, so that its handler finds that grab to take over: from within the
    // drag's loop, or with the first drag event, whichever comes first.
    dragStartTimer_.start();
    Qt::DropAction effect = Qt::IgnoreAction;
    try {
        effect = drag->exec(Qt::CopyAction);
    } catch (...) {
        finishCellDrag(Qt::IgnoreAction);
        throw;
    }
    finishCellDrag(effect);
}

void GridView::raiseDragStart()
{
    if (!ownDrag_ || dragStarted_)
        return;
    dragStarted_ = true;
    dragStartTimer_.stop();
    emit oleDragStart();
}

void GridView::finishCellDrag(Qt::DropAction effect)
{
    ownDrag_ = false;
    dragStarted_ = false;
    dragStartTimer_.stop();
    dragText_.clear();
    showDropArrows(QModelIndex());
    emit oleDragStop(effect);
}

void GridView::dragEnterEvent(QDragEnterEvent *event)
{
    raiseDragStart();
    if (!acceptsText(*event)) {
        event->ignore();
        return;
    }
    // The cells answer one by one in dragMoveEvent, which follows at once.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void GridView::dragMoveEvent(QDragMoveEvent *event)
{
    raiseDragStart();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || !acceptsText(*event)) {
        showDropArrows(QModelIndex());
        event->ignore();
        return;
    }
    const QRect cell = visualRect(index);
    bool accept = true;
    emit oleDragOver(index.row() + 1, index.column(), &accept);
    if (!accept) {
        showDropArrows(QModelIndex());
        event->ignore(cell);
        return;
    }
    showDropArrows(index);
    event->setDropAction(Qt::CopyAction);
    event->accept(cell);
}

void GridView::dragLeaveEvent(QDragLeaveEvent *event)
{
    showDropArrows(QModelIndex());
    event->accept();
}

void GridView::dropEvent(QDropEvent *event)
{
    raiseDragStart();
    showDropArrows(QModelIndex());
    GridModel *grid = cells();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!grid || !index.isValid() || !acceptsText(*event)) {
        event->ignore();
        return;
    }
    const int row = index.row() + 1;
    const int col = index.column();
    // A drag of this grid carries the cell's own bytes; other programs' text is Unicode.
    const QByteArray text =
        ownDrag_ && event->source() == this ? dragText_ : event->mimeData()->text().toUtf8();
    bool accept = true;
    emit oleDrop(row, col, text, &accept);
    if (!accept) {
        event->ignore();
        return;
    }
    grid->setData(index, text);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace pidgrid
