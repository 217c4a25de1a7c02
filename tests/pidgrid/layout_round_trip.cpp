// The grid program's layout on the platform the program chooses, with its windows shown: reads
// the layout file FILE at the INIT packet given, shows every value window, prints the platform
// and each window's frame as the platform reports it ("title left top width height"), and saves
// the layout over the file. For the compositor's end-to-end test, where no input reaches the
// program's windows to show them.
#include "formfixture.h"
#include "hostpacket.h"
#include "kavroapplication.h"
#include "windowplatform.h"

#include <QTest>

#include <cstdio>

int main(int argc, char **argv)
{
    displaycore::choosePlatform(argc, argv, "layout_round_trip", 2);
    pidgrid::KavroApplication application(argc, argv);
    displaycore::platformStarted();
    if (argc != 3) {
        std::fprintf(stderr, "usage: layout_round_trip FILE INIT\n");
        return 2;
    }

    FormFixture fixture(QString::fromLocal8Bit(argv[1]));
    pidgrid::PidGridCore &core = fixture.form.core();
    fixture.form.show();
    if (core.WMCopyData(hostlink::HostPacket{hostlink::ptInit, argv[2]}) != 1)
        return 2;
    core.ShowAllPidWindows(true);
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    for (int slot = 1; slot <= core.pidCount(); ++slot) {
        pidgrid::TPidWnd &window = fixture.window(slot);
        if (!QTest::qWaitForWindowExposed(&window))
            std::printf("not exposed: %s\n", qPrintable(window.windowTitle()));
    }
    // A compositor reports where it put a window some time after showing it.
    QTest::qWait(500);
    for (int slot = 1; slot <= core.pidCount(); ++slot) {
        const QRect frame = fixture.window(slot).frameRect();
        std::printf("%s %d %d %d %d\n", qPrintable(fixture.window(slot).windowTitle()),
                    frame.left(), frame.top(), frame.width(), frame.height());
    }
    std::fflush(stdout);
    return core.SaveSettings() == pidgrid::PidGridCore::SaveOutcome::Saved ? 0 : 1;
}
