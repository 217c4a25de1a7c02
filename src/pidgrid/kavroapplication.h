#pragma once

#include <QApplication>

#include <functional>

namespace pidgrid {

// The application object. An exception that escapes an event handler must not cross Qt's
// event loop: it is caught here, handed to the exception handler, and the loop carries on.
class KavroApplication : public QApplication
{
    Q_OBJECT
public:
    using ExceptionHandler = std::function<void(const QString &message)>;

    KavroApplication(int &argc, char **argv);

    void setExceptionHandler(ExceptionHandler handler) { handler_ = std::move(handler); }
    bool notify(QObject *receiver, QEvent *event) override;

private:
    void report(const QString &message);

    ExceptionHandler handler_;
};

} // namespace pidgrid
