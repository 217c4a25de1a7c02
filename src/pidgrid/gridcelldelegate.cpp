#include "gridcelldelegate.h"

#include "facecanvas.h"
#include "glyphcache.h"

#include <QApplication>
#include <QPainter>

namespace pidgrid {

void GridCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const QVariant background = index.data(Qt::BackgroundRole);
    if ((option.state & (QStyle::State_Selected | QStyle::State_HasFocus)) ||
        !background.canConvert<QBrush>() || index.data(Qt::FontRole).isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    if (!glyphs_ || option.font != font_) {
        font_ = option.font;
        glyphs_ = &glyphpainting::GlyphCache::forFont(font_);
    }
    const QString text = index.data(Qt::DisplayRole).toString();

    // The style keeps a margin on either side of the text, and centres the line's height, cut
    // to whole pixels, in the cell's height.
    const QWidget *view = option.widget;
    const QStyle *style = view ? view->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);
    if (glyphs_->width(text) > textRect.width()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    QPalette::ColorGroup group =
        option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const QVariant foreground = index.data(Qt::ForegroundRole);
    const QColor ink = foreground.canConvert<QBrush>()
                           ? foreground.value<QBrush>().color()
                           : option.palette.color(group, QPalette::Text);

    glyphpainting::PainterCanvas canvas(*painter);
    painter->fillRect(option.rect, background.value<QBrush>());
    const int lineHeight = int(glyphs_->lineHeight());
    const QPointF topLeft(textRect.x(), textRect.y() + (textRect.height() - lineHeight) / 2);
    canvas.text(glyphs_->at(text, topLeft), ink, option.rect);
}

} // namespace pidgrid
