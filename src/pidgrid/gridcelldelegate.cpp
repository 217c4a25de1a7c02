/*
 * Paints the grid's cells from a glyph cache of the view's font instead of laying the text out
 * again on each paint, and reports the part of a cell that a text change touches, so that only
 * that part need be repainted. glyphs() switches to the cache for a new font when the option's
 * font changes. paintPart falls back to QStyledItemDelegate when drawsItself refuses or the text
 * run is wider than the text rectangle; otherwise it fills the background and draws the run,
 * either straight to the painter or into a batch. changedPart uses the same tests and the same
 * text rectangle as paintPart, so the part it returns matches what paintPart draws.
 */
#include "gridcelldelegate.h"

#include "facecanvas.h"
#include "glyphcache.h"

#include <QApplication>
#include <QPainter>

#include <cmath>

namespace pidgrid {

glyphpainting::GlyphCache &GridCellDelegate::glyphs(const QFont &font) const
{
    // Compared by QFont equality, so a change in any attribute of the font fetches another cache.
    if (!glyphs_ || font != font_) {
        font_ = font;
        glyphs_ = &glyphpainting::GlyphCache::forFont(font_);
    }
    return *glyphs_;
}

// The style keeps a margin on either side of the text.
QRect GridCellDelegate::textRect(const QStyleOptionViewItem &option) const
{
    const QWidget *view = option.widget;
    const QStyle *style = view ? view->style() : QApplication::style();
    // A focus-frame margin of 2, for example, gives 3 pixels on either side, narrowing a 100-pixel
    // cell's text rect to 94.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return option.rect.adjusted(margin, 0, -margin, 0);
}

bool GridCellDelegate::drawsItself(const QStyleOptionViewItem &option, const QModelIndex &index,
                                   const QVariant &background) const
{
    // Selected or focused cells, cells whose background is not a brush, and cells with a font of
    // their own go to the style.
    return !(option.state & (QStyle::State_Selected | QStyle::State_HasFocus)) &&
           background.canConvert<QBrush>() && !index.data(Qt::FontRole).isValid();
}

void GridCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    paintPart(painter, option, index, option.rect, nullptr);
}

void GridCellDelegate::paintPart(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index, const QRect &part,
                                 glyphpainting::GlyphBatch *batch) const
{
    const QVariant background = index.data(Qt::BackgroundRole);
    if (!drawsItself(option, index, background)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    glyphpainting::GlyphCache &cache = glyphs(option.font);
    const QRect textRect = this->textRect(option);
    // The style centres the line's height, cut to whole pixels, in the cell's height.
    const int lineHeight = int(cache.lineHeight());
    const glyphpainting::TextRun run =
        cache.at(index.data(Qt::DisplayRole).toString(),
                 QPointF(textRect.x(), textRect.y() + (textRect.height() - lineHeight) / 2));
    // A run wider than the text rect goes to the style, which can elide it.
    if (run.width > textRect.width()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    // Disabled when the item is not enabled, inactive when its window is not active, otherwise
    // normal.
    QPalette::ColorGroup group =
        option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const QVariant foreground = index.data(Qt::ForegroundRole);
    const QColor ink = foreground.canConvert<QBrush>()
                           ? foreground.value<QBrush>().color()
                           : option.palette.color(group, QPalette::Text);

    const QBrush paper = background.value<QBrush>();
    // A colour fills faster than a brush of it.
    if (paper.style() == Qt::SolidPattern)
        painter->fillRect(part, paper.color());
    else
        painter->fillRect(part, paper);
    // Only a run whose ink lies wholly inside the cell is batched; anything else is drawn now,
    // clipped to the cell.
    if (batch && option.rect.contains(run.inkBounds())) {
        batch->add(run, ink, part);
    } else {
        glyphpainting::PainterCanvas canvas(*painter);
        canvas.text(run, ink, option.rect);
    }
}

QRect GridCellDelegate::changedPart(const QStyleOptionViewItem &option, const QModelIndex &index,
                                    const QVariant &background, QStringView before,
                                    QStringView after) const
{
    if (!drawsItself(option, index, background))
        return option.rect;
    glyphpainting::GlyphCache &cache = glyphs(option.font);
    const QRect text = textRect(option);
    const auto span = cache.changedSpan(before, after);
    // No span, or a span wider than the text rect, means the whole cell.
    if (!span || span->width > text.width())
        return option.rect;
    // A span with left beyond right means no pixel differs, so nothing needs repainting.
    if (span->left > span->right)
        return {};
    // Antialiasing reaches a pixel beyond a glyph's outline, and hinting may move it by one more.
    constexpr int Reach = 2;
    // For example, text.x() 10 and a span of 30.4 to 55.2 give 38 to 68, which is then cut to the
    // cell.
    const int left = int(std::floor(text.x() + span->left)) - Reach;
    const int right = int(std::ceil(text.x() + span->right)) + Reach;
    return QRect(QPoint(left, option.rect.top()), QPoint(right, option.rect.bottom())) &
           option.rect;
}

} // namespace pidgrid
