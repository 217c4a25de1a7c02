#include "pidgridcore.h"

#include "bytes.h"
#include "conversions.h"
#include "fields.h"
#include "hoststatus.h"

#include <QTime>

#include <algorithm>
#include <stdexcept>

namespace pidgrid {

namespace {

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

PidGridCore::PidGridCore(MainFrame &frame, Prompts &prompts, QObject *parent)
    : QObject(parent), frame_(frame), prompts_(prompts)
{}

// The value windows go before the rest of the table, while the main window still exists.
PidGridCore::~PidGridCore()
{
    cascade_.restart();
    pids_.clear();
}

qint32 PidGridCore::WMCopyData(const hostlink::HostPacket &packet)
{
    const Watchdog::Hold held(watchdog_);
    watchdog_.hostSeen();
    const QByteArray text = hosttext::Trim(packet.text);
    emit logged(text);
    emit logged(LogSeparator);

    switch (packet.type) {
    case hostlink::ptInit:
        return handleInit(text);
    case hostlink::ptData:
        return initDone_ ? handleData(text) : 0;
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
    pids_.setCount(0);
    emit statusMessage(QStringLiteral("INIT Packet Recv"));

    const qsizetype semicolon = text.indexOf(';');
    const int count =
        semicolon < 0 ? -666 : SafeStrToInt(hosttext::Trim(QByteArrayView(text).first(semicolon)));
    if (count == -666) {
        emit statusMessage(QStringLiteral("INIT Packet ERROR 1"));
        endOnPacketError(QStringLiteral("INIT Packet Failed! No COUNT"));
    }

    qint32 result = 0;
    // The table has 80 slots: a longer list keeps its first 80 PIDs.
    const int kept = std::clamp(count, 0, MaxPids);
    try {
        packetFields_ =
            hosttext::SplitDelimited(QByteArrayView(text).sliced(semicolon + 1), ';', '"');
        result = 1;
    } catch (const std::exception &) {
        endOnPacketError(QStringLiteral("INIT Packet ERROR 2"));
    }
    if (count > MaxPids)
        emit logged("INIT announces " + QByteArray::number(count) +
                    " PIDs; only the first 80 are kept");

    cascade_.restart();
    ResetPids();
    pids_.setCount(kept);
    ages_.restart(kept);
    OpenSettings();

    try {
        for (int slot = 1; slot <= kept; ++slot)
            addPid(slot);
        pids_.index();
        PlaceUnplacedPids();
    } catch (const std::exception &) {
        publishCells();
        endOnPacketError(QStringLiteral("INIT Packet ERROR 3"));
    }

    showAges();
    emit statusMessage(QStringLiteral("Watching for PID Data"));
    initDone_ = true;
    return result;
}

// The box of a packet the program cannot handle; the program ends once it is dismissed, or
// earlier by the watchdog, which the box does not hold.
void PidGridCore::endOnPacketError(const QString &box)
{
    watchdog_.endingAnyway();
    prompts_.ShowMessage(box);
    prompts_.EndProgram(ExitPacketError);
}

const QByteArray &PidGridCore::initField(qsizetype index) const
{
    if (index >= packetFields_.size())
        throw std::out_of_range("INIT packet has too few fields");
    return packetFields_[index];
}

void PidGridCore::OpenSettings()
{
    QByteArrayList names;
    for (int slot = 1; slot <= pids_.count(); ++slot) {
        const qsizetype field = 3 * qsizetype(slot) - 3;
        if (field < packetFields_.size())
            names.append(packetFields_[field]);
    }
    layout_.OpenSettings(names);
}

void PidGridCore::addPid(int slot)
{
    const qsizetype first = 3 * qsizetype(slot) - 3;
    emit logged("m " + initField(first));
    emit logged("d " + initField(first + 1));
    emit logged("I " + initField(first + 2));

    PidRecord &pid = pids_.create(slot);
    pid.Window = frame_.CreatePidWindow();
    pid.Name = initField(first);
    pid.Description = initField(first + 1);
    pid.Id = hosttext::StrToInt(initField(first + 2));
    pid.Value.clear();

    PlacePidWindow(slot);
    layout_.LoadPidWindowSettings(pid, frame_.screenBounds(), this);
    if (const auto cell = layout_.LoadGridPosition(pid, pids_))
        pids_.place(slot, *cell);
    emit logged("adding " + pid.Description + ' ' + pid.Name + ' ' + QByteArray::number(pid.Id));
}

qint32 PidGridCore::handleData(const QByteArray &text)
{
    try {
        packetFields_ = hosttext::SplitDelimited(text, ';', '"');
        if (packetFields_.isEmpty())
            throw std::out_of_range("DATA packet without items");
        // By the grammar a DATA text ends with ';': the last field is the empty one after it.
        packetFields_.removeLast();
        renewed_.clear();

        for (const QByteArray &item : std::as_const(packetFields_)) {
            bool stop = false;
            try {
                const qsizetype comma = item.indexOf(',');
                if (comma < 0) {
                    stop = true;
                } else if (const PidTable::Slots *named =
                               pids_.slotsNamed(QByteArrayView(item).first(comma))) {
                    const QByteArrayView value = QByteArrayView(item).sliced(comma + 1);
                    for (int slot : *named) {
                        assignBytes(pids_[slot].Value, value);
                        renewed_.append(slot);
                    }
                }
            } catch (const std::exception &) {
                emit statusMessage(QStringLiteral("PID Packet ERROR"));
                endOnPacketError(QStringLiteral("PID Packet ERROR"));
            }
            // An item without a comma ends the packet: what was stored shows at the next one.
            if (stop)
                return 0;
        }

        for (int slot : std::as_const(renewed_))
            ages_.renew(slot - 1, clockMs_);
        showAges();
        RefreshValues();
    } catch (const std::exception &) {
        endOnPacketError(QStringLiteral("PID Packet ERROR"));
    }
    watchdog_.reset();
    return 1;
}

qint32 PidGridCore::SendMessage(quint32 message)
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

qint32 PidGridCore::hostMessage(quint32 message, QByteArrayView text)
{
    watchdog_.hostSeen();
    return message == hostlink::WM_HOSTSTATUS ? WMHostStatus(text) : SendMessage(message);
}

// A status that cannot be read is no sign of life: a host that only sends such would hold the
// program open for ever.
qint32 PidGridCore::WMHostStatus(QByteArrayView payload)
{
    const auto status = hostlink::HostStatus::parse(payload);
    if (!status)
        return 0;
    watchdog_.reset();
    ages_.hostStatus(status->state == hostlink::HostStatus::State::Stopped,
                     qint64(status->staleAfterSeconds) * 1000);
    emit statusMessage(status->line(QTime::currentTime()));
    showAges();
    return 1;
}

void PidGridCore::waitForHost()
{
    watchdog_.waitForHost();
    emit statusMessage(QStringLiteral("waiting for a host"));
}

void PidGridCore::setStaleAfter(std::optional<int> seconds)
{
    ages_.setStaleAfterOverride(seconds ? std::optional<qint64>(qint64(*seconds) * 1000)
                                        : std::nullopt);
    showAges();
}

bool PidGridCore::valueStale(int col, int row) const
{
    const int slot = pids_.slotAt(col, row);
    return slot != 0 && shownStale_.test(std::size_t(slot));
}

void PidGridCore::showAges()
{
    for (int slot = 1; slot <= pids_.count(); ++slot) {
        const bool stale = ages_.age(slot - 1, clockMs_) != displaycore::Freshness::Age::Fresh;
        if (stale == shownStale_.test(std::size_t(slot)))
            continue;
        shownStale_.set(std::size_t(slot), stale);
        pids_[slot].Window->setStale(stale);
        pids_.markValueCells(slot);
    }
    publishCells();
}

void PidGridCore::WMHideAllPids()
{
    ShowAllPidWindows(false);
}

void PidGridCore::WMCheckingOff()
{
    for (int slot = 1; slot <= pids_.count(); ++slot)
        pids_[slot].Window->setCheckEnabled(false);
}

void PidGridCore::WMCheckingOn()
{
    for (int slot = 1; slot <= pids_.count(); ++slot)
        pids_[slot].Window->setCheckEnabled(true);
}

void PidGridCore::ResetPids()
{
    pids_.clear();
    shownStale_.reset();
    publishCells();
    emit pidsReset();
}

void PidGridCore::PlaceUnplacedPids()
{
    for (int slot = 1; slot <= pids_.count(); ++slot) {
        const PidRecord &pid = pids_[slot];
        // Tag 0 marks a free cell, so a PID with Id 0 could never hold one: it stays unplaced.
        if (!pid.Unplaced() || pid.Id == 0)
            continue;
        const QPoint cell = pids_.FindFreeCell();
        if (cell.x() < 0) {
            publishCells();
            prompts_.ShowMessage(QStringLiteral("No room Left"));
            break;
        }
        pids_.place(slot, cell);
    }
    publishCells();
}

void PidGridCore::RefreshValues()
{
    const QList<int> &refreshed = pids_.refresh();
    publishCells();
    emit valuesRefreshed(refreshed);
}

void PidGridCore::publishCells()
{
    const CellSet changed = pids_.takeChanged();
    if (changed.any())
        emit cellsChanged(changed);
}

bool PidGridCore::startDrag(int row, int col)
{
    // Text dropped in from another program sets a target that no drag of ours follows: a drag
    // only ever exchanges with the cell it was dropped on itself.
    dropTarget_ = {};
    if (PidTable::isValueColumn(col))
        return false;
    dragSource_ = {row, col, pids_.tag(col, row)};
    return dragSource_.Tag != 0;
}

bool PidGridCore::acceptsDropOver(int row, int col)
{
    return row != 0 && !PidTable::isValueColumn(col);
}

bool PidGridCore::dropOn(int row, int col)
{
    dropTarget_ = {};
    if (row == 0 || !PidTable::isDescriptionColumn(col))
        return false;
    dropTarget_ = {row, col, pids_.text(col, row), pids_.tag(col, row)};
    return true;
}

// A packet handled while the drag was under way may have rebuilt the grid (INIT): the positions
// of then are gone, and the exchange, which checks the cells' tags, leaves them alone.
std::optional<std::pair<int, int>> PidGridCore::endDrag()
{
    if (dropTarget_.none())
        return std::nullopt;
    // The state is cleared first, so that nothing that fails below can leave a target for a
    // later drag.
    const DropCell drop = std::exchange(dropTarget_, {});
    const DragCell drag = dragSource_;
    dragSource_.Tag = -1;
    if (drag.Row < 0 || !exchangeCells({drag.Column, drag.Row}, drag.Tag, {drop.Column, drop.Row},
                                       drop.Tag, drop.Text))
        return std::nullopt;
    return std::pair(drop.Row, drag.Row);
}

void PidGridCore::putCellText(int col, int row, QByteArrayView text)
{
    pids_.putText(col, row, text);
    publishCells();
}

bool PidGridCore::exchangeCells(QPoint drag, qint32 dragTag, QPoint drop, qint32 dropTag,
                                const QByteArray &dropText)
{
    const bool exchanged = pids_.exchange(drag, dragTag, drop, dropTag, dropText);
    publishCells();
    return exchanged;
}

void PidGridCore::PlacePidWindow(int slot)
{
    const PidRecord &pid = pids_[slot];
    if (layout_.windowsPlaceable())
        cascade_.PlacePidWindow(*pid.Window, frame_.screenSize());
    pid.Window->setTexts(pid.Description, pid.Description, pid.Value);
}

void PidGridCore::ShowAllPidWindows(bool shown)
{
    for (int slot = 1; slot <= pids_.count(); ++slot)
        pids_[slot].Window->setShown(shown);
}

void PidGridCore::TogglePidWindow(qint32 tag)
{
    if (tag == 0)
        return;
    if (const PidTable::Slots *sharing = pids_.slotsWithId(tag)) {
        PidValueWindow &window = *pids_[sharing->front()].Window;
        window.setShown(!window.isShown());
    }
}

PidGridCore::SaveOutcome PidGridCore::SaveSettings(bool closing)
{
    for (;;) {
        try {
            for (const QByteArray &reason : layout_.SaveSettings(pids_))
                emit logged(reason);
            return SaveOutcome::Saved;
        } catch (const std::exception &error) {
            const QString reason = QString::fromLocal8Bit(error.what());
            emit layoutFileFailed(reason);
            switch (prompts_.AskAfterFailedSave(reason, closing)) {
            case FailedSaveChoice::TryAgain:
                continue;
            case FailedSaveChoice::CloseWithoutSaving:
                return closing ? SaveOutcome::CloseWithoutSaving : SaveOutcome::Cancelled;
            case FailedSaveChoice::Cancel:
                return SaveOutcome::Cancelled;
            }
            return SaveOutcome::Cancelled;
        }
    }
}

void PidGridCore::DeleteINIFile()
{
    try {
        layout_.remove();
    } catch (const std::exception &error) {
        emit layoutFileFailed(QString::fromLocal8Bit(error.what()));
        return;
    }
    OpenSettings();
}

// The ticks are the clock of the values' ages as well: a stale time counts whole seconds.
void PidGridCore::Timer1Timer()
{
    clockMs_ += 1000;
    if (watchdog_.tick()) {
        emit watchdogExpired();
        return;
    }
    showAges();
}

} // namespace pidgrid
