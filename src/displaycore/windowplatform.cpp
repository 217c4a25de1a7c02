/*
 * Before the application object exists, choosePlatform() reads the environment and asks Qt to try
 * X11 first where a display names an X server. It also installs a handler that turns a fatal
 * message into a prepared explanation and an exit status. platformStarted() reinstalls the handler
 * it displaced.
 */
#include "windowplatform.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace displaycore {

namespace {

QtMessageHandler qtHandler = nullptr;
QByteArray failureMessage;
int failureExitStatus = 1;

// Qt ends with an abort, and a core dump, when it cannot start a platform: a missing plugin or
// an unreachable display is the user's setup, not a crash.
void startMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Other messages go on to the handler that was installed before. Every fatal message counts as
    // a failure to start until platformStarted().
    if (type != QtFatalMsg) {
        qtHandler(type, context, text);
        return;
    }
    std::fputs(failureMessage.constData(), stderr);
    std::fflush(stderr);
    // _Exit ends the process without abort(), so there is no core dump, and it runs no exit
    // handlers.
    std::_Exit(failureExitStatus);
}

// The checks go from the most specific cause to the least: the command line, then QT_QPA_PLATFORM,
// then whether any display is named at all.
QByteArray whyNoPlatform(const PlatformEnvironment &environment)
{
    if (environment.platformArgument)
        return "the windowing platform asked for by -platform cannot be started";
    if (!environment.userChoice.isEmpty()) {
        QByteArray why = "the windowing platform \"" + environment.userChoice +
                         "\" asked for by QT_QPA_PLATFORM cannot be started";
        if (environment.userChoice.contains("wayland"))
            why += " (on Debian Wayland needs the package qt6-wayland; without QT_QPA_PLATFORM "
                   "the program runs on X11, through XWayland on a Wayland desktop)";
        return why;
    }
    if (!environment.x11Display && !environment.waylandDisplay)
        return "no display to show its windows on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return "the display cannot be reached (DISPLAY=" + qgetenv("DISPLAY") +
           ", WAYLAND_DISPLAY=" + qgetenv("WAYLAND_DISPLAY") + ")";
}

} // namespace

QByteArray preferredPlatforms(const PlatformEnvironment &environment)
{
    if (environment.platformArgument || !environment.userChoice.isEmpty() ||
        !environment.x11Display)
        return {};
    // Example: DISPLAY and WAYLAND_DISPLAY both set give xcb;wayland. Only WAYLAND_DISPLAY set
    // gives nothing, so Qt chooses.
    return environment.waylandDisplay ? QByteArrayLiteral("xcb;wayland") : QByteArrayLiteral("xcb");
}

void choosePlatform(int argc, char **argv, const char *program, int failureStatus)
{
    PlatformEnvironment environment;
    environment.userChoice = qgetenv("QT_QPA_PLATFORM");
    // Qt takes its options with one dash or two.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            environment.platformArgument = true;
    }
    environment.x11Display = !qEnvironmentVariableIsEmpty("DISPLAY");
    environment.waylandDisplay = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");

    // userChoice was read before this, so the value written here is not taken for the user's own
    // when the failure message is built.
    const QByteArray platforms = preferredPlatforms(environment);
    if (!platforms.isEmpty())
        qputenv("QT_QPA_PLATFORM", platforms);

    failureMessage = QByteArray(program) + ": cannot start: " + whyNoPlatform(environment) + '\n';
    failureExitStatus = failureStatus;
    qtHandler = qInstallMessageHandler(startMessageHandler);
}

void platformStarted()
{
    qInstallMessageHandler(qtHandler);
}

bool placesWindows(const QString &platformName)
{
    // Any name starting with wayland counts, such as wayland-egl.
    return !platformName.startsWith(QLatin1String("wayland"));
}

void reportNeedsX11(const char *program, const QString &what)
{
    std::fprintf(stderr, "%s: %s (start it with QT_QPA_PLATFORM=xcb where XWayland runs)\n",
                 program, qPrintable(what));
}

} // namespace displaycore
