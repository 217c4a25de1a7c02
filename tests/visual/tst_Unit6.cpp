/*
 * Tests the dashboard form Tform6: its window settings, the kind and placement of each named
 * child, the instrument settings, and how host packets fed to WMCopyData move the dials, bars,
 * scopes and number readouts. Further tests cover the error report for a bad packet, the debug
 * window that reads the shared PacketLog, the veils that host status messages lay over old or
 * missing values, and the program ending when the dashboard closes. Each test gets a fresh
 * PacketLog and a form built on it in init, and cleanup destroys them in reverse order. Children
 * are reached only by object name through part.
 */
#include "Unit6.h"

#include "Debugger.h"
#include "angularmeter.h"
#include "fontsubstitutes.h"
#include "gaugepackets.h"
#include "meter.h"
#include "progressbar.h"
#include "readout.h"
#include "scope.h"
#include "staleveil.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace instruments;
using hostlink::HostPacket;
using visual::TDebugFrm;
using visual::Tform6;

namespace {

// Wraps text as a ptData packet, the kind whose "%NAME%,value;" pairs the tests below feed to
// WMCopyData.
HostPacket data(const QByteArray &text)
{
    return {hostlink::ptData, text};
}

} // namespace

class tst_Unit6 : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the first test, ahead of any form built in init.
    void initTestCase() { installFontSubstitutes(); }
    void init();
    void cleanup();

    void window();
    void layout_data();
    void layout();
    void instrumentSettings();
    void restsAtZeroBeforeData();
    void packetsMoveTheDashboard();
    void numberLabelsTakeTheWidthOfTheirText_data();
    void numberLabelsTakeTheWidthOfTheirText();
    void initChangesNothing();
    void rangeErrorShowsTheErrorBox();
    void debugWindowKeepsItsLog();
    void closingTheDashboardEndsTheProgram();
    void hostStatusVeilsOldAndMissingValues();

private:
    // findChild searches all descendants and returns null both for a missing name and for a child
    // of another type. qFatal then aborts the whole test run with the name, so later calls never
    // get a null pointer.
    template <typename T> T *part(const char *name)
    {
        auto *found = form_->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no part %s", name);
        return found;
    }
    QString labelText(const char *name) { return part<QLabel>(name)->text(); }
    QString readoutText(const char *name) { return part<visual::Readout>(name)->text(); }

    // Declared before form_ because the form is built on a reference to this log, so the log must
    // outlive it.
    std::unique_ptr<gaugecore::PacketLog> log_;
    std::unique_ptr<Tform6> form_;
};

void tst_Unit6::init()
{
    log_ = std::make_unique<gaugecore::PacketLog>();
    // A new form per test, so packets from one test never show in another.
    form_ = std::make_unique<Tform6>(*log_);
}

void tst_Unit6::cleanup()
{
    // The form goes first, while the log it refers to still exists.
    form_.reset();
    log_.reset();
}

void tst_Unit6::window()
{
    QCOMPARE(form_->windowTitle(), QStringLiteral("Kavro Gauges"));
    // Equal minimum and maximum sizes pin the window at 886 by 586.
    QCOMPARE(form_->size(), QSize(886, 586));
    QCOMPARE(form_->minimumSize(), QSize(886, 586));
    QCOMPARE(form_->maximumSize(), QSize(886, 586));
    const Qt::WindowFlags flags = form_->windowFlags();
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form_->palette().color(QPalette::Window), QColor(Qt::black));
    QCOMPARE(form_->palette().color(QPalette::WindowText), QColor(Qt::white));
    QCOMPARE(form_->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(form_->font().pixelSize(), 11);
    QCOMPARE(part<QLabel>("Label4")->font().pixelSize(), 11);
    QCOMPARE(part<QLabel>("Label4")->palette().color(QPalette::WindowText), QColor(Qt::white));
}

void tst_Unit6::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry"); // empty size: sized by its text

    // Each row is named after the object, so a failing row names the widget.
    const auto row = [](const char *name, const char *kind, QRect geometry) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind) << geometry;
    };
    row("o2sensor", "instruments::Scope", QRect(328, 267, 97, 70));
    row("mph", "instruments::AngularMeter", QRect(24, 188, 289, 277));
    row("Label4", "QLabel", QRect(356, 8, 0, 0));
    row("ltft", "visual::Readout", QRect(353, 27, 35, 77));
    row("Spark", "instruments::Meter", QRect(587, 8, 289, 177));
    row("TPS", "instruments::ProgressBar", QRect(24, 511, 297, 66));
    row("Label5", "QLabel", QRect(128, 492, 0, 0));
    row("RPM", "instruments::AngularMeter", QRect(587, 188, 289, 277));
    row("KR", "instruments::Meter", QRect(24, 5, 289, 177));
    row("Label3", "QLabel", QRect(328, 248, 0, 0));
    row("Button1", "QPushButton", QRect(24, 480, 89, 25));
    row("volts", "instruments::Meter", QRect(328, 110, 240, 132));
    row("maf", "instruments::AngularMeter", QRect(327, 351, 254, 250));
    row("Label1", "QLabel", QRect(715, 482, 0, 0));
    row("GearL", "visual::Readout", QRect(715, 501, 35, 77));
    row("WBAFR", "instruments::Scope", QRect(448, 267, 133, 70));
    row("Label2", "QLabel", QRect(448, 248, 0, 0));
    // nbl and wbl are readouts with an empty size, so layout checks them against their size hint
    // instead of a height and width.
    row("nbl", "visual::Readout", QRect(384, 248, 0, 0));
    row("wbl", "visual::Readout", QRect(502, 248, 0, 0));
    row("Label6", "QLabel", QRect(600, 568, 0, 0));
}

void tst_Unit6::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    auto *widget = part<QWidget>(qPrintable(name));
    // className carries the namespace, so kind must spell it out. A subclass would fail this exact
    // comparison.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    QCOMPARE(widget->pos(), geometry.topLeft());
    // The empty check comes before the readout check, so readouts placed with no size must match
    // their size hint exactly.
    if (geometry.isEmpty()) {
        QCOMPARE(widget->size(), widget->sizeHint());
    } else if (kind == QLatin1String("visual::Readout")) {
        // Number labels keep their height and grow with their text.
        QCOMPARE(widget->height(), geometry.height());
        // The listed width is only a floor: a readout whose text is wider than the design grows
        // past it.
        QVERIFY(widget->width() >= geometry.width());
    } else {
        QCOMPARE(widget->size(), geometry.size());
    }
}

void tst_Unit6::instrumentSettings()
{
    const QColor aqua(0, 255, 255), olive(128, 128, 0), silver(192, 192, 192);

    auto *o2 = part<Scope>("o2sensor");
    QCOMPARE(o2->minimum(), 0);
    QCOMPARE(o2->maximum(), 1200);
    QCOMPARE(o2->channels(), 1);
    auto *wide = part<Scope>("WBAFR");
    QCOMPARE(wide->maximum(), 20);
    QCOMPARE(wide->channels(), 1);
    QCOMPARE(wide->channelColor(0), aqua);
    QCOMPARE(wide->gridColor(), olive);
    QCOMPARE(wide->baseLineColor(), QColor(Qt::yellow));
    // Both scopes share the same timing settings, so they are checked in one loop.
    for (Scope *scope : {o2, wide}) {
        QVERIFY(!scope->isActive());
        QCOMPARE(scope->interval(), 100);
        QCOMPARE(scope->frequency(), 1);
        QVERIFY(scope->isThreaded());
    }

    struct Dial
    {
        const char *name;
        double maximum;
        int ticks, labels, offset;
        QString caption;
    };
    // One table row per dial. Every dial shows no decimals and uses the same label and caption
    // fonts and colours.
    for (const Dial &d :
         {Dial{"mph", 160, 160, 16, 225, "MPH"}, Dial{"RPM", 8000, 160, 8, 225, "RPM"},
          Dial{"maf", 13000, 130, 13, 220, "MAF Hz"}}) {
        auto *dial = part<AngularMeter>(d.name);
        QCOMPARE(dial->maximum(), d.maximum);
        QCOMPARE(dial->decimals(), 0);
        QCOMPARE(dial->ticks(), d.ticks);
        QCOMPARE(dial->labels(), d.labels);
        QCOMPARE(dial->angleOffset(), d.offset);
        QCOMPARE(dial->caption(), d.caption);
        QCOMPARE(dial->labelFont().family(), QStringLiteral("Tahoma"));
        QCOMPARE(dial->labelFont().pixelSize(), 11);
        QCOMPARE(dial->labelColor(), QColor(Qt::white));
        QCOMPARE(dial->captionFont().family(), QStringLiteral("Arial"));
        QCOMPARE(dial->captionFont().pixelSize(), 13);
        QCOMPARE(dial->captionColor(), QColor(Qt::white));
    }
    for (const char *name : {"mph", "RPM"}) {
        auto *dial = part<AngularMeter>(name);
        QCOMPARE(dial->tickColor(), QColor(Qt::black));
        QCOMPARE(dial->zoneColor(2), QColor(Qt::yellow));
        QCOMPARE(dial->centerDotColor(), QColor(Qt::red));
    }
    // Only the speed dial is checked for percent1.
    QCOMPARE(part<AngularMeter>("mph")->percent1(), 50);

    struct MeterRow
    {
        const char *name;
        int minimum, maximum, angle, percent1;
        QString caption;
    };
    // Spark runs from -50 to 50, so its zero lies mid-scale. All three meters share the 61 scale
    // ticks, colours, font and bevel checked below.
    for (const MeterRow &m : {MeterRow{"Spark", -50, 50, 50, 100, "Spark Advance"},
                              MeterRow{"KR", 0, 16, 50, 20, "Knock Retard"},
                              MeterRow{"volts", 0, 20, 45, 70, "Volt Meter"}}) {
        auto *meter = part<Meter>(m.name);
        QCOMPARE(meter->minimum(), m.minimum);
        QCOMPARE(meter->maximum(), m.maximum);
        QCOMPARE(meter->angle(), m.angle);
        QCOMPARE(meter->percent1(), m.percent1);
        QCOMPARE(meter->scaleTicks(), 61);
        QCOMPARE(meter->caption(), m.caption);
        QCOMPARE(meter->faceColor(), QColor(Qt::black));
        QCOMPARE(meter->textColor(), silver);
        QCOMPARE(meter->font().family(), QStringLiteral("Arial"));
        QCOMPARE(meter->font().pixelSize(), 11);
        const Bevel bevel = meter->bevel();
        QVERIFY(bevel.outline);
        QCOMPARE(bevel.outer, BevelStyle::Raised);
        QCOMPARE(bevel.inner, BevelStyle::Lowered);
        QCOMPARE(bevel.innerWidth, 2);
        QCOMPARE(bevel.innerSpace, 1);
    }
    QCOMPARE(part<Meter>("Spark")->percent2(), 0);

    auto *tps = part<ProgressBar>("TPS");
    QCOMPARE(tps->maximum(), 100);
    QVERIFY(tps->isSmooth());
    QCOMPARE(tps->step(), 1);
    QCOMPARE(tps->bevel().outer, BevelStyle::Lowered);

    for (const char *name : {"ltft", "GearL"}) {
        QCOMPARE(part<visual::Readout>(name)->font().pixelSize(), 64);
        QCOMPARE(part<visual::Readout>(name)->palette().color(QPalette::WindowText), aqua);
    }
    for (const char *name : {"nbl", "wbl"}) {
        QVERIFY(part<visual::Readout>(name)->font().bold());
        QCOMPARE(part<visual::Readout>(name)->palette().color(QPalette::WindowText),
                 QColor(Qt::red));
    }
    QCOMPARE(part<QPushButton>("Button1")->text(), QStringLiteral("Debug Window"));
    QCOMPARE(labelText("Label6"), QStringLiteral("v1.04"));
    QCOMPARE(labelText("Label3"), QStringLiteral("02 Sensor"));
}

void tst_Unit6::restsAtZeroBeforeData()
{
    QCOMPARE(part<Meter>("Spark")->position(), 0);
    QCOMPARE(part<Meter>("KR")->position(), 0);
    QCOMPARE(part<Meter>("volts")->position(), 0);
    QCOMPARE(part<AngularMeter>("mph")->position(), 0.0);
    QCOMPARE(part<AngularMeter>("RPM")->position(), 0.0);
    QCOMPARE(part<AngularMeter>("maf")->position(), 0.0);
    // Before any data the throttle bar rests at 100, not 0.
    QCOMPARE(part<ProgressBar>("TPS")->position(), 100);
    QCOMPARE(part<Scope>("o2sensor")->sampleCount(0), 0);
    QCOMPARE(part<Scope>("WBAFR")->sampleCount(0), 0);
    for (const char *name : {"ltft", "GearL", "nbl", "wbl"})
        QCOMPARE(readoutText(name), QStringLiteral("0"));
}

void tst_Unit6::packetsMoveTheDashboard()
{
    // A well-formed data packet returns 1.
    QCOMPARE(form_->WMCopyData(data("%MPH%,47.5;%RPM%,2350;%MAF%,4200;%SPK%,28;%KRS%,0;%IGV%,"
                                    "14.1;%TPS%,22;%HO1%,640;%LC1AFR%,14.7;%LTF%,-2.3;%CGS%,3;")),
             1);
    QCOMPARE(part<AngularMeter>("mph")->position(), 47.5);
    QCOMPARE(part<AngularMeter>("RPM")->position(), 2350.0);
    QCOMPARE(part<AngularMeter>("maf")->position(), 4200.0);
    QCOMPARE(part<Meter>("Spark")->position(), 28);
    // IGV 14.1 shows as 14 on the volt meter, whose position is an int.
    QCOMPARE(part<Meter>("volts")->position(), 14);
    QCOMPARE(part<ProgressBar>("TPS")->position(), 22);
    // HO1 feeds both the o2sensor scope and the nbl readout.
    QCOMPARE(part<Scope>("o2sensor")->sample(0, 0), 640);
    // LC1AFR 14.7 is stored on the WBAFR scope as 15, while the wbl readout keeps the text 14.7.
    QCOMPARE(part<Scope>("WBAFR")->sample(0, 0), 15);
    QCOMPARE(readoutText("nbl"), QStringLiteral("640"));
    QCOMPARE(readoutText("wbl"), QStringLiteral("14.7"));
    QCOMPARE(readoutText("ltft"), QStringLiteral("-2.3"));
    QCOMPARE(readoutText("GearL"), QStringLiteral("3"));
    auto *ltft = part<visual::Readout>("ltft");
    // The readout is at least as wide as its text asks, even when it has grown past its layout
    // width.
    QVERIFY(ltft->width() >= ltft->sizeHint().width());

    // Instruments clamp; rounding halves to even.
    form_->WMCopyData(data("%SPK%,80;%KRS%,20;%MPH%,55.5;%RPM%,2500.5;%PLXAFR%,30;"));
    // SPK 80 clamps to Spark's maximum of 50, and KRS 20 to KR's maximum of 16.
    QCOMPARE(part<Meter>("Spark")->position(), 50);
    QCOMPARE(part<Meter>("KR")->position(), 16);
    QCOMPARE(part<AngularMeter>("mph")->position(), 55.5);
    // 2500.5 rounds down to the even 2500. The 2501.5 below rounds up to the even 2502.
    QCOMPARE(part<AngularMeter>("RPM")->position(), 2500.0);
    // PLXAFR also feeds WBAFR and wbl: the scope clamps 30 to its maximum of 20, while the readout
    // shows the unclamped 30.
    QCOMPARE(part<Scope>("WBAFR")->sample(0, 0), 20);
    QCOMPARE(readoutText("wbl"), QStringLiteral("30"));
    form_->WMCopyData(data("%RPM%,2501.5;%HO1%,450;"));
    QCOMPARE(part<AngularMeter>("RPM")->position(), 2502.0);
    // Two HO1 values have now reached the scope, the 640 sent earlier and this 450.
    QCOMPARE(part<Scope>("o2sensor")->sampleCount(0), 2);
    QCOMPARE(readoutText("nbl"), QStringLiteral("450"));
}

void tst_Unit6::numberLabelsTakeTheWidthOfTheirText_data()
{
    QTest::addColumn<QByteArray>("value");
    // The values cover short and long text, negative numbers, an exponent and the smallest 32-bit
    // int.
    for (const char *value : {"0", "7", "-12.5", "1234567.89", "0.000012", "1E-20", "-2147483648"})
        QTest::newRow(value) << QByteArray(value);
}

// The labels grow and shrink with their text, to the width the label itself asks for.
void tst_Unit6::numberLabelsTakeTheWidthOfTheirText()
{
    QFETCH(QByteArray, value);
    // Wide text goes in first, so each row also checks that a readout shrinks back to its new
    // text.
    form_->WMCopyData(data("%LTF%,123456789;%CGS%,123456789;%HO1%,123456789;%LC1AFR%,123456789;"));
    QCOMPARE(form_->WMCopyData(data("%LTF%," + value + ";%CGS%," + value + ";%HO1%," + value +
                                    ";%LC1AFR%," + value + ";")),
             1);
    for (const char *name : {"ltft", "GearL", "nbl", "wbl"}) {
        auto *label = part<visual::Readout>(name);
        QCOMPARE(label->width(), label->sizeHint().width());
    }
}

// Veiled parts, "name:old" or "name:missing", in the order of the dispatch table.
static QStringList veiled(Tform6 &form)
{
    QStringList names;
    // Each part named by the ages table must have a child named after the part plus "Veil".
    for (const QByteArrayView name : form.ages().parts()) {
        const auto *veil =
            form.findChild<visual::StaleVeil *>(QString::fromLatin1(name.toByteArray()) + "Veil");
        // On failure a one-entry list holding the message comes back, so the caller's QCOMPARE
        // prints the cause.
        if (!veil)
            return {"no veil for " + QString::fromLatin1(name.toByteArray())};
        // A veil must be hidden exactly when its age is Fresh.
        if (veil->isHidden() != (veil->age() == visual::StaleVeil::Age::Fresh))
            return {"veil shown and age differ for " + veil->objectName()};
        if (!veil->isHidden())
            names << QString::fromLatin1(name.toByteArray()) +
                         (veil->age() == visual::StaleVeil::Age::Old ? ":old" : ":missing");
    }
    return names;
}

void tst_Unit6::hostStatusVeilsOldAndMissingValues()
{
    auto *line = part<QLabel>("hoststatus");
    const QByteArray all = "%MPH%,47.5;%RPM%,2350;%MAF%,4200;%SPK%,28;%KRS%,0;%IGV%,14.1;%TPS%,22;"
                           "%HO1%,640;%LC1AFR%,14.7;%LTF%,-2.3;%CGS%,3;";
    // Without a status the dashboard is as it always was.
    form_->WMCopyData(data("%RPM%,900;"));
    QVERIFY(line->isHidden());
    QCOMPARE(veiled(*form_), QStringList());

    // A "live" status message returns 1 and shows the status line, starting with the status text
    // and then " (".
    QCOMPARE(form_->hostMessage(hostlink::WM_HOSTSTATUS, "live;0;reading 2 PIDs"), 1);
    QVERIFY(!line->isHidden());
    QVERIFY2(line->text().startsWith("reading 2 PIDs ("), qPrintable(line->text()));
    // Under a live status every part except RPM is veiled, and those parts are marked missing. RPM
    // is the one part that already had a value, sent before the status arrived.
    QCOMPARE(veiled(*form_).size(), 12);
    QVERIFY(!veiled(*form_).contains("RPM:missing"));
    QVERIFY(veiled(*form_).contains("mph:missing"));

    form_->WMCopyData(data(all));
    // Once every value has come in, no veil is left.
    QCOMPARE(veiled(*form_), QStringList());
    form_->hostMessage(hostlink::WM_HOSTSTATUS, "stopped;0;adapter lost, retrying");
    // After a "stopped" status, RPM's earlier value counts as old, and the veiled parts number 13.
    QCOMPARE(veiled(*form_).size(), 13);
    QVERIFY(veiled(*form_).contains("RPM:old"));
    // A new RPM value lifts only RPM's veil, from 13 veiled parts to 12.
    form_->WMCopyData(data("%RPM%,800;"));
    QVERIFY(!veiled(*form_).contains("RPM:old"));
    QCOMPARE(veiled(*form_).size(), 12);
    // A label's veil follows the label's width.
    form_->WMCopyData(data("%LTF%,-12.25;"));
    form_->hostMessage(hostlink::WM_HOSTSTATUS, "stopped;0;adapter lost, retrying");
    // The longer text "-12.25" widens ltft, and its veil takes the same geometry.
    QCOMPARE(part<QWidget>("ltftVeil")->geometry(), part<visual::Readout>("ltft")->geometry());
}

void tst_Unit6::initChangesNothing()
{
    const QByteArrayList logBefore = log_->lines();
    // An init packet is accepted but moves no instrument and adds nothing to the log.
    QCOMPARE(form_->WMCopyData({hostlink::ptInit, "2;%MPH%;Speed;1;%RPM%;Engine;2;"}), 1);
    QCOMPARE(part<AngularMeter>("mph")->position(), 0.0);
    QCOMPARE(part<ProgressBar>("TPS")->position(), 100);
    QCOMPARE(log_->lines(), logBefore);
}

void tst_Unit6::rangeErrorShowsTheErrorBox()
{
    // The real error report: a modal message box, closed here by the user.
    QString shown;
    // The message box runs its own event loop inside WMCopyData, so this timer polls every 10 ms
    // for the active modal box, keeps its text and accepts it, letting WMCopyData return.
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    closer.start(10);
    // A packet type the form does not handle returns 0 and reports the error.
    QCOMPARE(form_->WMCopyData({0x80000000u, "%MPH%,10;"}), 0);
    closer.stop();
    QCOMPARE(shown, QStringLiteral("Range check error"));

    QStringList reported;
    // Replacing the error report with a callback lets the next errors be checked without any box.
    form_->setErrorBox([&](const QString &message) { reported << message; });
    // An empty data packet is also a range error and returns 0.
    QCOMPARE(form_->WMCopyData(data("")), 0);
    QCOMPARE(reported, QStringList{"Range check error"});
    // The form still takes data after an error.
    QCOMPARE(form_->WMCopyData(data("%MPH%,10;")), 1);
    QCOMPARE(part<AngularMeter>("mph")->position(), 10.0);
}

void tst_Unit6::debugWindowKeepsItsLog()
{
    // The debug window reads the same log as the form. As a stack object it is destroyed at the
    // end of this test, before cleanup destroys its parent form.
    TDebugFrm debugFrm(*log_, form_.get());
    form_->setDebugWindow(&debugFrm);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));

    form_->WMCopyData(data("%MPH%,12;"));
    // The button shows the debug window, whose memo lists the packet already received.
    QTest::mouseClick(part<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(debugFrm.isVisible());
    QVERIFY(debugFrm.memo()->toPlainText().contains(QStringLiteral("PID Data[0] = %MPH%,12")));

    // Closing the window only hides it. The entries stay in the log, so reopening shows both
    // packets under the header.
    debugFrm.close();
    QVERIFY(!debugFrm.isVisible());
    form_->WMCopyData(data("%MPH%,13;"));
    QTest::mouseClick(part<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(debugFrm.isVisible());
    const QString text = debugFrm.memo()->toPlainText();
    QVERIFY(text.startsWith(QStringLiteral("Kavro Scanner Gauges Debugger\n\nIncoming Packet")));
    QVERIFY(text.contains(QStringLiteral("PID Data[0] = %MPH%,12")));
    QVERIFY(text.contains(QStringLiteral("PID Data[0] = %MPH%,13")));
}

void tst_Unit6::closingTheDashboardEndsTheProgram()
{
    TDebugFrm debugFrm(*log_, form_.get());
    form_->setDebugWindow(&debugFrm);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->Button1Click();
    QVERIFY(debugFrm.isVisible());

    // The application tells of its last window only while its event loop runs.
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    // A zero-delay timer queues the close so that it runs inside exec below.
    QTimer::singleShot(0, form_.get(), [this] { form_->close(); });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    // If closing never ends the event loop, this exits with 1 after five seconds, and the QCOMPARE
    // with 0 below fails.
    connect(&giveUp, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    giveUp.start(5000);
    // exec returns 0 only when the loop ends with no window left. The debug window shown above
    // must therefore close along with the dashboard.
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(lastClosed.count(), 1);
}

// Creates the QApplication that the widgets and the exec call above need, then runs every slot in
// order.
QTEST_MAIN(tst_Unit6)
#include "tst_Unit6.moc"
