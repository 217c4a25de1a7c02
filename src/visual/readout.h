#pragma once

#include "glyphcache.h"

#include <QString>
#include <QWidget>

namespace visual {

// A number label of the dashboard, drawn as a plain-text label aligned to its top-left corner
// draws it, in the font and the palette's window-text colour, on its parent's background. Its
// text changes with nearly every packet: the digits' glyphs come from a cache, so a new text is
// neither shaped nor laid out, and the label asks only for its own repaint, not for its
// parent's relayout. It takes the width of its text; its height stays as set.
class Readout : public QWidget
{
    Q_OBJECT
public:
    explicit Readout(const QString &text, const QFont &font, QWidget *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text);
    // The width the text takes, as a label measures it.
    int textWidth(const QString &text) const;

    // What a plain-text label asks for.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString text_;
    glyphpainting::GlyphCache *glyphs_;
    // The text's glyphs placed, until the text or the font changes.
    glyphpainting::TextRun run_;
};

} // namespace visual
