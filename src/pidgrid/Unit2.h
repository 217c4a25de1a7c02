#pragma once

#include "debugform.h"
#include "gridmodel.h"
#include "pidgridcore.h"
#include "pointerconfinement.h"
#include "repaintthrottle.h"

#include <QMainWindow>

#include <optional>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QTimer;

namespace pidgrid {

class Dialogs;
class ErrorLog;
class GridView;
class Tdebugfrm;

// The main window of the grid program: the window the host sends its packets to.
class TForm2 : public QMainWindow, public MainFrame
{
    Q_OBJECT
public:
    static constexpr int DesignWidth = 790;
    static constexpr int DesignHeight = 592;

    TForm2(Dialogs &dialogs, ErrorLog &errorLog);
    ~TForm2() override;

    PidGridCore &core() { return core_; }
    const displaycore::RepaintThrottle &repaints() const { return repaints_; }
    GridModel &grid() { return grid_; }
    DebugLog &debugLog() { return debugLog_; }
    void setDebugWindow(Tdebugfrm *window) { debugWindow_ = window; }

    // MainFrame
    std::unique_ptr<PidValueWindow> CreatePidWindow() override;
    QSize screenSize() const override;
    ScreenBounds screenBounds() const override;

    // Shows the text in the status line at once.
    void updatemsg(const QString &text);
    // Passes the values of a DATA packet to the PIDs' windows.
    void RefreshValues(const QList<int> &refreshed);

    void FitGrid(std::optional<int> zoom = std::nullopt);
    void FormResize();
    void TrackBar1Change();
    void Timer1Timer();
    void Button1Click();
    void DeleteINIFile1Click();
    void ShowPIDWindow1Click();
    void ShowAll1Click();
    void HideAll1Click();
    void AppException(const QString &message);

    // The grid's drag-and-drop events (see GridView).
    void pidgridOleDrag(int row, int col, const QByteArray &text, bool *accept);
    void pidgridOleDragStart();
    void pidgridOleDragOver(int row, int col, bool *accept);
    void pidgridOleDrop(int row, int col, const QByteArray &text, bool *accept);
    void pidgridOleDragStop(Qt::DropAction effect);

    GridView *pidgrid;
    QTimer *Timer1;
    QSlider *TrackBar1;
    QLabel *Label1;
    QLabel *msgtxt;
    QLabel *Label2;
    QMenu *PopupMenu1;
    QAction *ShowPIDWindow1;
    QAction *ShowAll1;
    QAction *HideAll1;
    QPushButton *Button1;
    QMenu *File1;
    QAction *DeleteINIFile1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void placeControls();

    Dialogs &dialogs_;
    ErrorLog &errorLog_;
    DebugLog debugLog_{DebugLogPolicy};
    // The grid's cells and the value windows repaint together. Goes after the value windows,
    // which the core owns.
    displaycore::RepaintThrottle repaints_;
    PidGridCore core_;
    GridModel grid_{core_};
    PointerConfinement confinement_;
    Tdebugfrm *debugWindow_ = nullptr;
};

} // namespace pidgrid
