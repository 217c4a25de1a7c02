/*
 * Starts the grid program: it picks the window platform, reads the command line, opens the host
 * link, then builds the main form with its dialogs, error log, layout file path and debug window.
 * The server routes host packets and messages to the form's core, and handler failures reach the
 * form's exception slot. A bad stale-after value or a failed listen prints to stderr and exits
 * with ExitCouldNotStart before any window is built.
 */
#include "Unit2.h"
#include "debugform.h"
#include "dialogs.h"
#include "errorlog.h"
#include "filelocation.h"
#include "hoststatus.h"
#include "kavroapplication.h"
#include "server.h"
#include "windowplatform.h"

#include <QCommandLineParser>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char *argv[])
{
    using namespace pidgrid;

    // The platform is chosen from argv before the application object is constructed, and
    // platformStarted runs right after that construction.
    displaycore::choosePlatform(argc, argv, "KavroGauges_Plon_Pidgrid", ExitCouldNotStart);
    KavroApplication application(argc, argv);
    displaycore::platformStarted();
    KavroApplication::setApplicationName(QStringLiteral("KavroGauges_Plon_Pidgrid"));
    // Only closing the main window ends the program; the debug window may stay open meanwhile.
    KavroApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Shows the PIDs a host sends in a grid."));
    options.addHelpOption();
    const QCommandLineOption waitForHost(
        QStringLiteral("wait-for-host"),
        QStringLiteral("Start the watchdog at the first request of a host, not at start."));
    options.addOption(waitForHost);
    hostlink::addStaleAfterOption(
        options,
        QStringLiteral("Once a host sends its status, grey values not renewed for SECONDS."));
    // process answers --help itself and exits on options it does not know.
    options.process(application);
    std::optional<int> staleSeconds;
    // A malformed value throws std::invalid_argument, which ends the program here.
    try {
        staleSeconds = hostlink::staleAfterSeconds(options);
    } catch (const std::invalid_argument &error) {
        std::fprintf(stderr, "KavroGauges_Plon_Pidgrid: %s\n", error.what());
        return ExitCouldNotStart;
    }

    hostlink::Server server;
    try {
        server.listen(hostlink::Program::PidGrid);
    } catch (const hostlink::EndpointError &error) {
        std::fprintf(stderr, "KavroGauges_Plon_Pidgrid: cannot start: %s\n", error.what());
        return ExitCouldNotStart;
    }

    StandardDialogs dialogs;
    ErrorLog errorLog(profile::programDirectory(),
                      QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    TForm2 form(dialogs, errorLog);
    form.core().layoutFile().setPath(profile::programFilePath(
        QString::fromLatin1(LayoutFile::FileName), QStandardPaths::AppConfigLocation));
    Tdebugfrm debugfrm(form.debugLog());
    form.setDebugWindow(&debugfrm);

    // Both handlers forward straight to the form's core, so the core answers each packet and
    // message.
    server.setPacketHandler(
        [&form](const hostlink::HostPacket &packet) { return form.core().WMCopyData(packet); });
    server.setMessageHandler([&form](quint32 message, QByteArrayView text) {
        return form.core().hostMessage(message, text);
    });
    if (options.isSet(waitForHost))
        form.core().waitForHost();
    form.core().setStaleAfter(staleSeconds);
    QObject::connect(&server, &hostlink::Server::handlerFailed, &form, &TForm2::AppException);

    form.show();
    return KavroApplication::exec();
}
