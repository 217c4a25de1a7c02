// Helper of tst_layoutsettings: saves the layout file in DIR over and over, two layouts in
// turn, until it is killed. Before the loop it leaves the exact bytes of both files in DIR as
// layout-a and layout-b and prints "ready".

#include "../pidgridcore/corefakes.h"

#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    using namespace pidgrid;
    if (argc != 2) {
        std::fprintf(stderr, "usage: layout_save_loop DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));

    FakeFrame frame;
    FakePrompts dialogs;
    PidGridCore core(frame, dialogs);
    core.layoutFile().setPath(dir.filePath(QString::fromLatin1(LayoutFile::FileName)));

    QByteArray init = "60;";
    for (int k = 1; k <= 60; ++k)
        init += "%P" + QByteArray::number(k) + "%;\"PID " + QByteArray::number(k) + "\";" +
                QByteArray::number(k) + ';';
    core.WMCopyData(hostlink::HostPacket{hostlink::ptInit, init});

    const auto arrange = [&](double threshold) {
        for (FakeWindow *window : std::as_const(frame.windows))
            window->threshold = threshold;
    };
    const auto keep = [&](const QString &name) {
        QFile::remove(dir.filePath(name));
        return QFile::copy(core.layoutFile().path(), dir.filePath(name));
    };
    arrange(1.5);
    core.SaveSettings();
    if (!keep(QStringLiteral("layout-a")))
        return 1;
    arrange(2.75);
    core.SaveSettings();
    if (!keep(QStringLiteral("layout-b")))
        return 1;

    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        arrange(1.5);
        core.SaveSettings();
        arrange(2.75);
        core.SaveSettings();
    }
}
