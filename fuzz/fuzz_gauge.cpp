// The dashboard's packet handling on arbitrary packets, through instruments that only check what
// they are given. The input is a run of packets separated by NUL bytes (a packet text never holds
// one); the first byte of each packet chooses what it is:
//   'I' INIT, 'D' DATA, 'P' PARAMETER, 'S' SAVE, 'X' a type above 2147483647,
//   'L', 'B' no packet: fill the debug log to just below its limit of lines, or of bytes,
//   any other byte: a packet of that type.
// An input that starts with ',' reads numbers with ',' as the decimal separator.
// Checked: no crash, the result is 1, 0 or -1 and agrees with the first item, range errors are
// reported exactly when the packet has no field or too many, and the instruments only get
// values they can show.

#include "fields.h"
#include "gaugepackets.h"
#include "packetstream.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace gaugecore;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Instruments that check what they are given and count it; range errors are counted as well.
struct CheckingPanel
{
    CheckingPanel()
    {
        for (const GaugeTarget &row : gaugeTargets()) {
            if (feedsIntegers(row.feed)) {
                table.bindInteger(row.instrument, [this](qint32) { ++calls; });
            } else if (row.feed != Feed::LabelOnly) {
                const bool integral = row.feed == Feed::Rounded64;
                table.bindFloat(row.instrument, [this, integral](double position) {
                    check(std::isfinite(position));
                    if (integral)
                        check(position == std::nearbyint(position));
                    ++calls;
                });
            }
            if (!row.readout.isEmpty())
                table.bindText(row.readout, [this](const QByteArray &text) {
                    check(!text.isEmpty());
                    ++calls;
                });
        }
    }

    void watch(GaugePacketHandler &handler)
    {
        QObject::connect(&handler, &GaugePacketHandler::rangeError, [this](const QString &message) {
            check(message == QLatin1String("Range check error"));
            ++errors;
        });
    }

    InstrumentTable table;
    int calls = 0;
    int errors = 0;
};

// Items whose comma lies further in are refused: its position counts from 1 in 8 bits.
constexpr qsizetype LastCommaIndex = 254;

void handleOne(GaugePacketHandler &handler, CheckingPanel &panel, DebugLog &log, quint32 type,
               const QByteArray &text)
{
    const int callsBefore = panel.calls;
    const int errorsBefore = panel.errors;
    const qsizetype linesBefore = log.size();
    const quint64 appendedBefore = log.totalAppended();

    const qint32 result = handler.handle(hostlink::HostPacket{type, text});
    check(result == 1 || result == 0 || result == -1);
    check(log.size() <= PacketLog::Bounds.maxLines + GaugePacketHandler::MaxFields + 2);

    if (type > 0x7fffffffu || type != hostlink::ptData) {
        const bool refused = type > 0x7fffffffu;
        check(result == (type == hostlink::ptInit ? 1 : 0));
        check(panel.errors == errorsBefore + (refused ? 1 : 0));
        check(panel.calls == callsBefore);
        check(log.size() == linesBefore && log.totalAppended() == appendedBefore);
        return;
    }

    const QByteArrayList fields = hosttext::SplitDelimited(text, ';', '"');
    if (fields.isEmpty() || fields.size() > GaugePacketHandler::MaxFields) {
        check(result == 0);
        check(panel.errors == errorsBefore + 1);
        check(panel.calls == callsBefore);
        check(log.size() == linesBefore + 1);
        return;
    }
    check(panel.errors == errorsBefore);
    // Each item matches one row at most, and a row feeds an instrument and a label at most.
    check(panel.calls - callsBefore <= 2 * int(fields.size()));
    check((result == 0) == (fields.first().indexOf(',') < 0));
    if (result == -1) {
        // The last item handled is the one before the first item without a comma; its failure
        // is the last line, with the text after its comma, or all of it when the comma was
        // too far in.
        qsizetype last = 0;
        while (last + 1 < fields.size() && fields[last + 1].indexOf(',') >= 0)
            ++last;
        const QByteArray &item = fields[last];
        const qsizetype comma = item.indexOf(',');
        const QByteArray inHand = comma > LastCommaIndex ? item : item.mid(comma + 1);
        check(log.line(log.size() - 1) == "Bad or Invalid Packet : " + inHand);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    char separator = '.';
    if (!input.isEmpty() && input.front() == ',') {
        separator = ',';
        input = input.sliced(1);
    }

    CheckingPanel panel;
    PacketLog log;
    GaugePacketHandler handler(panel.table, log, separator);
    panel.watch(handler);

    while (!input.isEmpty()) {
        const QByteArrayView packet = takePacket(input);
        if (packet.isEmpty())
            continue;

        const QByteArray text = packet.sliced(1).toByteArray();
        switch (packet.front()) {
        case 'I':
            handleOne(handler, panel, log, hostlink::ptInit, text);
            break;
        case 'D':
            handleOne(handler, panel, log, hostlink::ptData, text);
            break;
        case 'P':
            handleOne(handler, panel, log, hostlink::ptParameter, text);
            break;
        case 'S':
            handleOne(handler, panel, log, hostlink::ptSave, text);
            break;
        case 'X':
            handleOne(handler, panel, log, 0x80000000u + quint32(text.size()), text);
            break;
        case 'L':
            while (log.size() < PacketLog::Bounds.maxLines - 2)
                log.append({"filler"});
            break;
        case 'B':
            if (log.bytes() < PacketLog::Bounds.maxBytes - 64)
                log.append({QByteArray(PacketLog::Bounds.maxBytes - 64 - log.bytes(), 'b')});
            break;
        default:
            handleOne(handler, panel, log, quint8(packet.front()), text);
            break;
        }
    }
    return 0;
}
