#pragma once

#include "dialogs.h"
#include "facecanvas.h"
#include "pidvaluewindow.h"
#include "qtcolour.h"
#include "repaintthrottle.h"

#include <QByteArray>
#include <QWidget>

#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace glyphpainting {
class ServerCanvas;
}

namespace pidgrid {

// What a value window shows: its description above, its value in large type below, both
// centred, in the font colour on the background.
struct PidWindowFace
{
    QString title;
    QString value;
    QColor background;
    QColor ink;
    // The value is old or missing: the window is greyed, its own colours kept for its renewal.
    bool stale = false;

    bool operator==(const PidWindowFace &) const = default;
};

// The floating window of one PID: its description and its current value in large type. With
// checking on, the background turns BadColor while the value is above Threshold and GoodColor
// otherwise. The close box hides it. With a repaint throttle, values and colours shown reach the
// screen when the throttle comes round; without one, at once.
//
// The window draws itself, with glyphs cached for its fonts: on X11 the X server draws it (a new
// number fills the number's box and composites its glyphs there), elsewhere Qt paints it into
// the window's backing store. A new number repaints only the number's box, a new colour the
// whole window.
class TPidWnd : public QWidget, public PidValueWindow, private displaycore::ThrottledPainter
{
    Q_OBJECT
public:
    static constexpr int ClientWidth = 174;
    static constexpr int ClientHeight = 150;

    // mainHandle receives "Hide All"; the window knows it from the start.
    TPidWnd(QWidget *owner, Dialogs &dialogs, MessageTarget *mainHandle,
            displaycore::RepaintThrottle *throttle = nullptr);
    ~TPidWnd() override;

    // A negative Top, Left, Width or Height means that no value was stored: it is not applied.
    void Setup(const QByteArray &Title, const QByteArray &Value, int Top, int Left,
               MessageTarget *MainHandle, double Threshold, Colour GoodColor, Colour BadColor,
               bool CheckEnabled, int FontSize, Colour FontColor, const QString &FontName,
               int Width, int Height) override;
    PidWindowLook look() const override;

    // PidValueWindow
    QRect frameRect() const override;
    void moveTo(int left, int top) override;
    void setTexts(const QByteArray &caption, const QByteArray &title,
                  const QByteArray &valueText) override;
    void UpdateValue(const QByteArray &text) override;
    bool isShown() const override { return isVisible(); }
    void setVisible(bool visible) override;
    void setShown(bool shown) override { setVisible(shown); }
    void setCheckEnabled(bool enabled) override { CheckEnabled = enabled; }
    void setStale(bool stale) override;
    bool isStale() const { return stale_; }

    // The background the window shows, or will show once it is visible.
    QColor backgroundColour() const { return background_; }
    // The value text the window shows, or will show once it is visible.
    QByteArray valueText() const { return valueText_; }
    // What the window shows on the screen now, or showed when it was last visible.
    const PidWindowFace &shown() const { return shown_; }
    QFont valueFont() const { return valueFont_; }
    QFont titleFont() const { return titleFont_; }
    QColor fontColour() const { return fontColour_; }
    // Whether the X server draws the window's face, rather than Qt's backing store. The same for
    // every window of the program.
    static bool serverDrawn();

    void HideAll1Click();
    void SetGoodColor1Click();
    void SetBadColor1Click();
    void SetFontSize1Click();
    void SetThreshhold1Click();
    void EnableChecking1Click();

    QMenu *PopupMenu1;
    QAction *HideAll1;
    QAction *SetGoodColor1;
    QAction *SetBadColor1;
    QAction *SetFontSize1;
    QAction *SetThreshhold1;
    QAction *EnableChecking1;

    MessageTarget *MainHandle = nullptr;
    double Threshold = 0.0;
    Colour GoodColor = 0;
    Colour BadColor = 0;
    bool CheckEnabled = false;

protected:
    QPaintEngine *paintEngine() const override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QRect titleBox() const;
    QRect valueBox() const;
    enum class FacePart {
        Whole,
        ValueBox,
        // Only where the value drawn last or the new one puts ink: on the X server, which keeps
        // the rest of the box as it was drawn.
        ValueInk,
    };
    void drawFace(glyphpainting::FaceCanvas &canvas, FacePart part);
    void setValueFont(const QFont &font);
    void repaintWhole();
    QMargins decoration() const;
    void resizeFrame(const QSize &frame);
    void setBackground(const QColor &colour);
    void setFontColour(const QColor &colour);
    // Hidden windows take values without drawing them; showing them catches up.
    void paintPending() override;

    Dialogs &dialogs_;
    displaycore::RepaintThrottle *throttle_;
    QFont titleFont_;
    QFont valueFont_;
    QColor fontColour_;
    PidWindowFace shown_;
    glyphpainting::GlyphCache *titleGlyphs_;
    glyphpainting::GlyphCache *valueGlyphs_;
    // Placed for the face shown; empty once the text, font or size changed.
    glyphpainting::TextRun titleRun_;
    glyphpainting::TextRun valueRun_;
    // Where the value drawn last may have put ink; empty once that is not known.
    QRect valueInk_;
    std::unique_ptr<glyphpainting::ServerCanvas> canvas_;
    QByteArray valueText_;
    // The number valueText_ reads as, once read; none for a text that is not a number.
    std::optional<double> number_;
    bool numberRead_ = false;
    QColor background_;
    char decimalSeparator_;
    bool valuePending_ = false;
    bool backgroundPending_ = false;
    bool stale_ = false;
    std::optional<QSize> storedFrame_;
};

} // namespace pidgrid
