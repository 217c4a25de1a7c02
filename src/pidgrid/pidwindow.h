#pragma once

#include "dialogs.h"
#include "pidvaluewindow.h"
#include "qtcolour.h"
#include "repaintthrottle.h"

#include <QByteArray>
#include <QWidget>

#include <optional>

class QAction;
class QLabel;
class QMenu;

namespace pidgrid {

// The floating window of one PID: its description and its current value in large type. With
// checking on, the background turns BadColor while the value is above Threshold and GoodColor
// otherwise. The close box hides it. With a repaint throttle, values and colours shown reach the
// labels when the throttle comes round; without one, at once.
class TPidWnd : public QWidget, public PidValueWindow, private displaycore::ThrottledPainter
{
    Q_OBJECT
public:
    static constexpr int ClientWidth = 174;
    static constexpr int ClientHeight = 150;

    // mainHandle receives "Hide All"; the window knows it from the start.
    TPidWnd(QWidget *owner, Dialogs &dialogs, MessageTarget *mainHandle,
            displaycore::RepaintThrottle *throttle = nullptr);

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

    void HideAll1Click();
    void SetGoodColor1Click();
    void SetBadColor1Click();
    void SetFontSize1Click();
    void SetThreshhold1Click();
    void EnableChecking1Click();

    QLabel *value;
    QLabel *ptitle;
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
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QMargins decoration() const;
    void resizeFrame(const QSize &frame);
    void setBackground(const QColor &colour);
    void setFontColour(const QColor &colour);
    // Hidden windows take values without touching their labels; showing them catches up.
    void paintPending() override;

    Dialogs &dialogs_;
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
