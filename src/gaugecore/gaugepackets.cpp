/*
 * Turns host packets into instrument readings. INIT restarts the ages; a data packet is logged,
 * split into name,value fields on ';', and each field is fed to the instrument table. A host
 * status message updates the ages and is passed on as a line of text.
 */
#include "gaugepackets.h"

#include "conversions.h"
#include "fields.h"

#include <QTime>

#include <charconv>
#include <limits>
#include <stdexcept>
#include <utility>

namespace gaugecore {

namespace {

// The position of the comma in an item is an 8-bit number as well.
constexpr qsizetype MaxCommaIndex = 254;

} // namespace

PacketLog::PacketLog() : DebugLog(Bounds)
{
    append({"Kavro Scanner Gauges Debugger"});
    append({});
}

GaugePacketHandler::GaugePacketHandler(const InstrumentTable &instruments, DebugLog &log)
    : GaugePacketHandler(instruments, log, hosttext::localeDecimalSeparator())
{}

GaugePacketHandler::GaugePacketHandler(const InstrumentTable &instruments, DebugLog &log,
                                       char decimalSeparator)
    : instruments_(instruments), log_(log), decimalSeparator_(decimalSeparator)
{
    // A table with an input left unbound stops construction with a logic_error that names it.
    if (const QByteArrayView name = instruments.unbound(); !name.isEmpty())
        throw std::logic_error("the dashboard has no input for " +
                               name.toByteArray().toStdString());
}

void GaugePacketHandler::refuse()
{
    emit rangeError(QString::fromLatin1(hosttext::RangeError().what()));
}

qint32 GaugePacketHandler::handle(const hostlink::HostPacket &packet)
{
    // Types beyond qint32's range are reported as a range error and answered 0.
    if (packet.type > quint32(std::numeric_limits<qint32>::max())) {
        refuse();
        return 0;
    }
    if (packet.type == hostlink::ptInit) {
        ages_.restart();
        return 1;
    }
    if (packet.type != hostlink::ptData)
        return 0;

    log_.append({"Incoming Packet : ", packet.text});
    PacketFields = hosttext::SplitDelimited(packet.text, ';', '"');
    const qsizetype count = PacketFields.size();
    if (count < 1 || count > MaxFields) {
        refuse();
        return 0;
    }

    for (qsizetype i = 0; i < count; ++i) {
        char index[8];
        const auto written = std::to_chars(index, index + sizeof index, i);
        log_.append({"PID Data[", QByteArrayView(index, written.ptr), "] = ", PacketFields[i]});
        // Past its bounds the log is emptied here, a step that a policy dropping nothing on its
        // own leaves to its owner.
        if (log_.full())
            log_.clear();
    }

    qint32 result = 0;
    for (const QByteArray &field : std::as_const(PacketFields)) {
        QByteArrayView inHand = field;
        try {
            const qsizetype comma = field.indexOf(',');
            if (comma > MaxCommaIndex)
                throw hosttext::RangeError();
            // A field without a comma ends the packet: the fields after it are not read, and the
            // result so far is returned.
            if (comma < 0)
                return result;
            const QByteArrayView name = inHand.first(comma);
            inHand = inHand.sliced(comma + 1);
            instruments_.feed(name, hosttext::StrToFloat(inHand, decimalSeparator_),
                              decimalSeparator_);
            ages_.fed(name);
            result = 1;
        } catch (const std::exception &) {
            // inHand is the whole field if the failure came before the comma was split off, and
            // the value after the comma otherwise.
            log_.append({"Bad or Invalid Packet : ", inHand});
            result = -1;
        }
    }
    // Each field overwrites the result, so the last field decides: fields good, bad, good give 1.
    return result;
}

qint32 GaugePacketHandler::handleMessage(quint32 message, QByteArrayView text)
{
    if (message != hostlink::WM_HOSTSTATUS)
        return 0;
    // A message that is not a host status, or whose text does not parse, is answered 0 and changes
    // nothing.
    const auto status = hostlink::HostStatus::parse(text);
    if (!status)
        return 0;
    ages_.hostStatus(*status);
    emit hostStatus(status->line(QTime::currentTime()));
    return 1;
}

} // namespace gaugecore
