#pragma once

#include <QFont>
#include <QStyledItemDelegate>

namespace glyphpainting {
class GlyphBatch;
class GlyphCache;
} // namespace glyphpainting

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
    // Paints the part of the cell the painter is clipped to. With a batch, the glyphs that
    // reach into the part and lie inside the cell go to it, to be drawn with the other cells'.
    void paintPart(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                   const QRect &part, glyphpainting::GlyphBatch *batch) const;

    // The part of the cell whose pixels differ between its showing before and after, in an
    // unchanged look: the glyphs from the first changed character on. The whole cell where that
    // cannot be told.
    QRect changedPart(const QStyleOptionViewItem &option, const QModelIndex &index,
                      const QVariant &background, QStringView before, QStringView after) const;

private:
    // Whether the cell is drawn here rather than by the style (whose text may be elided).
    bool drawsItself(const QStyleOptionViewItem &option, const QModelIndex &index,
                     const QVariant &background) const;
    glyphpainting::GlyphCache &glyphs(const QFont &font) const;
    QRect textRect(const QStyleOptionViewItem &option) const;

    mutable QFont font_;
    mutable glyphpainting::GlyphCache *glyphs_ = nullptr;
};

} // namespace pidgrid
