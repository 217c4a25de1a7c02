// Times one full paint of the dashboard: the real window with every instrument moved by a DATA
// packet, rendered into an image of the window's size, as the window system's backing store
// would be painted when everything on it changed at once. Prints the median and spread over
// many repetitions, the first (cold) paint, and what each part of the window costs alone; and,
// apart from any transport or paint, what handling a DATA packet of 12 or 60 items costs.

#include "Unit6.h"
#include "fontsubstitutes.h"
#include "gaugepackets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using visual::Tform6;

namespace {

struct Spread
{
    double median = 0;
    double p90 = 0;
    double max = 0;
};

Spread spread(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[std::size_t(q * double(samples.size() - 1))]; };
    return {at(0.5), at(0.9), samples.back()};
}

// Every key the dashboard shows, each with a value that differs from packet to packet so that
// every needle, trace, bar and number moves.
QByteArray movingPacket(int sequence)
{
    const double phase = (sequence % 50) / 50.0;
    const auto number = [](double value) { return QByteArray::number(value, 'f', 1); };
    return "%MPH%," + number(20 + 120 * phase) + ";%RPM%," + number(800 + 6000 * phase) +
           ";%MAF%," + number(1000 + 11000 * phase) + ";%SPK%," + number(-40 + 80 * phase) +
           ";%KRS%," + number(15 * phase) + ";%IGV%," + number(11 + 6 * phase) + ";%TPS%," +
           number(5 + 90 * phase) + ";%HO1%," + number(100 + 800 * phase) + ";%LC1AFR%," +
           number(10 + 8 * phase) + ";%LTF%," + number(-10 + 20 * phase) + ";%CGS%," +
           QByteArray::number(1 + sequence % 6) + ";";
}

// The packet of the round-trip benchmark's larger size: the dashboard's keys and 48 it ignores.
QByteArray widePacket(int sequence)
{
    QByteArray text = movingPacket(sequence) + "%ECT%," + QByteArray::number(sequence % 120) + ';';
    for (int i = 13; i <= 60; ++i)
        text +=
            "%PID" + QByteArray::number(i) + "%," + QByteArray::number((sequence + i) % 97) + ".5;";
    return text;
}

Spread handlingMicros(Tform6 &form, const std::vector<QByteArray> &packets)
{
    std::vector<double> samples;
    samples.reserve(packets.size());
    for (const QByteArray &text : packets) {
        QElapsedTimer clock;
        clock.start();
        const qint32 result = form.WMCopyData({hostlink::ptData, text});
        samples.push_back(double(clock.nsecsElapsed()) / 1e3);
        if (result != 1) {
            std::fprintf(stderr, "kavro-dashboard-paint: FAILED: the dashboard answered %d\n",
                         result);
            std::exit(1);
        }
    }
    return spread(std::move(samples));
}

double renderMicros(QWidget &widget, QImage &image)
{
    QElapsedTimer clock;
    clock.start();
    widget.render(&image);
    return double(clock.nsecsElapsed()) / 1e3;
}

} // namespace

int main(int argc, char *argv[])
{
    int repetitions = 1000;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--repetitions" && i + 1 < argc) {
            repetitions = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: kavro-dashboard-paint [--repetitions N]\n");
            return 2;
        }
    }
    if (repetitions < 10) {
        std::fprintf(stderr, "kavro-dashboard-paint: at least 10 repetitions\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    instruments::installFontSubstitutes();
    gaugecore::PacketLog log;
    Tform6 form(log);
    form.show();
    QApplication::processEvents();

    // The format of the X11 backing store on a 24-bit screen.
    QImage window(form.size() * form.devicePixelRatio(), QImage::Format_RGB32);
    window.setDevicePixelRatio(form.devicePixelRatio());

    if (form.WMCopyData({hostlink::ptData, movingPacket(0)}) != 1) {
        std::fprintf(stderr, "kavro-dashboard-paint: FAILED: the dashboard refused the packet\n");
        return 1;
    }
    const double cold = renderMicros(form, window);

    std::vector<double> full;
    full.reserve(std::size_t(repetitions));
    for (int i = 1; i <= repetitions; ++i) {
        if (form.WMCopyData({hostlink::ptData, movingPacket(i)}) != 1) {
            std::fprintf(stderr, "kavro-dashboard-paint: FAILED: the dashboard refused a packet\n");
            return 1;
        }
        full.push_back(renderMicros(form, window));
    }
    const Spread whole = spread(full);

    // The parts alone, each with its own moving content, in the order of their cost.
    struct Part
    {
        QString name;
        Spread cost;
    };
    std::vector<Part> parts;
    for (QWidget *child : form.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || !child->isVisible())
            continue;
        QImage image(child->size() * child->devicePixelRatio(), QImage::Format_RGB32);
        image.setDevicePixelRatio(child->devicePixelRatio());
        std::vector<double> samples;
        samples.reserve(std::size_t(repetitions));
        for (int i = 0; i < repetitions; ++i) {
            form.WMCopyData({hostlink::ptData, movingPacket(i)});
            samples.push_back(renderMicros(*child, image));
        }
        parts.push_back({child->objectName() + QLatin1Char(' ') +
                             QString::fromLatin1(child->metaObject()->className()),
                         spread(std::move(samples))});
    }
    std::sort(parts.begin(), parts.end(),
              [](const Part &a, const Part &b) { return a.cost.median > b.cost.median; });

    // Packet handling alone: every packet different, as the host's are.
    std::vector<QByteArray> packets12, packets60;
    for (int i = 0; i < repetitions * 10; ++i) {
        packets12.push_back(movingPacket(i) + "%ECT%," + QByteArray::number(i % 120) + ';');
        packets60.push_back(widePacket(i));
    }
    const Spread handling12 = handlingMicros(form, packets12);
    const Spread handling60 = handlingMicros(form, packets60);

    std::printf("dashboard full paint (%dx%d, %d repetitions, every instrument moved)\n",
                form.width(), form.height(), repetitions);
    std::printf("  full paint                   median %7.0f us  p90 %7.0f us  max %7.0f us   "
                "[%s: target under 2000 us]\n",
                whole.median, whole.p90, whole.max, whole.median < 2000 ? "ok" : "MISSED");
    std::printf("  first paint (faces drawn)    %7.0f us\n", cold);
    std::printf("  DATA handling, no paint      12 items median %5.1f us p90 %5.1f us; "
                "60 items median %5.1f us p90 %5.1f us\n",
                handling12.median, handling12.p90, handling60.median, handling60.p90);
    std::printf("  by part (median, alone):\n");
    for (const Part &part : parts)
        std::printf("    %-34s %7.0f us\n", qPrintable(part.name), part.cost.median);
    return 0;
}
