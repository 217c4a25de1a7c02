/*
 * Draws a number label from cached glyphs. setText stores the text, resizes only when the width
 * changes, and clears the placed glyph run. paintEvent rebuilds the run lazily at the next paint.
 * A font change swaps the glyph cache and clears the run the same way.
 */
#include "readout.h"

#include "facecanvas.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace visual {

Readout::Readout(const QString &text, const QFont &font, QWidget *parent)
    : QWidget(parent), text_(text), glyphs_(&glyphpainting::GlyphCache::forFont(font))
{
    setFont(font);
}

void Readout::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    // The empty run is the signal for paintEvent to lay the glyphs out again.
    run_ = {};
    // Numbers of as many digits are as wide: most new texts leave the size alone.
    if (const int width = textWidth(text_); width != this->width())
        resize(width, height());
    update();
}

int Readout::textWidth(const QString &text) const
{
    // The fractional glyph width is rounded up, so the last pixel of the text is not clipped.
    return int(std::ceil(glyphs_->width(text)));
}

QSize Readout::sizeHint() const
{
    // The large bounds keep a single-line text from wrapping or being cut off while it is
    // measured.
    constexpr int Unbounded = 2000;
    return fontMetrics()
        .boundingRect(QRect(0, 0, Unbounded, Unbounded), Qt::AlignLeft | Qt::AlignTop, text_)
        .size();
}

void Readout::paintEvent(QPaintEvent *)
{
    if (run_.groups.empty())
        run_ = glyphs_->at(text_, QPointF(0, 0));
    QPainter painter(this);
    glyphpainting::PainterCanvas canvas(painter);
    canvas.text(run_, palette().color(QPalette::WindowText), rect());
}

void Readout::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        glyphs_ = &glyphpainting::GlyphCache::forFont(font());
        run_ = {};
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace visual
