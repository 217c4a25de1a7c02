/*
 * Starts the dashboard process. It picks the display platform, parses the stale-time option, then
 * builds the log, the dashboard and the debug window. Next it routes the server's packets,
 * messages and handler failures to the dashboard and starts listening. The window is shown only
 * after listening succeeds.
 */
#include "Debugger.h"
#include "Unit6.h"
#include "endpoint.h"
#include "fontsubstitutes.h"
#include "gaugepackets.h"
#include "hoststatus.h"
#include "server.h"
#include "windowplatform.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

int main(int argc, char *argv[])
{
    // The platform is chosen from the raw arguments before QApplication exists, because the
    // platform has to be fixed before the application starts.
    displaycore::choosePlatform(argc, argv, "KavroGauges_Plon_Visual", 1);
    QApplication application(argc, argv);
    displaycore::platformStarted();
    if (!displaycore::placesWindows(QGuiApplication::platformName()))
        displaycore::reportNeedsX11("KavroGauges_Plon_Visual",
                                    QStringLiteral("Staying on top needs X11"));

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Shows engine data on a dashboard."));
    options.addHelpOption();
    hostlink::addStaleAfterOption(
        options,
        QStringLiteral("Once a host sends its status, dim values not renewed for SECONDS."));
    options.process(application);
    std::optional<int> staleSeconds;
    try {
        // An invalid stale time ends the program with status 1 and a message on stderr, before any
        // window is created.
        staleSeconds = hostlink::staleAfterSeconds(options);
    } catch (const std::invalid_argument &error) {
        std::fprintf(stderr, "KavroGauges_Plon_Visual: %s\n", error.what());
        return 1;
    }
    instruments::installFontSubstitutes();

    // The log is declared first, so it outlives the dashboard and the debug window that hold
    // references to it.
    gaugecore::PacketLog debugLog;
    visual::Tform6 form6(debugLog);
    visual::TDebugFrm DebugFrm(debugLog, &form6);
    form6.setDebugWindow(&DebugFrm);
    form6.setStaleAfter(staleSeconds);

    hostlink::Server server;
    // Each answer the dashboard computes is returned to the host through the server.
    server.setPacketHandler(
        [&form6](const hostlink::HostPacket &packet) { return form6.WMCopyData(packet); });
    server.setMessageHandler([&form6](quint32 message, QByteArrayView text) {
        return form6.hostMessage(message, text);
    });
    QObject::connect(&server, &hostlink::Server::handlerFailed, &form6, &visual::Tform6::showError);
    try {
        // If the endpoint cannot be opened, the program exits with status 1 and the window is
        // never shown.
        server.listen(hostlink::Program::Visual);
    } catch (const hostlink::EndpointError &error) {
        std::fprintf(stderr, "KavroGauges_Plon_Visual: %s\n", error.what());
        return 1;
    }

    form6.show();
    return application.exec();
}
