#include "gridview.h"

#include "columnscaling.h"

#include <QFontMetrics>
#include <QProxyStyle>

namespace pidgrid {

namespace {

// Pixels between a row's text and its grid lines, above and below.
constexpr int RowPadding = 3;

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
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setFrameShape(QFrame::Box);
    setLineWidth(1);

    auto *style = new BlackGridLines;
    style->setParent(this);
    setStyle(style);

    repaintTimer_.setSingleShot(true);
    repaintTimer_.setInterval(RepaintInterval);
    connect(&repaintTimer_, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));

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
    const QList<int> scaled = ScaleColumns(widths, viewport()->width());
    for (int col = 0; col < scaled.size(); ++col)
        setColumnWidth(col, scaled[col]);
}

// The visible width also changes when a scroll bar comes or goes: the columns are fitted again.
void GridView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    setDefaultColumnWidth(DefaultColumnWidth);
    scaleColumnsToFill();
}

// The content changes as a whole, once per packet; the cells show it with the next repaint.
void GridView::dataChanged(const QModelIndex &, const QModelIndex &, const QList<int> &)
{
    if (!repaintTimer_.isActive())
        repaintTimer_.start();
}

} // namespace pidgrid
