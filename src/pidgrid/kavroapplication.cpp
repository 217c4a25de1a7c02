/*
 * Wraps every event delivery in a catch, so an exception thrown by a handler ends at notify and
 * its text goes to the installed handler, or to qWarning when none is set.
 */
#include "kavroapplication.h"

#include <exception>

namespace pidgrid {

KavroApplication::KavroApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool KavroApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        report(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        report(QStringLiteral("unknown exception"));
    }
    // A delivery that threw counts as an event left unhandled.
    return false;
}

void KavroApplication::report(const QString &message)
{
    if (handler_)
        handler_(message);
    else
        qWarning("uncaught exception: %s", qPrintable(message));
}

} // namespace pidgrid
