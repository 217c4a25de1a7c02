// What N top-level QWidgets of a value window's size cost when each shows a new value RATE
// times a second through Qt's repaint manager and backing store: every window fills its whole
// background and draws one short number in large type with QPainter::drawText, nothing else.
// With --flips the background takes two colours in turn, as values crossing a threshold give.
// The windows stand at the grid's cascade places. This is the floor of that design, not of the
// machine: bench/window_floor.sh sets it beside kavro-xcb-floor and the grid program.
//
//   kavro-window-floor [WINDOWS] [RATE] [--flips]     (60 windows, 20 Hz)
//
// Runs until killed; prints "shown" once every window is mapped and has painted.

#include "cascade.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

class FloorWindow : public QWidget
{
public:
    explicit FloorWindow(bool flips) : flips_(flips) {}
    void setFrame(int frame)
    {
        frame_ = frame;
        text_ = QString::number((frame % 2 ? -1.0 : 1.0) * (frame % 1000) / 100.0, 'f', 2);
        update();
    }
    bool painted() const { return painted_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), flips_ && frame_ % 2 ? QColor(0xff, 0x80, 0x80)
                                                      : QColor(0x80, 0xff, 0x80));
        painter.setFont(font_);
        painter.drawText(rect(), Qt::AlignCenter, text_);
        painted_ = true;
    }

private:
    QFont font_{QStringLiteral("Sans"), 24};
    QString text_;
    bool flips_;
    int frame_ = 0;
    bool painted_ = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 60;
    const int rate = argc > 2 ? QByteArray(argv[2]).toInt() : 20;
    const bool flips = argc > 3 && QByteArray(argv[3]) == "--flips";
    if (count <= 0 || rate <= 0) {
        std::fprintf(stderr, "usage: kavro-window-floor [WINDOWS] [RATE] [--flips]\n");
        return 2;
    }

    const QSize size(174, 150);
    const std::vector<QPoint> places =
        cascadePlaces(count, size, QGuiApplication::primaryScreen()->size());
    std::vector<std::unique_ptr<FloorWindow>> windows;
    for (const QPoint &place : places) {
        auto window = std::make_unique<FloorWindow>(flips);
        window->setGeometry(QRect(place, size));
        window->show();
        windows.push_back(std::move(window));
    }

    int frame = 0;
    bool announced = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++frame;
        for (const auto &window : windows)
            window->setFrame(frame);
        if (!announced) {
            for (const auto &window : windows) {
                if (!window->painted())
                    return;
            }
            announced = true;
            std::printf("shown\n");
            std::fflush(stdout);
        }
    });
    tick.start(1000 / rate);
    return app.exec();
}
