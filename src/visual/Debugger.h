#pragma once

#include "debuglog.h"

#include <QTimer>
#include <QWidget>

class QPlainTextEdit;

namespace visual {

// The debug window, "Kavro Gauges DEBUG": shows the packet log. The log grows whether the
// window is shown or not; the window brings its memo up to date when it is shown, and while it
// is visible at most a few times a second, so that logging never waits for text layout.
class TDebugFrm : public QWidget
{
    Q_OBJECT
public:
    explicit TDebugFrm(displaycore::DebugLog &log, QWidget *parent = nullptr);

    QPlainTextEdit *memo() const { return Memo1; }

    // The shortest time between two refreshes of a visible window.
    static constexpr int RefreshInterval = 100;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void logChanged();
    void refresh();

    displaycore::DebugLog &log_;
    QPlainTextEdit *Memo1;
    QTimer refreshTimer_;
    displaycore::DebugLogCursor shown_;
};

} // namespace visual
