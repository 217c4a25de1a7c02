#pragma once

#include "freshness.h"
#include "hostpacket.h"
#include "layoutfile.h"
#include "pidtable.h"
#include "prompts.h"
#include "watchdog.h"
#include "windowcascade.h"

#include <QByteArrayList>
#include <QObject>
#include <QSize>

#include <memory>
#include <optional>
#include <utility>

namespace pidgrid {

// What the core needs of the main window: the value windows it owns and the screen they go on.
class MainFrame
{
public:
    virtual ~MainFrame() = default;
    // A new PID value window owned by the main window, hidden.
    virtual std::unique_ptr<PidValueWindow> CreatePidWindow() = 0;
    // Size of the primary screen, for the cascade of value windows.
    virtual QSize screenSize() const = 0;
    // The bounds of the value windows' stored frames and fonts.
    virtual ScreenBounds screenBounds() const = 0;
};

// The description cell a drag of the grid started from.
struct DragCell
{
    int Row = -1;
    int Column = -1;
    qint32 Tag = -1;
};

// The description cell the dragged text was dropped on, as it was before the drop.
struct DropCell
{
    int Row = -1;
    int Column = -1;
    QByteArray Text;
    qint32 Tag = -1;

    bool none() const { return Row < 0; }
};

// The grid program without its widgets: handles the host's packets and the private messages,
// keeps the PID table with each PID's cell, places the value windows, reads and writes the
// layout file and counts the watchdog's ticks. It tells what happened through its signals; the
// main window shows it. The private messages reach it as the value windows' MessageTarget.
class PidGridCore : public QObject, public MessageTarget
{
    Q_OBJECT
public:
    PidGridCore(MainFrame &frame, Prompts &prompts, QObject *parent = nullptr);
    ~PidGridCore() override;

    // Handles one host packet; returns the packet's result (1 handled, 0 ignored or cut short).
    qint32 WMCopyData(const hostlink::HostPacket &packet);
    // A private message; every message is answered 0.
    qint32 SendMessage(quint32 message) override;
    // A private message from a host, with its text: the host's status is answered 1 when it
    // could be read, the others as SendMessage.
    qint32 hostMessage(quint32 message, QByteArrayView text);
    // The host's status (hostlink::HostStatus): it counts as a sign of life for the watchdog,
    // shows in the status line, and from then on the values that are old or missing are shown
    // as stale.
    qint32 WMHostStatus(QByteArrayView payload);
    void WMHideAllPids();
    void WMCheckingOff();
    void WMCheckingOn();

    const PidTable &pids() const { return pids_; }
    int pidCount() const { return pids_.count(); }
    bool initDone() const { return initDone_; }
    int ticksWithoutData() const { return watchdog_.ticks(); }
    // The watchdog counts from the first request of a host on, not from now.
    void waitForHost();
    // The user's stale time in seconds; none leaves the host's.
    void setStaleAfter(std::optional<int> seconds);
    // Whether the value cell (or the description cell beside it) shows a stale value.
    bool valueStale(int col, int row) const;
    const WindowCascade &cascade() const { return cascade_; }
    LayoutFile &layoutFile() { return layout_; }
    const LayoutFile &layoutFile() const { return layout_; }

    // Empties the grid and the table, destroying the value windows.
    void ResetPids();
    void PlaceUnplacedPids();
    void RefreshValues();

    // The grid's drag and drop. Dragging a PID's description cell onto another description
    // cell exchanges the PIDs of the two positions, or moves the PID when the other cell is
    // free. Rows count the header as row 0.
    //
    // A drag may start only from a description cell that shows a PID.
    bool startDrag(int row, int col);
    // No drop on the header row or on a value column.
    static bool acceptsDropOver(int row, int col);
    // A drop on a description cell is taken, from this grid or from another program.
    bool dropOn(int row, int col);
    // Text dropped on a description cell.
    void putCellText(int col, int row, QByteArrayView text);
    // At every end of a drag of this grid: makes the exchange when a drop was taken. Gives the
    // rows of the drop and of the drag cell when it did.
    std::optional<std::pair<int, int>> endDrag();
    const DragCell &dragSource() const { return dragSource_; }
    const DropCell &dropTarget() const { return dropTarget_; }
    // Exchanges the PIDs of two description cells (see PidTable::exchange).
    bool exchangeCells(QPoint drag, qint32 dragTag, QPoint drop, qint32 dropTag,
                       const QByteArray &dropText);

    void ShowAllPidWindows(bool shown);
    // Shows or hides the window of the first PID with that Id.
    void TogglePidWindow(qint32 tag);

    enum class SaveOutcome { Saved, CloseWithoutSaving, Cancelled };
    // Rewrites the layout file. When it cannot be written (layoutFileFailed tells why) the user
    // is asked what to do: try again, cancel, or, while closing, close without saving.
    SaveOutcome SaveSettings(bool closing = false);
    // Deletes the layout file; the grid and the windows stay as they are.
    void DeleteINIFile();

    // One watchdog tick.
    void Timer1Timer();

signals:
    // A text for the status line, to show at once.
    void statusMessage(const QString &text);
    // A line for the debug log.
    void logged(const QByteArray &line);
    // The table and the grid were emptied (at start and at every INIT).
    void pidsReset();
    // These cells of the grid (PidTable::cellBit) show other texts now.
    void cellsChanged(const pidgrid::CellSet &cells);
    // A complete DATA packet was stored and shown: these PIDs' windows take their values, in
    // this order, a PID once for each cell that carries its Id.
    void valuesRefreshed(const QList<int> &refreshed);
    // More than Watchdog::Limit ticks without a complete DATA packet.
    void watchdogExpired();
    // The layout file could not be written or deleted.
    void layoutFileFailed(const QString &reason);

private:
    qint32 handleInit(const QByteArray &text);
    qint32 handleData(const QByteArray &text);
    void endOnPacketError(const QString &box);
    void addPid(int slot);
    const QByteArray &initField(qsizetype index) const;
    void PlacePidWindow(int slot);
    void OpenSettings();
    void publishCells();
    // Compares every PID's age with what its cells and window show, and changes those that differ.
    void showAges();

    MainFrame &frame_;
    Prompts &prompts_;
    PidTable pids_;
    WindowCascade cascade_;
    LayoutFile layout_;
    Watchdog watchdog_;
    // The ages of the PIDs' values (slot 1 is index 0), on a clock of the watchdog's ticks.
    displaycore::Freshness ages_;
    qint64 clockMs_ = 0;
    std::bitset<MaxPids + 1> shownStale_;
    QList<int> renewed_;
    bool initDone_ = false;
    DragCell dragSource_;
    DropCell dropTarget_;
    QByteArrayList packetFields_;
};

} // namespace pidgrid
