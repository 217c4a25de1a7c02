/*
 * Handles host packets for the grid. An INIT gives a count and then name, description and Id
 * triples, from which the PID table, the value windows and the name and Id indexes are rebuilt.
 * DATA packets are ignored until then; their name,value items are stored by name, and
 * RefreshValues copies the values to grid cells and windows by Id. Columns 0, 2 and 4 hold
 * descriptions and the column to the right of each holds values, each placed pair tagged with its
 * PID's Id, with tag 0 meaning a free cell. Timer ticks count toward the watchdog limit, and each
 * DATA packet not cut short resets that count.
 */
#include "pidgridcore.h"

#include "bytes.h"
#include "conversions.h"
#include "fields.h"

#include <QScopeGuard>

#include <algorithm>
#include <stdexcept>

namespace pidgrid {

namespace {

// Appended after each packet's text, so the packets stay apart in the debug log.
const QByteArray LogSeparator = QByteArrayLiteral("--");

// The integer conversion of host texts, giving -666 for a text that is not an integer.
int SafeStrToInt(QByteArrayView text)
{
    try {
        return hosttext::StrToInt(text);
    } catch (const hosttext::ConversionError &) {
        return -666;
    }
}

} // namespace

PidGridCore::PidGridCore(MainFrame &frame, Prompts &prompts) : frame_(frame), prompts_(prompts)
{
    ResetPids();
}

// The value windows go before the rest of the table, while the main window still exists.
PidGridCore::~PidGridCore()
{
    // LastPlaced points at a window that a table slot owns, so it is cleared before the slots go.
    LastPlaced = nullptr;
    for (int slot = 1; slot <= MaxPids; ++slot)
        Pids.clear(slot);
}

qint32 PidGridCore::WMCopyData(const hostlink::HostPacket &packet)
{
    ++packetsInHand_;
    // Timer1Timer skips ticks while the count is above zero; the guard lowers it on every way out,
    // whether by return or by exception.
    const auto handled = qScopeGuard([this] { --packetsInHand_; });
    const QByteArray text = hosttext::Trim(packet.text);
    debugLog_.append(text);
    debugLog_.append(LogSeparator);

    switch (packet.type) {
    case hostlink::ptInit:
        return handleInit(text);
    case hostlink::ptData:
        return InitDone ? handleData(text) : 0;
    case hostlink::ptSave:
        prompts_.ShowMessage(QStringLiteral("saved"));
        SaveSettings();
        return 0;
    default:
        return 0;
    }
}

qint32 PidGridCore::handleInit(const QByteArray &text)
{
    PidCount = 0;
    frame_.updatemsg(QStringLiteral("INIT Packet Recv"));

    // The count is the trimmed text before the first ';': "3;a;b;c;..." gives 3, while a text
    // without ';' or with a non-integer count gives -666.
    const qsizetype semicolon = text.indexOf(';');
    const int count =
        semicolon < 0 ? -666 : SafeStrToInt(hosttext::Trim(QByteArrayView(text).first(semicolon)));
    if (count == -666) {
        frame_.updatemsg(QStringLiteral("INIT Packet ERROR 1"));
        prompts_.ShowMessage(QStringLiteral("INIT Packet Failed! No COUNT"));
        prompts_.EndProgram(ExitPacketError);
    }

    qint32 result = 0;
    try {
        // The table has 80 slots: a longer list keeps its first 80 PIDs.
        PidCount = std::clamp(count, 0, MaxPids);
        PacketFields =
            hosttext::SplitDelimited(QByteArrayView(text).sliced(semicolon + 1), ';', '"');
        result = 1;
    } catch (const std::exception &) {
        prompts_.ShowMessage(QStringLiteral("INIT Packet ERROR 2"));
        prompts_.EndProgram(ExitPacketError);
    }
    if (count > MaxPids)
        debugLog_.append("INIT announces " + QByteArray::number(count) +
                         " PIDs; only the first 80 are kept");

    // With LastPlaced null, the first PlacePidWindow starts the cascade again at the top left with
    // CascadeLeft 0.
    LastPlaced = nullptr;
    ResetPids();
    OpenSettings();

    try {
        for (int slot = 1; slot <= PidCount; ++slot)
            addPid(slot);
        PlaceUnplacedPids();
    } catch (const std::exception &) {
        prompts_.ShowMessage(QStringLiteral("INIT Packet ERROR 3"));
        prompts_.EndProgram(ExitPacketError);
    }

    // Built once every slot is filled; slots that hold no record are skipped.
    indexPids();
    frame_.updatemsg(QStringLiteral("Watching for PID Data"));
    InitDone = true;
    return result;
}

const QByteArray &PidGridCore::initField(qsizetype index) const
{
    // The exception reaches handleInit's third try block.
    if (index >= PacketFields.size())
        throw std::out_of_range("INIT packet has too few fields");
    return PacketFields[index];
}

void PidGridCore::addPid(int slot)
{
    // Slot 1 reads fields 0 to 2 and slot 2 reads fields 3 to 5: name, description, Id.
    const qsizetype first = 3 * qsizetype(slot) - 3;
    debugLog_.append("m " + initField(first));
    debugLog_.append("d " + initField(first + 1));
    debugLog_.append("I " + initField(first + 2));

    PidRecord &pid = Pids.create(slot);
    pid.Unplaced = true;
    pid.Window = frame_.CreatePidWindow();
    pid.Name = initField(first);
    pid.Description = initField(first + 1);
    pid.Id = hosttext::StrToInt(initField(first + 2));
    pid.Value.clear();

    // PlacePidWindow reads the record's Description and Value, so they are set first.
    PlacePidWindow(slot, *pid.Window);
    LoadPidWindowSettings(slot);
    LoadGridPosition(slot);
    debugLog_.append("adding " + pid.Description + ' ' + pid.Name + ' ' +
                     QByteArray::number(pid.Id));
}

void PidGridCore::indexPids()
{
    slotsByName_.clear();
    slotsById_.clear();
    for (int slot = 1; slot <= PidCount; ++slot) {
        if (!Pids.holds(slot))
            continue;
        const PidRecord &pid = Pids[slot];
        // A name or Id shared by several PIDs collects all of their slots.
        slotsByName_[pid.Name].append(slot);
        slotsById_[pid.Id].append(slot);
    }
}

qint32 PidGridCore::handleData(const QByteArray &text)
{
    try {
        PacketFields = hosttext::SplitDelimited(text, ';', '"');
        // For "rpm,1200;temp,90;" the split gives three fields, the last of them empty.
        if (PacketFields.isEmpty())
            throw std::out_of_range("DATA packet without items");
        // By the grammar a DATA text ends with ';': the last field is the empty one after it.
        PacketFields.removeLast();

        for (const QByteArray &item : std::as_const(PacketFields)) {
            bool stop = false;
            try {
                // For "rpm,1200" the name is "rpm" and the value is "1200"; in "x,1,2" the value
                // is "1,2".
                const qsizetype comma = item.indexOf(',');
                if (comma < 0) {
                    stop = true;
                } else {
                    // The name's bytes are borrowed from the item, not copied, for the look-up.
                    const auto found =
                        slotsByName_.constFind(QByteArray::fromRawData(item.constData(), comma));
                    if (found != slotsByName_.cend()) {
                        const QByteArrayView value = QByteArrayView(item).sliced(comma + 1);
                        // An unknown name is skipped. Every slot that shares the name gets the
                        // value.
                        for (int slot : *found)
                            assignBytes(Pids[slot].Value, value);
                    }
                }
            } catch (const std::exception &) {
                frame_.updatemsg(QStringLiteral("PID Packet ERROR"));
                prompts_.ShowMessage(QStringLiteral("PID Packet ERROR"));
                prompts_.EndProgram(ExitPacketError);
            }
            // An item without a comma ends the packet: what was stored shows at the next one.
            if (stop)
                return 0;
        }

        // The cells and windows change only after every item is stored.
        RefreshValues();
    } catch (const std::exception &) {
        prompts_.ShowMessage(QStringLiteral("PID Packet ERROR"));
        prompts_.EndProgram(ExitPacketError);
    }
    TicksWithoutData = 0;
    return 1;
}

qint32 PidGridCore::WindowMessage(quint32 message)
{
    switch (message) {
    case hostlink::WM_HIDEALLPIDS:
        WMHideAllPids();
        break;
    case hostlink::WM_CHECKINGOFF:
        WMCheckingOff();
        break;
    case hostlink::WM_CHECKINGON:
        WMCheckingOn();
        break;
    default:
        break;
    }
    return 0;
}

void PidGridCore::WMHideAllPids()
{
    ShowAllPidWindows(false);
}

void PidGridCore::WMCheckingOff()
{
    for (int slot = 1; slot <= PidCount; ++slot)
        Pids[slot].Window->setCheckEnabled(false);
}

void PidGridCore::WMCheckingOn()
{
    for (int slot = 1; slot <= PidCount; ++slot)
        Pids[slot].Window->setCheckEnabled(true);
}

void PidGridCore::ResetPids()
{
    // Row 0 is left out: its texts and tags stay.
    for (int col = 0; col < GridModel::ColCount; ++col) {
        for (int row = 1; row < GridModel::RowCount; ++row) {
            grid_.setText(col, row, {});
            grid_.setTag(col, row, 0);
        }
    }
    for (int slot = 1; slot <= MaxPids; ++slot) {
        if (Pids.holds(slot))
            Pids.clear(slot);
    }
    slotsByName_.clear();
    slotsById_.clear();
    ColorColumns();
}

void PidGridCore::ColorColumns()
{
    // Value columns get one colour and description columns the other.
    for (int col : {1, 3, 5})
        grid_.setColumnColour(col, HexToColor("f9f08c"));
    for (int col : {0, 2, 4})
        grid_.setColumnColour(col, HexToColor("c3f8fd"));
    grid_.publish();
}

QPoint PidGridCore::FindFreeCell() const
{
    // Column 0 is filled from top to bottom before column 2; the cell returned is a description
    // cell, and its value cell is one column to the right.
    for (int col : {0, 2, 4}) {
        for (int row = 1; row < GridModel::RowCount; ++row) {
            if (grid_.tag(col, row) == 0)
                return {col, row};
        }
    }
    return {-1, -1};
}

void PidGridCore::PlaceUnplacedPids()
{
    for (int slot = 1; slot <= PidCount; ++slot) {
        PidRecord &pid = Pids[slot];
        // Tag 0 marks a free cell, so a PID with Id 0 could never hold one: it stays unplaced.
        if (!pid.Unplaced || pid.Id == 0)
            continue;
        const QPoint cell = FindFreeCell();
        if (cell.x() < 0) {
            prompts_.ShowMessage(QStringLiteral("No room Left"));
            // The PIDs left over keep Unplaced and get no cell.
            break;
        }
        pid.Unplaced = false;
        grid_.setText(cell.x(), cell.y(), pid.Description);
        grid_.setText(cell.x() + 1, cell.y(), pid.Value);
        grid_.setTag(cell.x(), cell.y(), pid.Id);
        grid_.setTag(cell.x() + 1, cell.y(), pid.Id);
    }
    grid_.publish();
}

void PidGridCore::RefreshValues()
{
    for (int col : {0, 2, 4}) {
        for (int row = 1; row < GridModel::RowCount; ++row) {
            const qint32 tag = grid_.tag(col, row);
            if (tag == 0)
                continue;
            const auto found = slotsById_.constFind(tag);
            if (found == slotsById_.cend())
                continue;
            // Every slot with the tag's Id updates its window. The cell keeps the texts of the
            // last such slot.
            for (int slot : *found) {
                PidRecord &pid = Pids[slot];
                pid.Window->UpdateValue(pid.Value);
                grid_.setText(col, row, pid.Description);
                grid_.setText(col + 1, row, pid.Value);
            }
        }
    }
    grid_.publish();
}

void PidGridCore::PlacePidWindow(int slot, PidValueWindow &window)
{
    const QRect frame = window.frameRect();
    const int width = frame.width();
    const int height = frame.height();
    const QSize screen = frame_.screenSize();

    int left = 0;
    int top = 0;
    // Say the screen is 1024x768 and windows are 200x100. The first window goes to (0,0) and each
    // next one goes 100 lower. The eighth window would reach 800 >= 768, so it starts a new column
    // at (200,0).
    if (!LastPlaced) {
        CascadeLeft = 0;
        LastPlaced = &window;
    } else {
        left = CascadeLeft;
        // The height is the new window's, added to the previous window's top.
        top = LastPlaced->frameRect().top() + height;
    }
    // A cascade column that overruns the right edge starts over at the top left.
    if (left + width >= screen.width()) {
        top = 0;
        left = 0;
        CascadeLeft = 0;
    }
    if (top + height >= screen.height()) {
        top = 0;
        CascadeLeft += width;
        left = CascadeLeft;
    }
    // If the new column would overrun, only this window goes to the left edge; CascadeLeft keeps
    // its value.
    if (left + width >= screen.width())
        left = 0;
    window.moveTo(left, top);
    LastPlaced = &window;

    const PidRecord &pid = Pids[slot];
    // Caption and title both show the description.
    window.setTexts(pid.Description, pid.Description, pid.Value);
}

void PidGridCore::ShowAllPidWindows(bool shown)
{
    for (int slot = 1; slot <= PidCount; ++slot)
        Pids[slot].Window->setShown(shown);
}

void PidGridCore::TogglePidWindow(qint32 tag)
{
    // Tag 0 marks a free cell and is never a PID's Id there.
    if (tag == 0)
        return;
    // Only the first slot with this Id toggles its window.
    for (int slot = 1; slot <= PidCount; ++slot) {
        PidValueWindow &window = *Pids[slot].Window;
        if (Pids[slot].Id == tag) {
            window.setShown(!window.isShown());
            return;
        }
    }
}

void PidGridCore::Timer1Timer()
{
    if (packetsInHand_ > 0)
        return;
    ++TicksWithoutData;
    // With a limit of 16, the seventeenth tick in a row without data ends the program.
    if (TicksWithoutData > WatchdogLimit)
        prompts_.EndProgram(ExitWatchdog);
}

} // namespace pidgrid
