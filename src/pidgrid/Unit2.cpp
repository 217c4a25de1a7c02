/*
 * Builds the main window of the grid program by hand: a grid view on the grid model, a zoom
 * slider, a status line, a popup menu, a debugger button and a File menu, placed at fixed design
 * coordinates. The window passes user actions and a one-second tick to PidGridCore and shows what
 * the core signals back: status messages, refreshed values, log lines and layout-file failures. It
 * also serves the core as its MainFrame, making value windows and reporting screen geometry. Grid
 * drags are decided by the core, with the pointer kept inside the window while a drag lasts.
 */
#include "Unit2.h"

#include "debugform.h"
#include "dialogs.h"
#include "errorlog.h"
#include "gridview.h"
#include "kavroapplication.h"
#include "pidwindow.h"
#include "windowplatform.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>

namespace pidgrid {

namespace {

// A pixel size keeps the text at the same pixel height on any screen, in step with the fixed pixel
// geometry of placeControls.
QFont pixelFont(const QString &family, int pixels)
{
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

} // namespace

TForm2::TForm2(Dialogs &dialogs, ErrorLog &errorLog)
    : dialogs_(dialogs), errorLog_(errorLog), core_(*this, dialogs)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Kavro Gauges"));
    setFont(pixelFont(QStringLiteral("Tahoma"), 11));

    auto *client = new QWidget(this);
    setCentralWidget(client);

    pidgrid = new GridView(client);
    pidgrid->setModel(&grid_);
    pidgrid->setRepaintThrottle(&repaints_);
    pidgrid->setContextMenuPolicy(Qt::CustomContextMenu);

    Timer1 = new QTimer(this);
    // A one-second tick, started in FormCreate, is passed on to the core through Timer1Timer.
    Timer1->setInterval(1000);

    TrackBar1 = new QSlider(Qt::Horizontal, client);
    // Zoom steps from -3 to 25, starting at 0; each change refits the grid through
    // TrackBar1Change.
    TrackBar1->setRange(-3, 25);
    TrackBar1->setValue(0);
    TrackBar1->setTickPosition(QSlider::TicksBelow);

    Label1 = new QLabel(QStringLiteral("Status Message"), client);
    Label1->setFont(pixelFont(QStringLiteral("Arial"), 15));
    msgtxt = new QLabel(QStringLiteral("None"), client);
    msgtxt->setFont(pixelFont(QStringLiteral("Arial"), 15));
    Label2 = new QLabel(client);

    PopupMenu1 = new QMenu(this);
    ShowPIDWindow1 = PopupMenu1->addAction(QStringLiteral("Hide/Show PID Window"), this,
                                           &TForm2::ShowPIDWindow1Click);
    ShowAll1 = PopupMenu1->addAction(QStringLiteral("Show All"), this, &TForm2::ShowAll1Click);
    HideAll1 = PopupMenu1->addAction(QStringLiteral("Hide All"), this, &TForm2::HideAll1Click);

    Button1 = new QPushButton(QStringLiteral("Debugger"), client);

    File1 = menuBar()->addMenu(QStringLiteral("File"));
    DeleteINIFile1 =
        File1->addAction(QStringLiteral("Delete INI File"), this, &TForm2::DeleteINIFile1Click);

    // The click position is mapped from the grid's viewport to the screen, so the menu opens where
    // the user clicked.
    connect(pidgrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(pidgrid->viewport()->mapToGlobal(at)); });
    connect(pidgrid, &GridView::oleDrag, this, &TForm2::pidgridOleDrag);
    connect(pidgrid, &GridView::oleDragStart, this, &TForm2::pidgridOleDragStart);
    connect(pidgrid, &GridView::oleDragOver, this, &TForm2::pidgridOleDragOver);
    connect(pidgrid, &GridView::oleDrop, this, &TForm2::pidgridOleDrop);
    connect(pidgrid, &GridView::oleDragStop, this, &TForm2::pidgridOleDragStop);
    connect(&core_, &PidGridCore::statusMessage, this, &TForm2::updatemsg);
    connect(&core_, &PidGridCore::logged, this,
            [this](const QByteArray &line) { debugLog_.append(line); });
    connect(&core_, &PidGridCore::valuesRefreshed, this, &TForm2::RefreshValues);
    // An expired watchdog ends the whole program through dialogs_ with the ExitWatchdog code.
    connect(&core_, &PidGridCore::watchdogExpired, this,
            [this] { dialogs_.EndProgram(ExitWatchdog); });
    connect(&core_, &PidGridCore::layoutFileFailed, this, &TForm2::AppException);
    connect(Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);
    connect(TrackBar1, &QSlider::valueChanged, this, &TForm2::TrackBar1Change);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);

    // The client area gets the design size, with the menu bar's height added on top.
    resize(DesignWidth, DesignHeight + menuBar()->sizeHint().height());
    // Every resize of the client area now re-places the controls and refits the grid.
    client->installEventFilter(this);
    FormCreate();

    // Centred on the primary screen's available area, after resize so the width and height are
    // final.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    move(screen.center() - QPoint(width() / 2, height() / 2));

    // Where the platform cannot place windows, the layout file stops applying positions, and the
    // user is told why in the status line and through reportNeedsX11.
    if (!displaycore::placesWindows(QGuiApplication::platformName())) {
        core_.layoutFile().setWindowsPlaceable(false);
        const QString notice = QStringLiteral("Window positions and always-on-top need X11");
        updatemsg(notice);
        displaycore::reportNeedsX11(qPrintable(QCoreApplication::applicationName()),
                                    notice + QStringLiteral("; the stored positions are kept"));
    }
}

// Clears the handler set in FormCreate, so later exceptions no longer reach AppException on a
// window that is gone.
TForm2::~TForm2()
{
    if (auto *application = qobject_cast<KavroApplication *>(QCoreApplication::instance()))
        application->setExceptionHandler({});
}

// Runs after every widget and connection exists, so the first tick and the first status message
// find them in place.
void TForm2::FormCreate()
{
    if (auto *application = qobject_cast<KavroApplication *>(QCoreApplication::instance()))
        application->setExceptionHandler([this](const QString &message) { AppException(message); });
    Label2->setText(QStringLiteral("v1.09"));
    Label2->adjustSize();
    core_.ResetPids();
    pidgrid->setArrowColor(Qt::red);
    Timer1->start();
}

// The controls keep their distances to the sides they are anchored to.
void TForm2::placeControls()
{
    // dx and dy are how far the client area has grown past the design size; e.g. at 890×642 they
    // are 100 and 50, so the grid becomes 874×590 and the slider moves to y 604.
    const QSize client = centralWidget()->size();
    const int dx = client.width() - DesignWidth;
    const int dy = client.height() - DesignHeight;

    pidgrid->setGeometry(8, 8, 774 + dx, 540 + dy);
    TrackBar1->setGeometry(0, 554 + dy, 257, 32);
    Label1->setGeometry(303, 554 + dy, Label1->sizeHint().width(), Label1->sizeHint().height());
    // The status text stretches to 8 pixels from the right edge and never gets a negative width.
    msgtxt->setGeometry(432, 554 + dy, qMax(0, client.width() - 432 - 8),
                        msgtxt->sizeHint().height());
    Label2->move(753 + dx, 573 + dy);
    Button1->setGeometry(629 + dx, 571 + dy, 75, 20);
}

bool TForm2::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == centralWidget() && event->type() == QEvent::Resize) {
        placeControls();
        FormResize();
    }
    // The event is passed on, not swallowed, so the client widget still gets its resize.
    return QMainWindow::eventFilter(watched, event);
}

// A layout that cannot be saved is not lost without a word: the user is asked whether to try
// again, to close without it, or to keep the program open.
void TForm2::closeEvent(QCloseEvent *event)
{
    if (core_.SaveSettings(true) == PidGridCore::SaveOutcome::Cancelled) {
        event->ignore();
        return;
    }
    event->accept();
    // Once the close is accepted, the event loop ends with the ExitClosed code.
    QCoreApplication::exit(ExitClosed);
}

void TForm2::updatemsg(const QString &text)
{
    msgtxt->setText(text);
    // repaint paints right away instead of queueing an update.
    msgtxt->repaint();
}

void TForm2::RefreshValues(const QList<int> &refreshed)
{
    const PidTable &pids = core_.pids();
    // Each number in refreshed is a slot of the core's PID table, and every listed slot must have
    // a Window.
    for (int slot : refreshed)
        pids[slot].Window->UpdateValue(pids[slot].Value);
}

std::unique_ptr<PidValueWindow> TForm2::CreatePidWindow()
{
    // Each value window shares the core and the repaint throttle; the caller owns the result.
    return std::make_unique<TPidWnd>(this, dialogs_, &core_, &repaints_);
}

QSize TForm2::screenSize() const
{
    return QGuiApplication::primaryScreen()->size();
}

ScreenBounds TForm2::screenBounds() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen->virtualGeometry();
    QList<QRect> screens;
    for (const QScreen *each : screen->virtualSiblings())
        screens.append(each->geometry());
    // The desktop spans all sibling screens; the second value is its height in points, e.g. 1080
    // pixels at 96 logical dpi give 810.
    return {desktop, int(desktop.height() * 72.0 / screen->logicalDotsPerInchY()), screens};
}

void TForm2::FitGrid(std::optional<int> zoom)
{
    if (zoom)
        pidgrid->setZoom(*zoom);
    // Column widths go back to the default before they are scaled, so each fit starts from the
    // same widths.
    for (int row = 0; row < GridModel::RowCount; ++row)
        pidgrid->fitRowHeight(row);
    pidgrid->setDefaultColumnWidth(GridView::DefaultColumnWidth);
    pidgrid->scaleColumnsToFill();
}

void TForm2::FormResize()
{
    FitGrid();
}

void TForm2::TrackBar1Change()
{
    FitGrid(TrackBar1->value());
}

void TForm2::Timer1Timer()
{
    core_.Timer1Timer();
}

void TForm2::Button1Click()
{
    // Nothing happens until setDebugWindow has supplied a window.
    if (!debugWindow_)
        return;
    debugWindow_->show();
    debugWindow_->raise();
}

void TForm2::DeleteINIFile1Click()
{
    core_.DeleteINIFile();
}

void TForm2::ShowPIDWindow1Click()
{
    const QModelIndex current = pidgrid->currentIndex();
    if (!current.isValid())
        return;
    // tag takes the row one higher than the view's row.
    core_.TogglePidWindow(grid_.tag(current.column(), current.row() + 1));
}

void TForm2::ShowAll1Click()
{
    core_.ShowAllPidWindows(true);
}

void TForm2::HideAll1Click()
{
    core_.ShowAllPidWindows(false);
}

void TForm2::AppException(const QString &message)
{
    errorLog_.WriteLog(message);
}

// The core decides whether a drag may start; the dragged text is not used.
void TForm2::pidgridOleDrag(int row, int col, const QByteArray &, bool *accept)
{
    *accept = core_.startDrag(row, col);
}

// The pointer stays inside the main window for the duration of the drag. Where the platform
// cannot confine it the drag goes on without.
void TForm2::pidgridOleDragStart()
{
    confinement_.confine(*this);
}

void TForm2::pidgridOleDragOver(int row, int col, bool *accept)
{
    *accept = PidGridCore::acceptsDropOver(row, col);
}

void TForm2::pidgridOleDrop(int row, int col, const QByteArray &, bool *accept)
{
    *accept = core_.dropOn(row, col);
}

void TForm2::pidgridOleDragStop(Qt::DropAction)
{
    // The pointer is freed first, whatever the core then does; when endDrag gives the two rows a
    // drag touched, both are refitted and the column colours redone.
    confinement_.release();
    if (const auto rows = core_.endDrag()) {
        pidgrid->fitRowHeight(rows->first);
        pidgrid->fitRowHeight(rows->second);
        grid_.ColorColumns();
    }
}

} // namespace pidgrid
