#pragma once

#include "debuglog.h"
#include "gridmodel.h"
#include "hostpacket.h"
#include "pidtable.h"
#include "profilereader.h"
#include "prompts.h"

#include <QByteArrayList>
#include <QHash>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVarLengthArray>

#include <memory>
#include <optional>

namespace pidgrid {

using DebugLog = displaycore::DebugLog;

// The grid's debug log keeps the newest 10,000 lines, and of those only as many as fit in 6 MiB:
// at tens of packets a second an unbounded log would grow for as long as the program runs. 6 MiB
// holds the 10,000 lines of a drive with all 60 grid cells taken (DATA packets of about 1 KB,
// each followed by "--"), so only packets far longer than a drive's leave fewer lines.
inline constexpr DebugLog::Policy DebugLogPolicy{10000, 6 * 1024 * 1024,
                                                 DebugLog::Policy::Overflow::DropOldest};

// What a screen can show: the desktop, all screens together, and the largest font, in points,
// whose letters fit its height.
struct ScreenBounds
{
    QRect desktop;
    int maxFontPoints = 0;
};

// What the packet handling needs of the main window.
class MainFrame
{
public:
    virtual ~MainFrame() = default;
    // Shows the text in the status line at once.
    virtual void updatemsg(const QString &text) = 0;
    // A new PID value window owned by the main window, hidden.
    virtual std::unique_ptr<PidValueWindow> CreatePidWindow() = 0;
    // Size of the primary screen, for the cascade of value windows.
    virtual QSize screenSize() const = 0;
    // The bounds of the value windows' stored frames and fonts.
    virtual ScreenBounds screenBounds() const = 0;
    // The receiver of the main window's private messages, handed to the value windows.
    virtual MessageTarget *Handle() = 0;
};

// The grid program without its widgets: the PID table, the grid's content, the handling of
// host packets and private messages, the cascade of value windows and the watchdog counter.
class PidGridCore
{
public:
    static constexpr int WatchdogLimit = 16;

    PidGridCore(MainFrame &frame, Prompts &prompts);
    ~PidGridCore();
    PidGridCore(const PidGridCore &) = delete;
    PidGridCore &operator=(const PidGridCore &) = delete;

    // Handles one host packet; returns the packet's result (1 handled, 0 ignored or cut short).
    qint32 WMCopyData(const hostlink::HostPacket &packet);

    // Private messages of the main window; every message is answered 0.
    qint32 WindowMessage(quint32 message);
    void WMHideAllPids();
    void WMCheckingOff();
    void WMCheckingOn();

    // Grid operations.
    void ResetPids();
    void ColorColumns();
    QPoint FindFreeCell() const; // (column, row), or (-1, -1) when every cell is taken
    void PlaceUnplacedPids();
    void RefreshValues();

    // Value windows.
    void PlacePidWindow(int slot, PidValueWindow &window);
    void ShowAllPidWindows(bool shown);
    void TogglePidWindow(qint32 tag);

    // The layout file. Its place is chosen once at start-up; without one (tests that keep no
    // file) nothing is read or written.
    void setSettingsFile(const QString &path) { settingsFile_ = path; }
    const QString &settingsFile() const { return settingsFile_; }
    void OpenSettings();
    void LoadPidWindowSettings(int slot);
    void LoadGridPosition(int slot);
    void SaveSettings();
    void DeleteINIFile();

    // One watchdog tick; ends the program once the limit is passed. A tick that comes while a
    // packet is being handled, its message box holding the host's reply, does not count: the
    // host is not silent then, it waits for us.
    void Timer1Timer();

    GridModel &grid() { return grid_; }
    const GridModel &grid() const { return grid_; }
    DebugLog &debugLog() { return debugLog_; }
    const DebugLog &debugLog() const { return debugLog_; }

    PidTable Pids;
    int PidCount = 0;
    bool InitDone = false;
    int TicksWithoutData = 0;
    QByteArrayList PacketFields;
    PidValueWindow *LastPlaced = nullptr;
    int CascadeLeft = 0;
    std::optional<profile::ProfileSnapshot> Settings;

private:
    qint32 handleInit(const QByteArray &text);
    qint32 handleData(const QByteArray &text);
    void addPid(int slot);
    void indexPids();
    const QByteArray &initField(qsizetype index) const;

    MainFrame &frame_;
    Prompts &prompts_;
    GridModel grid_;
    DebugLog debugLog_{DebugLogPolicy};
    // The slots of each PID name and Id, in slot order, built at INIT, when names and Ids are
    // given: DATA items and grid cells look their PIDs up instead of scanning the table.
    using Slots = QVarLengthArray<int, 2>;
    QHash<QByteArray, Slots> slotsByName_;
    QHash<qint32, Slots> slotsById_;
    QString settingsFile_;
    // Packets whose handling is under way: more than one when another client's packet arrives
    // while a message box of the first is open.
    int packetsInHand_ = 0;
};

} // namespace pidgrid
