#include "pidwindow.h"

#include "bytes.h"
#include "conversions.h"
#include "fields.h"
#include "hostpacket.h"
#include "servercanvas.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>

namespace pidgrid {

namespace {

// A stale window keeps its colours for when its value is renewed and shows these meanwhile.
const QColor StaleBackground(0xc8, 0xc8, 0xc8);
const QColor StaleText(0x80, 0x80, 0x80);

QFont labelFont()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(20);
    return font;
}

// Qt names a family that several foundries provide "Family [Foundry]"; the file keeps the family
// alone, which any machine can match.
QString familyOnly(const QString &family)
{
    static const QRegularExpression foundry(QStringLiteral("^(.*\\S)\\s*\\[[^\\[\\]]*\\]$"));
    const QRegularExpressionMatch match = foundry.match(family);
    return match.hasMatch() ? match.captured(1) : family;
}

} // namespace

TPidWnd::TPidWnd(QWidget *owner, Dialogs &dialogs, MessageTarget *mainHandle,
                 displaycore::RepaintThrottle *throttle)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      PopupMenu1(new QMenu(this)), MainHandle(mainHandle), dialogs_(dialogs), throttle_(throttle),
      titleFont_(labelFont()), valueFont_(labelFont()),
      fontColour_(palette().color(QPalette::WindowText)),
      titleGlyphs_(&glyphpainting::GlyphCache::forFont(titleFont_)), valueGlyphs_(titleGlyphs_),
      valueText_(QByteArrayLiteral("--")), decimalSeparator_(hosttext::localeDecimalSeparator())
{
    setRepaintThrottle(throttle);
    setWindowTitle(QStringLiteral("PidWnd"));
    resize(ClientWidth, ClientHeight);
    // Every pixel is drawn here; with the X server drawing, Qt keeps no image of the window.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    if (serverDrawn())
        setAttribute(Qt::WA_PaintOnScreen);
    if (throttle_ && serverDrawn())
        throttle_->setAfterRound(&glyphpainting::ServerCanvas::flush);

    // The background starts as the colour the system gives text on a highlighted title.
    background_ = palette().color(QPalette::HighlightedText);
    backgroundPending_ = true;
    shown_ = {QStringLiteral("Title"), QStringLiteral("--"), background_, fontColour_};
    paintPending();

    HideAll1 = PopupMenu1->addAction(QStringLiteral("Hide All"), this, &TPidWnd::HideAll1Click);
    PopupMenu1->addSeparator();
    SetGoodColor1 =
        PopupMenu1->addAction(QStringLiteral("Set Good Color"), this, &TPidWnd::SetGoodColor1Click);
    SetBadColor1 =
        PopupMenu1->addAction(QStringLiteral("Set Bad Color"), this, &TPidWnd::SetBadColor1Click);
    PopupMenu1->addSeparator();
    SetFontSize1 =
        PopupMenu1->addAction(QStringLiteral("Set Font"), this, &TPidWnd::SetFontSize1Click);
    PopupMenu1->addSeparator();
    SetThreshhold1 = PopupMenu1->addAction(QStringLiteral("Set Threshhold"), this,
                                           &TPidWnd::SetThreshhold1Click);
    PopupMenu1->addSeparator();
    EnableChecking1 = PopupMenu1->addAction(QStringLiteral("Enable Checking"));
    EnableChecking1->setCheckable(true);
    connect(EnableChecking1, &QAction::triggered, this, &TPidWnd::EnableChecking1Click);
}

TPidWnd::~TPidWnd() = default;

void TPidWnd::Setup(const QByteArray &Title, const QByteArray &Value, int Top, int Left,
                    MessageTarget *MainHandle_, double Threshold_, Colour GoodColor_,
                    Colour BadColor_, bool CheckEnabled_, int FontSize, Colour FontColor,
                    const QString &FontName, int Width, int Height)
{
    setTexts(Title, Title, Value);

    MainHandle = MainHandle_;
    Threshold = Threshold_;
    GoodColor = GoodColor_;
    BadColor = BadColor_;
    CheckEnabled = CheckEnabled_;

    QFont font = valueFont_;
    font.setFamily(FontName);
    if (FontSize > 0)
        font.setPointSize(FontSize);
    setValueFont(font);
    setFontColour(toQColor(FontColor));

    const QRect frame = frameRect();
    moveTo(Left >= 0 ? Left : frame.left(), Top >= 0 ? Top : frame.top());
    if (Width < 0 && Height < 0)
        return;
    const QSize wanted(Width >= 0 ? Width : frame.width(), Height >= 0 ? Height : frame.height());
    resizeFrame(wanted);
    if (!isVisible())
        storedFrame_ = wanted;
}

// A window manager frames a window only once it is shown, and the main window may not be framed
// yet when an INIT comes right after the start. So the stored frame size stays the window's own
// until it is first shown, and is turned into a client size then, when the main window's frame
// is known: a window never shown keeps exactly the size it was given.
void TPidWnd::resizeFrame(const QSize &frame)
{
    const QMargins margins = decoration();
    resize(qMax(1, frame.width() - margins.left() - margins.right()),
           qMax(1, frame.height() - margins.top() - margins.bottom()));
}

// The value's font as the user would pick it: the design font, set in pixels, counts in
// points at the screen's resolution.
PidWindowLook TPidWnd::look() const
{
    const QFont &font = valueFont_;
    const int size =
        font.pointSize() > 0 ? font.pointSize() : qRound(font.pixelSize() * 72.0 / logicalDpiY());
    return {Threshold,
            GoodColor,
            BadColor,
            CheckEnabled,
            fromQColor(fontColour_),
            size,
            familyOnly(font.family())};
}

// Until the window manager has framed a window its frame is unknown; the main window's frame
// stands in.
QMargins TPidWnd::decoration() const
{
    const auto margins = [](const QWidget &widget) {
        const QRect frame = widget.frameGeometry();
        const QRect client = widget.geometry();
        return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                        frame.right() - client.right(), frame.bottom() - client.bottom());
    };
    if (isVisible()) {
        const QMargins own = margins(*this);
        if (!own.isNull())
            return own;
    }
    return parentWidget() ? margins(*parentWidget()) : QMargins();
}

// For a top-level window pos() is the frame's corner.
QRect TPidWnd::frameRect() const
{
    if (storedFrame_)
        return QRect(pos(), *storedFrame_);
    return QRect(pos(), size().grownBy(decoration()));
}

void TPidWnd::moveTo(int left, int top)
{
    move(left, top);
}

void TPidWnd::setTexts(const QByteArray &caption, const QByteArray &title,
                       const QByteArray &valueText)
{
    setWindowTitle(hosttext::displayText(caption));
    const QString shownTitle = hosttext::displayText(title);
    if (shownTitle != shown_.title) {
        shown_.title = shownTitle;
        titleRun_ = {};
        repaintWhole();
    }
    if (assignBytes(valueText_, valueText)) {
        valuePending_ = true;
        numberRead_ = false;
    }
    paintPending();
}

void TPidWnd::UpdateValue(const QByteArray &text)
{
    if (assignBytes(valueText_, text)) {
        valuePending_ = true;
        numberRead_ = false;
    }
    if (CheckEnabled) {
        // A text is read once while it stays: most PIDs may keep their values from one packet
        // to the next, and one that has none yet would throw with every packet.
        if (!numberRead_) {
            numberRead_ = true;
            try {
                number_ = hosttext::StrToFloat(valueText_, decimalSeparator_);
            } catch (const std::exception &) {
                number_.reset();
            }
        }
        // A text that is not a number leaves the colour as it is.
        if (number_)
            setBackground(toQColor(*number_ > Threshold ? BadColor : GoodColor));
    }
    if (isVisible() && (valuePending_ || backgroundPending_))
        requestPaint();
}

void TPidWnd::setStale(bool stale)
{
    if (stale == stale_)
        return;
    stale_ = stale;
    backgroundPending_ = true;
    if (isVisible())
        requestPaint();
}

void TPidWnd::setBackground(const QColor &colour)
{
    if (colour == background_)
        return;
    background_ = colour;
    backgroundPending_ = true;
    if (isVisible())
        requestPaint();
}

void TPidWnd::setFontColour(const QColor &colour)
{
    fontColour_ = colour;
    if (shown_.ink == colour)
        return;
    shown_.ink = colour;
    repaintWhole();
}

void TPidWnd::setValueFont(const QFont &font)
{
    if (font == valueFont_)
        return;
    valueFont_ = font;
    valueGlyphs_ = &glyphpainting::GlyphCache::forFont(font);
    valueRun_ = {};
    repaintWhole();
}

bool TPidWnd::serverDrawn()
{
    return glyphpainting::ServerCanvas::available();
}

QRect TPidWnd::titleBox() const
{
    return QRect(0, 0, width() - 2, 24);
}

QRect TPidWnd::valueBox() const
{
    return QRect(0, 30, width() - 2, height() - 35);
}

void TPidWnd::paintPending()
{
    bool value = false;
    bool whole = false;
    if (valuePending_) {
        valuePending_ = false;
        QString text = hosttext::displayText(valueText_);
        if (text != shown_.value) {
            shown_.value = std::move(text);
            valueRun_ = {};
            value = true;
        }
    }
    if (backgroundPending_) {
        backgroundPending_ = false;
        whole = shown_.background != background_ || shown_.stale != stale_;
        shown_.background = background_;
        shown_.stale = stale_;
    }
    if (!isVisible() || !(value || whole))
        return;
    if (canvas_) {
        drawFace(*canvas_, whole ? FacePart::Whole : FacePart::ValueInk);
        if (!throttle_)
            glyphpainting::ServerCanvas::flush();
    } else {
        update(whole ? rect() : valueBox());
    }
}

// A change of a text, font or colour seldom comes: it is drawn at once.
void TPidWnd::repaintWhole()
{
    if (!isVisible())
        return;
    if (canvas_) {
        drawFace(*canvas_, FacePart::Whole);
        glyphpainting::ServerCanvas::flush();
    } else {
        update();
    }
}

// As the two labels the window was designed with: the description centred in a strip at the
// top, the value centred in the box below, each clipped to its box, on the window's background.
// Stale, the background and the value are grey, the description keeps its colour.
void TPidWnd::drawFace(glyphpainting::FaceCanvas &canvas, FacePart part)
{
    const QColor &paper = shown_.stale ? StaleBackground : shown_.background;
    if (valueRun_.groups.empty())
        valueRun_ = valueGlyphs_->centred(shown_.value, valueBox());
    const QRect ink = valueRun_.inkBounds();
    switch (part) {
    case FacePart::Whole:
        if (titleRun_.groups.empty())
            titleRun_ = titleGlyphs_->centred(shown_.title, titleBox());
        canvas.fill(rect(), paper);
        canvas.text(titleRun_, shown_.ink, titleBox());
        break;
    case FacePart::ValueBox:
        canvas.fill(valueBox(), paper);
        break;
    case FacePart::ValueInk:
        // A number's ink covers a small part of its box: the server fills that part alone.
        canvas.fill(valueInk_.isEmpty() ? valueBox() : (valueInk_ | ink) & valueBox(), paper);
        break;
    }
    canvas.text(valueRun_, shown_.stale ? StaleText : shown_.ink, valueBox());
    valueInk_ = ink;
}

QPaintEngine *TPidWnd::paintEngine() const
{
    return serverDrawn() ? nullptr : QWidget::paintEngine();
}

void TPidWnd::paintEvent(QPaintEvent *event)
{
    if (serverDrawn()) {
        if (!canvas_)
            canvas_ = std::make_unique<glyphpainting::ServerCanvas>(winId());
        drawFace(*canvas_, FacePart::Whole);
        glyphpainting::ServerCanvas::flush();
        return;
    }
    QPainter painter(this);
    glyphpainting::PainterCanvas canvas(painter);
    drawFace(canvas, valueBox().contains(event->rect()) ? FacePart::ValueBox : FacePart::Whole);
}

// The stored frame becomes a client size before the window exists on the screen: resizing it
// afterwards would make Qt place its client area, not its frame, at the stored corner.
void TPidWnd::setVisible(bool visible)
{
    if (visible && storedFrame_) {
        resizeFrame(*storedFrame_);
        storedFrame_.reset();
    }
    QWidget::setVisible(visible);
}

void TPidWnd::showEvent(QShowEvent *event)
{
    paintPending();
    QWidget::showEvent(event);
}

void TPidWnd::resizeEvent(QResizeEvent *event)
{
    titleRun_ = {};
    valueRun_ = {};
    QWidget::resizeEvent(event);
}

void TPidWnd::contextMenuEvent(QContextMenuEvent *event)
{
    PopupMenu1->popup(event->globalPos());
}

void TPidWnd::HideAll1Click()
{
    if (!MainHandle)
        return;
    MainHandle->SendMessage(hostlink::WM_HIDEALLPIDS);
    QThread::msleep(10);
    MainHandle->SendMessage(hostlink::WM_HIDEALLPIDS);
    QCoreApplication::processEvents();
}

// While a dialog is open the host may send an INIT, which destroys this window: after every
// dialog the window checks that it still exists before it takes the answer.

void TPidWnd::SetGoodColor1Click()
{
    const QPointer<TPidWnd> alive(this);
    const auto colour = dialogs_.ChooseColor(this, toQColor(GoodColor));
    if (alive && colour)
        GoodColor = fromQColor(*colour);
}

void TPidWnd::SetBadColor1Click()
{
    const QPointer<TPidWnd> alive(this);
    const auto colour = dialogs_.ChooseColor(nullptr, toQColor(BadColor));
    if (alive && colour)
        BadColor = fromQColor(*colour);
}

void TPidWnd::SetFontSize1Click()
{
    const QPointer<TPidWnd> alive(this);
    const auto choice = dialogs_.ChooseFont(this, valueFont_, fontColour_);
    if (!alive || !choice)
        return;
    setFontColour(choice->colour);
    QFont font = valueFont_;
    font.setFamily(choice->family);
    if (choice->pointSize > 0)
        font.setPointSize(choice->pointSize);
    setValueFont(font);
}

void TPidWnd::SetThreshhold1Click()
{
    const QPointer<TPidWnd> alive(this);
    const QString answer = dialogs_.InputBox(QStringLiteral("Threshhold"), QStringLiteral("Value"),
                                             QStringLiteral("0"));
    if (!alive || answer.isEmpty())
        return;
    try {
        Threshold = hosttext::StrToFloat(answer.toLocal8Bit(), decimalSeparator_);
    } catch (const std::exception &) {
        Dialogs &dialogs = dialogs_;
        dialogs.ShowMessage(QStringLiteral("Not a valid number"));
        if (alive)
            Threshold = 0.0;
    }
}

void TPidWnd::EnableChecking1Click()
{
    CheckEnabled = EnableChecking1->isChecked();
}

} // namespace pidgrid
