#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace pidgrid {

class DebugLog;

// The debug window: the packet log in a memo. The memo is filled only while the window is
// visible, once per turn of the event loop, however many lines came in meanwhile.
class Tdebugfrm : public QWidget
{
    Q_OBJECT
public:
    explicit Tdebugfrm(DebugLog &log, QWidget *parent = nullptr);
    ~Tdebugfrm() override;

    QPlainTextEdit *Memo1;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void scheduleRender();
    void render();

    DebugLog &log_;
    quint64 rendered_ = 0;
    bool renderScheduled_ = false;
};

} // namespace pidgrid
