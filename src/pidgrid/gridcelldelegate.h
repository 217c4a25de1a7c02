#pragma once

#include <QFont>
#include <QStyledItemDelegate>

namespace glyphpainting {
class GlyphCache;
}

namespace pidgrid {

// Paints the grid's cells as the style's item delegate does, but from cached glyphs: a cell is
// filled with its background and its text drawn where the style would draw it, without shaping
// it again for every paint. The selected and the focused cell, and a text too wide for its cell,
// are left to the style.
class GridCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    mutable QFont font_;
    mutable glyphpainting::GlyphCache *glyphs_ = nullptr;
};

} // namespace pidgrid
