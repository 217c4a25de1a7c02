// The least that N top-level windows of a value window's size cost when each shows a new value
// and background RATE times a second: every window fills its background with the colour of the
// frame (two colours taking turns, as values crossing a threshold give) and draws one short
// number in large type, through QPainter and the platform's backing store, nothing else. No
// packets, no labels, no layouts. bench/window_floor.sh compares the grid program's painting
// with this floor.
//
//   kavro-window-floor [WINDOWS] [RATE]     (60 windows, 20 Hz)
//
// Runs until killed; prints "shown" once every window is mapped and has painted.

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

class FloorWindow : public QWidget
{
public:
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
        painter.fillRect(rect(), frame_ % 2 ? QColor(0xff, 0x80, 0x80) : QColor(0x80, 0xff, 0x80));
        painter.setFont(font_);
        painter.drawText(rect(), Qt::AlignCenter, text_);
        painted_ = true;
    }

private:
    QFont font_{QStringLiteral("Sans"), 24};
    QString text_;
    int frame_ = 0;
    bool painted_ = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 60;
    const int rate = argc > 2 ? QByteArray(argv[2]).toInt() : 20;
    if (count <= 0 || rate <= 0) {
        std::fprintf(stderr, "usage: kavro-window-floor [WINDOWS] [RATE]\n");
        return 2;
    }

    std::vector<std::unique_ptr<FloorWindow>> windows;
    for (int i = 0; i < count; ++i) {
        auto window = std::make_unique<FloorWindow>();
        window->setGeometry(20 * (i % 30), 150 * (i / 30), 174, 150);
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
