/*
 * Builds the fixed, always-on-top dashboard window and connects its instruments to the host's
 * packets. createParts places each meter, dial, scope, bar and label at a fixed position and gives
 * it an object name. bindInstruments registers each fed widget in the instrument table under that
 * name. FormCreate then builds the packet handler on that table and adds one stale veil per part
 * the handler's ages list, finding each widget by name. Packets and host messages reach the
 * handler through WMCopyData and hostMessage, and each call refreshes the veils. Once a host
 * status arrives, a 250 ms timer refreshes them between packets too.
 */
#include "Unit6.h"

#include "angularmeter.h"
#include "fields.h"
#include "meter.h"
#include "progressbar.h"
#include "readout.h"
#include "scope.h"
#include "staleveil.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace visual {

namespace {

const QColor Aqua(0, 255, 255);
const QColor Olive(128, 128, 0);
const QColor Silver(192, 192, 192);
const QColor Yellow(255, 255, 0);
const QColor Red(255, 0, 0);

// The size is set in pixels, not points, so the text keeps the same pixel height on any screen
// resolution.
QFont pixelFont(const char *family, int pixels, bool bold = false)
{
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Only the WindowText role is changed on a copy of the widget's palette, so the other roles it
// inherited stay as they were.
void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// A label that takes the size of its text, as the form's labels do.
QLabel *makeLabel(QWidget *parent, const char *name, const char *text, int x, int y)
{
    auto *label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->move(x, y);
    label->adjustSize();
    return label;
}

// A number label: starts at "0" in the given size, grows with its text.
Readout *makeReadout(QWidget *parent, const char *name, int x, int y, int width, int height,
                     QFont font, const QColor &color)
{
    // The font is taken by value, so this style strategy changes the label's copy and not the
    // caller's font.
    font.setStyleStrategy(QFont::PreferNoShaping);
    auto *label = new Readout(QStringLiteral("0"), font, parent);
    label->setObjectName(QString::fromLatin1(name));
    setTextColor(label, color);
    // The label is at least as wide as asked and never narrower than its "0". A height of 0 takes
    // the text's height, so nbl and wbl, created with 0 by 0, take exactly the size that "0" needs
    // in bold 11 px Tahoma.
    const QSize text = label->sizeHint();
    label->setGeometry(x, y, std::max(width, text.width()), height > 0 ? height : text.height());
    return label;
}

instruments::Bevel meterBevel()
{
    instruments::Bevel bevel;
    bevel.outline = true;
    bevel.outer = instruments::BevelStyle::Raised;
    bevel.outerWidth = 2;
    bevel.inner = instruments::BevelStyle::Lowered;
    bevel.innerWidth = 2;
    bevel.innerSpace = 1;
    return bevel;
}

instruments::Bevel loweredBevel()
{
    instruments::Bevel bevel;
    bevel.outer = instruments::BevelStyle::Lowered;
    bevel.outerWidth = 2;
    return bevel;
}

instruments::Meter *makeMeter(QWidget *parent, const char *name, const QRect &geometry, int minimum,
                              int maximum, const char *caption)
{
    auto *meter = new instruments::Meter(parent);
    meter->setObjectName(QString::fromLatin1(name));
    meter->setGeometry(geometry);
    meter->setRange(minimum, maximum);
    meter->setScaleTicks(61);
    meter->setCaption(QString::fromLatin1(caption));
    meter->setFaceColor(Qt::black);
    meter->setTextColor(Silver);
    meter->setFont(pixelFont("Arial", 11));
    meter->setBevel(meterBevel());
    return meter;
}

instruments::AngularMeter *makeDial(QWidget *parent, const char *name, const QRect &geometry,
                                    double maximum, const char *caption)
{
    auto *dial = new instruments::AngularMeter(parent);
    dial->setObjectName(QString::fromLatin1(name));
    dial->setGeometry(geometry);
    dial->setRange(0, maximum);
    dial->setDecimals(0);
    dial->setCaption(QString::fromLatin1(caption));
    dial->setLabelFont(pixelFont("Tahoma", 11));
    dial->setLabelColor(Qt::white);
    dial->setCaptionFont(pixelFont("Arial", 13));
    dial->setCaptionColor(Qt::white);
    return dial;
}

instruments::Scope *makeScope(QWidget *parent, const char *name, const QRect &geometry, int minimum,
                              int maximum)
{
    auto *scope = new instruments::Scope(parent);
    scope->setObjectName(QString::fromLatin1(name));
    scope->setGeometry(geometry);
    scope->setRange(minimum, maximum);
    scope->setChannels(1);
    scope->setBevel(loweredBevel());
    // Inactive: the settings of the scope's own clock wait for it to be switched on.
    scope->setInterval(100);
    scope->setFrequency(1);
    scope->setThreaded(true);
    scope->setActive(false);
    return scope;
}

// The instruments and number labels as the packets feed them, each under its name on the
// dashboard: one binding for each kind.
QByteArray nameOf(const QObject *part)
{
    // The binding key is the widget's object name as set at creation, so the table and the veils
    // in FormCreate both depend on the names given in createParts.
    return part->objectName().toLatin1();
}

void bind(gaugecore::InstrumentTable &table, instruments::Scope *scope)
{
    // Samples go to channel 0, the only channel makeScope gives a scope.
    table.bindInteger(nameOf(scope), [scope](qint32 sample) { scope->addValue(0, sample); });
}

void bind(gaugecore::InstrumentTable &table, instruments::Meter *meter)
{
    table.bindInteger(nameOf(meter), [meter](qint32 position) { meter->setPosition(position); });
}

void bind(gaugecore::InstrumentTable &table, instruments::ProgressBar *bar)
{
    table.bindInteger(nameOf(bar), [bar](qint32 position) { bar->setPosition(position); });
}

void bind(gaugecore::InstrumentTable &table, instruments::AngularMeter *dial)
{
    table.bindFloat(nameOf(dial), [dial](double position) { dial->setPosition(position); });
}

// A number label as the packets feed it. It keeps the bytes it shows, so that an unchanged value
// costs nothing.
class NumberLabel
{
public:
    // shown_ starts as the label's current text, "0" from makeReadout, so a first value of "0"
    // costs nothing.
    explicit NumberLabel(Readout *label) : label_(label), shown_(label->text().toLatin1()) {}

    void operator()(const QByteArray &text)
    {
        // The comparison is on the host's raw bytes, before any conversion, so a repeated value
        // skips both the conversion and the repaint.
        if (text == shown_)
            return;
        shown_ = text;
        label_->setText(hosttext::displayText(text));
    }

private:
    Readout *label_;
    QByteArray shown_;
};

void bind(gaugecore::InstrumentTable &table, Readout *label)
{
    table.bindText(nameOf(label), NumberLabel(label));
}

} // namespace

// The order of the calls matters. Bindings key on the object names that createParts sets.
// FormCreate needs the filled table and finds the widgets by those names. Centring uses the fixed
// size set in createParts. The update throttle is created last, after every child exists.
Tform6::Tform6(gaugecore::DebugLog &log, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      log_(log)
{
    createParts();
    bindInstruments();
    FormCreate();
    centreOnScreen();
    new displaycore::ThrottledUpdates(this, &repaints_);
}

Tform6::~Tform6() = default;

void Tform6::createParts()
{
    setObjectName(QStringLiteral("form6"));
    setWindowTitle(QStringLiteral("Kavro Gauges"));
    // hoststatus's width below is derived from this fixed width.
    setFixedSize(886, 586);
    setFont(pixelFont("Tahoma", 11));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);

    // The names passed here must be the widgets' member names as well, because bindInstruments and
    // FormCreate look them up by name.
    o2sensor = makeScope(this, "o2sensor", QRect(328, 267, 97, 70), 0, 1200);

    mph = makeDial(this, "mph", QRect(24, 188, 289, 277), 160, "MPH");
    mph->setTicks(160);
    mph->setTickColor(Qt::black);
    mph->setLabels(16);
    mph->setZoneColor(2, Yellow);
    mph->setPercent1(50);
    mph->setCenterDotColor(Red);

    Label4 = makeLabel(this, "Label4", "Long Term Fuel Trim (LTFT)", 356, 8);
    // The label is 77 px tall for the 64 px font; its width starts at 35 px or the width of "0",
    // whichever is larger, and then follows the text.
    ltft = makeReadout(this, "ltft", 353, 27, 35, 77, pixelFont("Tahoma", 64), Aqua);

    // The range runs from -50 to 50, so a negative position is valid for this meter.
    Spark = makeMeter(this, "Spark", QRect(587, 8, 289, 177), -50, 50, "Spark Advance");
    Spark->setAngle(50);
    Spark->setPercent1(100);
    Spark->setPercent2(0);

    TPS = new instruments::ProgressBar(this);
    TPS->setObjectName(QStringLiteral("TPS"));
    TPS->setGeometry(24, 511, 297, 66);
    TPS->setRange(0, 100);
    TPS->setSmooth(true);
    TPS->setStep(1);
    TPS->setBevel(loweredBevel());

    Label5 = makeLabel(this, "Label5", "Throttle Position", 128, 492);

    RPM = makeDial(this, "RPM", QRect(587, 188, 289, 277), 8000, "RPM");
    RPM->setTicks(160);
    RPM->setTickColor(Qt::black);
    RPM->setLabels(8);
    RPM->setZoneColor(2, Yellow);
    RPM->setCenterDotColor(Red);

    KR = makeMeter(this, "KR", QRect(24, 5, 289, 177), 0, 16, "Knock Retard");
    KR->setAngle(50);
    KR->setPercent1(20);

    Label3 = makeLabel(this, "Label3", "02 Sensor", 328, 248);

    Button1 = new QPushButton(QStringLiteral("Debug Window"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(24, 480, 89, 25);
    // The button does something only after setDebugWindow has been called; see Button1Click.
    connect(Button1, &QPushButton::clicked, this, &Tform6::Button1Click);

    volts = makeMeter(this, "volts", QRect(328, 110, 240, 132), 0, 20, "Volt Meter");
    volts->setPercent1(70);

    // The scale starts lower left and sweeps 260 degrees, symmetric about upright.
    maf = makeDial(this, "maf", QRect(327, 351, 254, 250), 13000, "MAF Hz");
    maf->setAngleOffset(220);
    maf->setAngleRange(260);
    maf->setTicks(130);
    maf->setLabels(13);

    Label1 = makeLabel(this, "Label1", "Gear", 715, 482);
    GearL = makeReadout(this, "GearL", 715, 501, 35, 77, pixelFont("Tahoma", 64), Aqua);

    WBAFR = makeScope(this, "WBAFR", QRect(448, 267, 133, 70), 0, 20);
    WBAFR->setChannelColor(0, Aqua);
    WBAFR->setGridColor(Olive);
    WBAFR->setBaseLineColor(Yellow);

    Label2 = makeLabel(this, "Label2", "Wideband", 448, 248);
    // Both wideband number labels are red, bold, 11 px and take the size of their text, sitting on
    // the same row as the scope captions.
    nbl = makeReadout(this, "nbl", 384, 248, 0, 0, pixelFont("Tahoma", 11, true), Red);
    wbl = makeReadout(this, "wbl", 502, 248, 0, 0, pixelFont("Tahoma", 11, true), Red);
    Label6 = makeLabel(this, "Label6", "v1.04", 600, 568);

    // Shown from the host's first status on, in the gap between the RPM dial and the gear.
    hoststatus = makeLabel(this, "hoststatus", "", 590, 467);
    // With the fixed width of 886 px, the label is 886 - 590 - 4 = 292 px wide and ends 4 px short
    // of the right edge. A fixed width stops a long status line from growing past the window;
    // makeLabel had sized it for an empty text.
    hoststatus->setFixedWidth(width() - 590 - 4);
    setTextColor(hoststatus, Silver);
    // The label stays hidden until showHostStatus gives it a line.
    hoststatus->hide();
}

void Tform6::bindInstruments()
{
    // The overload is chosen by pointer type. Scopes take integer samples, meters and the bar take
    // integer positions, dials take floating-point positions and number labels take text.
    bind(instruments_, o2sensor);
    bind(instruments_, WBAFR);
    bind(instruments_, Spark);
    bind(instruments_, volts);
    bind(instruments_, mph);
    bind(instruments_, KR);
    bind(instruments_, TPS);
    bind(instruments_, RPM);
    bind(instruments_, maf);
    bind(instruments_, nbl);
    bind(instruments_, wbl);
    bind(instruments_, GearL);
    bind(instruments_, ltft);
}

void Tform6::FormCreate()
{
    // The handler is built only after bindInstruments, so the table it is given already holds
    // every binding.
    handler_ = std::make_unique<gaugecore::GaugePacketHandler>(instruments_, log_);
    connect(handler_.get(), &gaugecore::GaugePacketHandler::rangeError, this, &Tform6::showError);
    connect(handler_.get(), &gaugecore::GaugePacketHandler::hostStatus, this,
            &Tform6::showHostStatus);
    // Veils are pushed in the order of the ages' parts, so veils_[i] shows ages.age(i) in
    // showAges. Only direct children of the window are searched.
    for (const QByteArrayView name : handler_->ages().parts()) {
        auto *part = findChild<QWidget *>(QString::fromLatin1(name.toByteArray()),
                                          Qt::FindDirectChildrenOnly);
        veils_.push_back(new StaleVeil(part, this));
    }
    // The timer is set up here but started only by the first host status.
    agesTimer_.setInterval(250);
    connect(&agesTimer_, &QTimer::timeout, this, &Tform6::showAges);
}

void Tform6::centreOnScreen()
{
    // screen() can be null before the window is shown, so the primary screen is used instead. With
    // no screen at all, the window keeps its position.
    const QScreen *target = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!target)
        return;
    // Only the client size is centred; the window-system frame is not counted.
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(target->availableGeometry().center());
    move(frame.topLeft());
}

qint32 Tform6::WMCopyData(const hostlink::HostPacket &packet)
{
    const qint32 result = handler_->handle(packet);
    // The veils are refreshed right after each packet, so a renewed value loses its veil at once
    // rather than at the next timer tick.
    showAges();
    return result;
}

qint32 Tform6::hostMessage(quint32 message, QByteArrayView text)
{
    const qint32 result = handler_->handleMessage(message, text);
    showAges();
    return result;
}

void Tform6::setStaleAfter(std::optional<int> seconds)
{
    handler_->ages().setStaleAfter(seconds);
    // The veils are re-applied at once with the new threshold.
    showAges();
}

void Tform6::showHostStatus(const QString &line)
{
    hoststatus->setText(line);
    hoststatus->show();
    // QTimer::start restarts a running timer. The check keeps a steady stream of statuses from
    // postponing every tick.
    if (!agesTimer_.isActive())
        agesTimer_.start();
}

void Tform6::showAges()
{
    const gaugecore::InstrumentAges &ages = handler_->ages();
    // Until the ages become active, nothing is veiled and the veils stay as they were.
    if (!ages.active())
        return;
    for (std::size_t part = 0; part < veils_.size(); ++part)
        veils_[part]->show(ages.age(part));
}

void Tform6::Button1Click()
{
    if (!debugWindow_)
        return;
    debugWindow_->show();
    debugWindow_->raise();
    debugWindow_->activateWindow();
}

void Tform6::showError(const QString &message)
{
    // A replacement reporter takes over completely. Otherwise a modal critical box blocks in exec
    // until the user closes it.
    if (errorBox_) {
        errorBox_(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), message,
                    QMessageBox::Ok, this);
    box.exec();
}

} // namespace visual
