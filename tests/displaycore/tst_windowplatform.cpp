/*
 * Tests two pure choices about the window platform. preferredPlatforms() turns a
 * PlatformEnvironment into the list of platforms to ask for. placesWindows() tells from a platform
 * name whether windows are placed on it. An empty expected list means nothing is set and the
 * choice is left to Qt.
 */
#include "windowplatform.h"

#include <QTest>

using displaycore::PlatformEnvironment;

class tst_WindowPlatform : public QObject
{
    Q_OBJECT

private slots:
    void preferredPlatforms_data();
    void preferredPlatforms();
    void placesWindows_data();
    void placesWindows();
};

void tst_WindowPlatform::preferredPlatforms_data()
{
    QTest::addColumn<QByteArray>("userChoice");
    QTest::addColumn<bool>("platformArgument");
    QTest::addColumn<bool>("x11Display");
    QTest::addColumn<bool>("waylandDisplay");
    QTest::addColumn<QByteArray>("platforms");

    // With an X11 display, xcb comes first, and wayland follows as a fallback only when a Wayland
    // display exists too.
    QTest::newRow("Wayland desktop with XWayland")
        << QByteArray() << false << true << true << QByteArray("xcb;wayland");
    QTest::newRow("X11 desktop") << QByteArray() << false << true << false << QByteArray("xcb");
    QTest::newRow("Wayland without XWayland: Qt's own choice")
        << QByteArray() << false << false << true << QByteArray();
    QTest::newRow("no display: Qt's own choice and message")
        << QByteArray() << false << false << false << QByteArray();
    // Any user choice, or a -platform argument, yields an empty list, so the choice already made
    // stays in force.
    QTest::newRow("user's wayland wins")
        << QByteArray("wayland") << false << true << true << QByteArray();
    QTest::newRow("user's offscreen wins")
        << QByteArray("offscreen") << false << true << false << QByteArray();
    QTest::newRow("-platform wins") << QByteArray() << true << true << true << QByteArray();
}

void tst_WindowPlatform::preferredPlatforms()
{
    QFETCH(QByteArray, userChoice);
    QFETCH(bool, platformArgument);
    QFETCH(bool, x11Display);
    QFETCH(bool, waylandDisplay);
    // The fields are given in order: the user's choice, whether -platform was passed, an X11
    // display and a Wayland display.
    const PlatformEnvironment environment{userChoice, platformArgument, x11Display, waylandDisplay};
    QTEST(displaycore::preferredPlatforms(environment), "platforms");
}

void tst_WindowPlatform::placesWindows_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("places");

    QTest::newRow("xcb") << QStringLiteral("xcb") << true;
    QTest::newRow("offscreen") << QStringLiteral("offscreen") << true;
    // Both Wayland names answer false and xcb and offscreen answer true, so the name alone
    // decides.
    QTest::newRow("wayland") << QStringLiteral("wayland") << false;
    QTest::newRow("wayland-egl") << QStringLiteral("wayland-egl") << false;
}

void tst_WindowPlatform::placesWindows()
{
    QFETCH(QString, platform);
    QTEST(displaycore::placesWindows(platform), "places");
}

QTEST_GUILESS_MAIN(tst_WindowPlatform)
#include "tst_windowplatform.moc"
