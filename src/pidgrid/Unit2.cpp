#include "Unit2.h"

#include "debugform.h"
#include "dialogs.h"
#include "errorlog.h"
#include "gridview.h"
#include "kavroapplication.h"
#include "pidwindow.h"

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
    pidgrid->setModel(&core_.grid());
    pidgrid->setRepaintThrottle(&repaints_);
    pidgrid->setContextMenuPolicy(Qt::CustomContextMenu);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);

    TrackBar1 = new QSlider(Qt::Horizontal, client);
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

    connect(pidgrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(pidgrid->viewport()->mapToGlobal(at)); });
    pidgrid->OnOleDrag = [this](int row, int col, const QByteArray &text) {
        return pidgridOleDrag(row, col, text);
    };
    pidgrid->OnOleDragStart = [this] { pidgridOleDragStart(); };
    pidgrid->OnOleDragOver = [this](int row, int col) { return pidgridOleDragOver(row, col); };
    pidgrid->OnOleDrop = [this](int row, int col, const QByteArray &text) {
        return pidgridOleDrop(row, col, text);
    };
    pidgrid->OnOleDragStop = [this](Qt::DropAction) { pidgridOleDragStop(); };
    connect(Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);
    connect(TrackBar1, &QSlider::valueChanged, this, &TForm2::TrackBar1Change);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);

    resize(DesignWidth, DesignHeight + menuBar()->sizeHint().height());
    client->installEventFilter(this);
    FormCreate();

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    move(screen.center() - QPoint(width() / 2, height() / 2));
}

TForm2::~TForm2()
{
    if (auto *application = qobject_cast<KavroApplication *>(QCoreApplication::instance()))
        application->setExceptionHandler({});
}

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
    const QSize client = centralWidget()->size();
    const int dx = client.width() - DesignWidth;
    const int dy = client.height() - DesignHeight;

    pidgrid->setGeometry(8, 8, 774 + dx, 540 + dy);
    TrackBar1->setGeometry(0, 554 + dy, 257, 32);
    Label1->setGeometry(303, 554 + dy, Label1->sizeHint().width(), Label1->sizeHint().height());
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
    return QMainWindow::eventFilter(watched, event);
}

// A layout that cannot be saved keeps the window open: the failure reaches the error log and
// the user may try again.
void TForm2::closeEvent(QCloseEvent *event)
{
    event->ignore();
    core_.SaveSettings();
    event->accept();
    QCoreApplication::exit(ExitClosed);
}

void TForm2::updatemsg(const QString &text)
{
    msgtxt->setText(text);
    msgtxt->repaint();
}

std::unique_ptr<PidValueWindow> TForm2::CreatePidWindow()
{
    return std::make_unique<TPidWnd>(this, dialogs_, this, &repaints_);
}

QSize TForm2::screenSize() const
{
    return QGuiApplication::primaryScreen()->size();
}

ScreenBounds TForm2::screenBounds() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen->virtualGeometry();
    return {desktop, int(desktop.height() * 72.0 / screen->logicalDotsPerInchY())};
}

void TForm2::ConfinePointer()
{
    confinement_.confine(*this);
}

void TForm2::ReleasePointer()
{
    confinement_.release();
}

void TForm2::FitRowHeight(int row)
{
    pidgrid->fitRowHeight(row);
}

void TForm2::FitGrid(std::optional<int> zoom)
{
    if (zoom)
        pidgrid->setZoom(*zoom);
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
    core_.TogglePidWindow(core_.grid().tag(current.column(), current.row() + 1));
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

bool TForm2::pidgridOleDrag(int row, int col, const QByteArray &text)
{
    return drag_.pidgridOleDrag(row, col, text);
}

void TForm2::pidgridOleDragStart()
{
    drag_.pidgridOleDragStart();
}

bool TForm2::pidgridOleDragOver(int row, int col)
{
    return drag_.pidgridOleDragOver(row, col);
}

bool TForm2::pidgridOleDrop(int row, int col, const QByteArray &text)
{
    return drag_.pidgridOleDrop(row, col, text);
}

void TForm2::pidgridOleDragStop()
{
    drag_.pidgridOleDragStop();
}

} // namespace pidgrid
