#include "Unit2.h"
#include "debugform.h"
#include "dialogs.h"
#include "errorlog.h"
#include "filelocation.h"
#include "kavroapplication.h"
#include "server.h"
#include "windowplatform.h"

#include <QStandardPaths>

#include <cstdio>

int main(int argc, char *argv[])
{
    using namespace pidgrid;

    displaycore::choosePlatform(argc, argv, "KavroGauges_Plon_Pidgrid", ExitCouldNotStart);
    KavroApplication application(argc, argv);
    displaycore::platformStarted();
    KavroApplication::setApplicationName(QStringLiteral("KavroGauges_Plon_Pidgrid"));
    // Only closing the main window ends the program; the debug window may stay open meanwhile.
    KavroApplication::setQuitOnLastWindowClosed(false);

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

    server.setPacketHandler(
        [&form](const hostlink::HostPacket &packet) { return form.core().WMCopyData(packet); });
    server.setMessageHandler([&form](quint32 message) { return form.core().SendMessage(message); });
    QObject::connect(&server, &hostlink::Server::handlerFailed, &form, &TForm2::AppException);

    form.show();
    return KavroApplication::exec();
}
