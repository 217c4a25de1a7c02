#pragma once

#include <QByteArray>
#include <QString>

// The windowing platform of a display program. Wayland leaves the place of every top-level window
// and their stacking to the compositor, and the programs' layouts and always-on-top dashboard need
// both: where an X server is there, XWayland on a Wayland desktop included, they run on it.
namespace displaycore {

// What decides the platform besides Qt's own default.
struct PlatformEnvironment
{
    QByteArray userChoice;         // QT_QPA_PLATFORM
    bool platformArgument = false; // -platform on the command line
    bool x11Display = false;       // DISPLAY is set
    bool waylandDisplay = false;   // WAYLAND_DISPLAY is set
};

// The platforms for Qt to try in turn, or nothing to leave the choice to Qt: the user's own
// choice stands; X11 comes first wherever a display names an X server, and Qt falls back to
// Wayland when that server cannot be reached.
QByteArray preferredPlatforms(const PlatformEnvironment &environment);

// Called before the application object exists: chooses the platform, and until platformStarted()
// turns Qt's abort, when no platform can be started, into a message on standard error that says
// what to do and the exit status `failureStatus`.
void choosePlatform(int argc, char **argv, const char *program, int failureStatus);
void platformStarted();

// Whether a program on this platform places its own top-level windows and keeps one above others.
bool placesWindows(const QString &platformName);
// Says on standard error what the program cannot do on a platform that does not place windows.
void reportNeedsX11(const char *program, const QString &what);

} // namespace displaycore
