/*
 * Turns the host's packets into instrument moves and debug-log lines. handle refuses types above
 * the qint32 range, answers INIT with 1 and ignores every type other than DATA. A DATA packet is
 * split on ';' with '"' quoting and logged whole and field by field. Each "name,value" field is
 * then parsed and passed to feed, which looks up every dispatch-table row with that key and drives
 * the panel.
 */
#include "gaugepackets.h"

#include "conversions.h"
#include "fields.h"

#include <charconv>
#include <limits>
#include <utility>

namespace visual {

namespace {

// The position of the comma in an item is an 8-bit number as well.
constexpr qsizetype MaxCommaIndex = 254;

} // namespace

PacketLog::PacketLog() : DebugLog(Bounds)
{
    append({"Kavro Scanner Gauges Debugger"});
    append({});
}

GaugePacketHandler::GaugePacketHandler(GaugePanel &panel, DebugLog &log)
    : GaugePacketHandler(panel, log, hostlink::localeDecimalSeparator())
{}

GaugePacketHandler::GaugePacketHandler(GaugePanel &panel, DebugLog &log, char decimalSeparator)
    : panel_(panel), log_(log), decimalSeparator_(decimalSeparator)
{}

void GaugePacketHandler::rangeError()
{
    panel_.showError(QString::fromLatin1(hostlink::RangeError().what()));
}

qint32 GaugePacketHandler::handle(const hostlink::HostPacket &packet)
{
    // A type that would turn negative as a qint32 is reported as a range error and answered with
    // 0.
    if (packet.type > quint32(std::numeric_limits<qint32>::max())) {
        rangeError();
        return 0;
    }
    if (packet.type == hostlink::ptInit)
        return 1;
    if (packet.type != hostlink::ptData)
        return 0;

    log_.append({"Incoming Packet : ", packet.text});
    PacketFields = hostlink::SplitDelimited(packet.text, ';', '"');
    const qsizetype count = PacketFields.size();
    // An empty split or more than 256 fields is refused before any instrument moves.
    if (count < 1 || count > MaxFields) {
        rangeError();
        return 0;
    }

    for (qsizetype i = 0; i < count; ++i) {
        // Indexes stay below 256, so three digits always fit in the buffer.
        char index[8];
        const auto written = std::to_chars(index, index + sizeof index, i);
        log_.append({"PID Data[", QByteArrayView(index, written.ptr), "] = ", PacketFields[i]});
        // The log is emptied mid-packet once it passes its line or byte bound, so a long packet
        // can clear its own earlier lines.
        if (log_.full())
            log_.clear();
    }

    qint32 result = 0;
    for (const QByteArray &field : std::as_const(PacketFields)) {
        QByteArrayView inHand = field;
        try {
            const qsizetype comma = field.indexOf(',');
            if (comma > MaxCommaIndex)
                throw hostlink::RangeError();
            // A field without a comma ends the whole packet. For "a,1;junk;b,2", the result is 1
            // and b is never read.
            if (comma < 0)
                return result;
            const QByteArrayView name = inHand.first(comma);
            // From here on, inHand holds only the value, so a failed parse logs the value. A comma
            // past 254 logs the whole field instead.
            inHand = inHand.sliced(comma + 1);
            feed(name, hostlink::StrToFloat(inHand, decimalSeparator_));
            result = 1;
        } catch (const std::exception &) {
            log_.append({"Bad or Invalid Packet : ", inHand});
            result = -1;
        }
    }
    return result;
}

void GaugePacketHandler::feed(QByteArrayView name, double value)
{
    // The loop does not stop at the first match: every row with the key is fed.
    for (const GaugeTarget &target : gaugeTargets()) {
        if (name != target.key)
            continue;
        switch (target.feed) {
        case Feed::LabelOnly:
            break;
        case Feed::Sample:
            panel_.addSample(target.gauge, hostlink::RoundToInt32(value));
            break;
        case Feed::Rounded:
            panel_.setPosition(target.gauge, hostlink::RoundToInt32(value));
            break;
        case Feed::Unrounded:
            panel_.setFloatPosition(target.gauge, value);
            break;
        case Feed::Rounded64:
            // The value is rounded to a 64-bit integer and then passed as a double, so the dial
            // gets a whole number.
            panel_.setFloatPosition(target.gauge, double(hostlink::RoundToInt64(value)));
            break;
        }
        // The label shows the unrounded value, formatted with the same separator it was read with.
        if (target.readout != Readout::None)
            panel_.setText(target.readout, hostlink::FloatToStr(value, decimalSeparator_));
    }
}

} // namespace visual
