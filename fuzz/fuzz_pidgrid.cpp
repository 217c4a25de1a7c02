// The grid program's packet handling on arbitrary packets, without widgets: value windows and
// the main window are stand-ins, and ending the program at once becomes an exception that stops
// the run, so that every way the program ends is seen. The input is a run of packets separated
// by NUL bytes (a packet text never holds one); the first byte of each chooses what it is:
//   'I' INIT, 'D' DATA, 'P' PARAMETER,
//   'H', 'F', 'N' the private messages hide all, checking off, checking on,
//   'T' watchdog ticks, one more than the bytes that follow,
//   'S' SAVE,
//   'W' no packet: the next two bytes give the screen size for the cascade of windows,
//   'L' no packet: the rest becomes the layout file, read at the next INIT and written by SAVE,
//   any other byte: a packet of that type.
// Checked: no crash and no leak, results of 1 or 0, the program ends only through its defined
// exits (a packet error after its box, or the watchdog after 17 ticks), and after every packet
// the table, the grid and the value windows agree.

#include "layoutsettings.h"
#include "packetstream.h"
#include "pidgridcore.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace pidgrid;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct ProgramEnded
{
    ExitStatus status;
};

class FakePrompts : public Prompts
{
public:
    void ShowMessage(const QString &text) override { lastMessage = text; }
    QString InputBox(const QString &, const QString &, const QString &defaultText) override
    {
        return defaultText;
    }
    [[noreturn]] void EndProgram(ExitStatus status) override { throw ProgramEnded{status}; }

    QString lastMessage;
};

class FakeWindow : public PidValueWindow
{
public:
    explicit FakeWindow(int *alive) : alive_(alive) { ++*alive_; }
    ~FakeWindow() override { --*alive_; }
    QRect frameRect() const override { return rect_; }
    void moveTo(int left, int top) override { rect_.moveTo(left, top); }
    void setTexts(const QByteArray &, const QByteArray &, const QByteArray &) override {}
    void UpdateValue(const QByteArray &) override {}
    bool isShown() const override { return shown_; }
    void setShown(bool shown) override { shown_ = shown; }
    void setCheckEnabled(bool) override {}
    void Setup(const QByteArray &, const QByteArray &, int, int, MessageTarget *, double, Colour,
               Colour, bool, int, Colour, const QString &, int, int) override
    {}
    PidWindowLook look() const override { return {}; }

private:
    QRect rect_{0, 0, 174, 150};
    bool shown_ = false;
    int *alive_;
};

class FakeFrame : public MainFrame
{
public:
    void updatemsg(const QString &text) override { status = text; }
    std::unique_ptr<PidValueWindow> CreatePidWindow() override
    {
        return std::make_unique<FakeWindow>(&aliveWindows);
    }
    QSize screenSize() const override { return screen; }
    ScreenBounds screenBounds() const override
    {
        return {QRect(QPoint(0, 0), screen), screen.height() * 72 / 96};
    }
    MessageTarget *Handle() override { return nullptr; }

    QString status;
    int aliveWindows = 0;
    QSize screen{1280, 1024};
};

// The table, the grid and the windows tell the same story. A layout file may tag cells with
// Ids that no PID has any more, and give two PIDs the same cell: then only the pairs of cells
// and the windows are checked.
void checkConsistent(const PidGridCore &core, const FakeFrame &frame, bool layoutGiven)
{
    check(core.PidCount >= 0 && core.PidCount <= MaxPids);
    check(frame.aliveWindows == core.PidCount);
    int placed = 0;
    QSet<qint32> ids;
    for (int slot = 1; slot <= core.PidCount; ++slot) {
        check(core.Pids.holds(slot));
        if (!core.Pids[slot].Unplaced)
            ++placed;
        ids.insert(core.Pids[slot].Id);
    }
    for (int slot = core.PidCount + 1; slot <= MaxPids; ++slot)
        check(!core.Pids.holds(slot));

    int taken = 0;
    for (int col : {0, 2, 4}) {
        for (int row = 1; row < GridModel::RowCount; ++row) {
            const qint32 tag = core.grid().tag(col, row);
            check(core.grid().tag(col + 1, row) == tag);
            if (tag != 0) {
                ++taken;
                check(layoutGiven || ids.contains(tag));
            }
        }
    }
    check(layoutGiven || taken == placed);
}

// A packet ends the program only after the box that names its failure.
void checkPacketEnding(const ProgramEnded &end, const FakePrompts &prompts, const FakeFrame &frame,
                       const PidGridCore &core, quint32 type)
{
    check(end.status == ExitPacketError);
    if (type == hostlink::ptInit) {
        if (prompts.lastMessage == QLatin1String("INIT Packet Failed! No COUNT"))
            check(frame.status == QLatin1String("INIT Packet ERROR 1"));
        else
            check(prompts.lastMessage == QLatin1String("INIT Packet ERROR 2") ||
                  prompts.lastMessage == QLatin1String("INIT Packet ERROR 3"));
    } else {
        check(type == hostlink::ptData && core.InitDone);
        check(prompts.lastMessage == QLatin1String("PID Packet ERROR"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    static const QTemporaryDir directory;
    const QString layout = directory.filePath(QString::fromLatin1(SettingsFileName));
    QFile::remove(layout);
    bool layoutGiven = false;

    FakeFrame frame;
    FakePrompts prompts;
    PidGridCore core(frame, prompts);

    while (!input.isEmpty()) {
        const QByteArrayView packet = takePacket(input);
        if (packet.isEmpty())
            continue;
        const QByteArray text = packet.sliced(1).toByteArray();

        quint32 type = quint8(packet.front());
        switch (packet.front()) {
        case 'I':
            type = hostlink::ptInit;
            break;
        case 'D':
            type = hostlink::ptData;
            break;
        case 'P':
            type = hostlink::ptParameter;
            break;
        case 'H':
            check(core.WindowMessage(hostlink::WM_HIDEALLPIDS) == 0);
            continue;
        case 'F':
            check(core.WindowMessage(hostlink::WM_CHECKINGOFF) == 0);
            continue;
        case 'N':
            check(core.WindowMessage(hostlink::WM_CHECKINGON) == 0);
            continue;
        case 'T':
            try {
                for (qsizetype tick = 0; tick <= text.size(); ++tick)
                    core.Timer1Timer();
            } catch (const ProgramEnded &ended) {
                check(ended.status == ExitWatchdog &&
                      core.TicksWithoutData > PidGridCore::WatchdogLimit);
                return 0;
            }
            continue;
        case 'S':
            type = hostlink::ptSave;
            break;
        case 'W':
            if (text.size() >= 2)
                frame.screen = QSize(1 + 8 * quint8(text[0]), 1 + 8 * quint8(text[1]));
            continue;
        case 'L': {
            QFile file(layout);
            check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text);
            file.close();
            core.setSettingsFile(layout);
            layoutGiven = true;
            continue;
        }
        default:
            break;
        }

        const quint64 linesBefore = core.debugLog().totalAppended();
        const bool initDoneBefore = core.InitDone;
        try {
            const qint32 result = core.WMCopyData(hostlink::HostPacket{type, text});
            check(result == 0 || result == 1);
            check(core.debugLog().totalAppended() >= linesBefore + 2);
            if (type == hostlink::ptInit) {
                check(result == 1 && core.InitDone);
                check(frame.status == QLatin1String("Watching for PID Data"));
            } else if (type == hostlink::ptData && result == 1) {
                check(initDoneBefore && core.TicksWithoutData == 0);
            } else if (type != hostlink::ptData) {
                check(result == 0);
                // SAVE also notes the PIDs whose keys cannot stand in the file.
                if (type != hostlink::ptSave)
                    check(core.debugLog().totalAppended() == linesBefore + 2);
            }
        } catch (const ProgramEnded &ended) {
            checkPacketEnding(ended, prompts, frame, core, type);
            return 0;
        }
        checkConsistent(core, frame, layoutGiven);
    }
    return 0;
}
