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
    // A save that fails while the fuzzer runs is given up, never retried for ever.
    FailedSaveChoice AskAfterFailedSave(const QString &, bool) override
    {
        return FailedSaveChoice::Cancel;
    }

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
    void setStale(bool) override {}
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
    std::unique_ptr<PidValueWindow> CreatePidWindow() override
    {
        return std::make_unique<FakeWindow>(&aliveWindows);
    }
    QSize screenSize() const override { return screen; }
    ScreenBounds screenBounds() const override
    {
        const QRect desktop(QPoint(0, 0), screen);
        return {desktop, screen.height() * 72 / 96, {desktop}};
    }

    QString status;
    int aliveWindows = 0;
    QSize screen{1280, 1024};
};

// The table, the grid and the windows tell the same story: every PID with a cell is in that
// cell, and no other cell holds a PID.
void checkConsistent(const PidGridCore &core, const FakeFrame &frame)
{
    const PidTable &pids = core.pids();
    check(pids.count() >= 0 && pids.count() <= MaxPids);
    check(frame.aliveWindows == pids.count());
    int placed = 0;
    for (int slot = 1; slot <= pids.count(); ++slot) {
        check(pids.holds(slot));
        const PidRecord &pid = pids[slot];
        if (pid.Unplaced())
            continue;
        ++placed;
        check(pids.tag(pid.Cell.x(), pid.Cell.y()) == pid.Id);
    }
    for (int slot = pids.count() + 1; slot <= MaxPids; ++slot)
        check(!pids.holds(slot));

    int taken = 0;
    for (int col : {0, 2, 4}) {
        for (int row = 1; row < PidTable::RowCount; ++row) {
            const qint32 tag = pids.tag(col, row);
            check(pids.tag(col + 1, row) == tag);
            taken += tag != 0;
        }
    }
    check(taken == placed);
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
        check(type == hostlink::ptData && core.initDone());
        check(prompts.lastMessage == QLatin1String("PID Packet ERROR"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    static const QTemporaryDir directory;
    const QString layout = directory.filePath(QString::fromLatin1(LayoutFile::FileName));
    QFile::remove(layout);

    FakeFrame frame;
    FakePrompts prompts;
    PidGridCore core(frame, prompts);
    quint64 logged = 0;
    bool expired = false;
    QObject::connect(&core, &PidGridCore::statusMessage,
                     [&frame](const QString &text) { frame.status = text; });
    QObject::connect(&core, &PidGridCore::logged, [&logged] { ++logged; });
    QObject::connect(&core, &PidGridCore::watchdogExpired, [&expired] { expired = true; });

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
            check(core.SendMessage(hostlink::WM_HIDEALLPIDS) == 0);
            continue;
        case 'F':
            check(core.SendMessage(hostlink::WM_CHECKINGOFF) == 0);
            continue;
        case 'N':
            check(core.SendMessage(hostlink::WM_CHECKINGON) == 0);
            continue;
        case 'T':
            for (qsizetype tick = 0; tick <= text.size(); ++tick) {
                core.Timer1Timer();
                if (expired) {
                    check(core.ticksWithoutData() > Watchdog::Limit);
                    return 0;
                }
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
            core.layoutFile().setPath(layout);
            continue;
        }
        default:
            break;
        }

        const quint64 linesBefore = logged;
        const bool initDoneBefore = core.initDone();
        try {
            const qint32 result = core.WMCopyData(hostlink::HostPacket{type, text});
            check(result == 0 || result == 1);
            check(logged >= linesBefore + 2);
            if (type == hostlink::ptInit) {
                check(result == 1 && core.initDone());
                check(frame.status == QLatin1String("Watching for PID Data"));
            } else if (type == hostlink::ptData && result == 1) {
                check(initDoneBefore && core.ticksWithoutData() == 0);
            } else if (type != hostlink::ptData) {
                check(result == 0);
                // SAVE also notes the PIDs whose keys cannot stand in the file.
                if (type != hostlink::ptSave)
                    check(logged == linesBefore + 2);
            }
        } catch (const ProgramEnded &ended) {
            checkPacketEnding(ended, prompts, frame, core, type);
            return 0;
        }
        checkConsistent(core, frame);
    }
    return 0;
}
