/*
 * Collects an OBD diagnosis from every ECU through one Connection. readDiagnosis first learns the
 * senders from their answers to Mode 01 PIDs 00 and 01 and sorts them by header. It then fills in
 * status, codes, freeze frames and vehicle information, in that order. Each request goes through
 * ask, which turns the adapter's reply into answers by ECU or a reason for the silence; Asked::of
 * hands each ECU its own messages, so a fault in one answer is stored with that ECU instead of
 * thrown. clearCodes sends Mode 04 the same way, and carVerdict merges the stored monitor status
 * into one readiness verdict.
 */
#include "diagnosis.h"

#include "elmreply.h"
#include "j1979.h"
#include "messagetext.h"
#include "vehicleinfo.h"

#include <algorithm>

namespace obd {

namespace {

// Three PID and frame pairs fill a request of seven bytes.
constexpr int FramePidsPerRequest = 3;

// The answers of one request, by ECU, or what stood in their place.
struct Asked
{
    // One entry per ECU that sent data; empty when the reply was not Data.
    QList<EcuAnswers> answers;
    QByteArray problem; // when nobody answered with data

    // The messages of one ECU; empty, with why, when it said nothing.
    QList<QByteArray> of(const QByteArray &ecu, QByteArray &why) const
    {
        // An ECU missing from a Data reply gets "no answer", because problem is then empty;
        // otherwise the reply's problem explains the silence.
        for (const EcuAnswers &answer : answers) {
            if (answer.ecu == ecu)
                return answer.messages;
        }
        why = problem.isEmpty() ? QByteArray("no answer") : problem;
        return {};
    }
};

Asked ask(Connection &connection, const QByteArray &hex)
{
    const ElmReply reply = connection.ask(hex);
    // NO DATA and UNABLE TO CONNECT both count as silence. An adapter error or any other kind of
    // reply is kept, quoted, so the user sees what came.
    switch (reply.kind) {
    case ElmReply::Kind::Data:
        return {answersByEcu(reply.messages), {}};
    case ElmReply::Kind::NoData:
    case ElmReply::Kind::UnableToConnect:
        return {{}, "no answer (" + reply.text + ")"};
    case ElmReply::Kind::Error:
        return {{}, "the adapter answered " + hosttext::quotedBytes(reply.text)};
    default:
        return {{}, "an unreadable answer " + hosttext::quotedBytes(reply.text)};
    }
}

bool byHeader(const QByteArray &a, const QByteArray &b)
{
    // Shorter headers first, then by bytes. Example: "10" sorts before "7E8", "7E8" before "7E9",
    // and all of them before a longer header such as "18DAF110".
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The data of one Mode 01 PID in an ECU's answer.
std::optional<QByteArray> pidData(const QList<QByteArray> &messages, quint8 pid, int size)
{
    for (const QByteArray &message : messages) {
        // 0x41 is the positive reply to Mode 01. The first message with this PID and at least size
        // data bytes wins.
        if (message.size() >= 2 + size && quint8(message[0]) == 0x41 && quint8(message[1]) == pid)
            return message.mid(2, size);
    }
    return std::nullopt;
}

void readStatus(Connection &connection, QList<EcuDiagnosis> &ecus)
{
    // Both requests go out once, before the loop, and serve all ECUs.
    const Asked status = ask(connection, "0101");
    const Asked cycle = ask(connection, "0141");
    for (EcuDiagnosis &ecu : ecus) {
        QByteArray why;
        const QList<QByteArray> messages = status.of(ecu.ecu, why);
        const std::optional<QByteArray> data = pidData(messages, 0x01, 4);
        ecu.status = data ? monitorStatus(*data) : std::nullopt;
        // A reply that does not read is reported with its bytes in hex, while silence keeps the
        // reason from of().
        if (!ecu.status)
            ecu.statusProblem = messages.isEmpty() ? why
                                                   : "PID 01 does not read: " +
                                                         messages.first().toHex(' ').toUpper();
        // why may be overwritten here, but statusProblem has already taken its value. The drive
        // cycle is kept only for an ECU whose status read, because it needs the ignition type.
        const std::optional<QByteArray> cycleData = pidData(cycle.of(ecu.ecu, why), 0x41, 4);
        if (ecu.status && cycleData)
            ecu.driveCycle = driveCycleMonitors(*cycleData, ecu.status->ignition);
    }
}

void readCodes(Connection &connection, QList<EcuDiagnosis> &ecus)
{
    const bool can = connection.session().framing().can;
    // Modes 03, 07 and 0A fill stored, pending and permanent codes in turn; a silent ECU gets an
    // empty CodeList carrying why instead of parsed codes.
    for (const quint8 mode : {quint8(0x03), quint8(0x07), quint8(0x0A)}) {
        const Asked asked = ask(connection, pidText(mode));
        for (EcuDiagnosis &ecu : ecus) {
            QByteArray why;
            const QList<QByteArray> messages = asked.of(ecu.ecu, why);
            CodeList list =
                messages.isEmpty() ? CodeList{{}, why} : troubleCodes(mode, messages, can);
            (mode == 0x03 ? ecu.stored : mode == 0x07 ? ecu.pending : ecu.permanent) = list;
        }
    }
}

void readFreezeFrames(Connection &connection, QList<EcuDiagnosis> &ecus)
{
    // Mode 02 PID 02 of frame 0 names the trouble code that stored the frame; only the ECUs that
    // give one are asked for the rest.
    const Asked code = ask(connection, "020200");
    // These pointers into ecus stay valid because ecus is not resized in this function.
    QList<EcuDiagnosis *> stored;
    for (EcuDiagnosis &ecu : ecus) {
        QByteArray why;
        const QList<QByteArray> messages = code.of(ecu.ecu, why);
        const std::optional<QList<FreezeFrameItem>> items = freezeFrameItems(messages, 0, why);
        if (!items) {
            ecu.freezeProblem = why;
            continue;
        }
        for (const FreezeFrameItem &item : *items) {
            if (item.pid == 0x02)
                ecu.freezeCode = freezeFrameCode(item.data);
        }
        if (ecu.freezeCode)
            stored.append(&ecu);
    }
    if (stored.isEmpty())
        return;

    // Which PIDs each frame holds, bitmap after bitmap.
    QMap<QByteArray, QList<quint8>> framePids;
    QList<quint8> wanted;
    // Bitmaps 00, 20 and so on up to E0 are asked in turn, each only while some stored ECU lists
    // the next one. Example: a reply to 020000 that lists PID 20 leads to 022000.
    for (int base = 0; base <= 0xE0; base += 0x20) {
        const Asked bitmap = ask(connection, "02" + pidText(quint8(base)) + "00");
        bool more = false;
        for (EcuDiagnosis *ecu : stored) {
            QByteArray why;
            const auto items = freezeFrameItems(bitmap.of(ecu->ecu, why), 0, why);
            for (const FreezeFrameItem &item : items.value_or(QList<FreezeFrameItem>{})) {
                if (item.pid != base || item.data.size() != 4)
                    continue;
                for (const quint8 pid : j1979SupportedPids(quint8(base), item.data)) {
                    more = more || pid == base + 0x20;
                    // Bitmap PIDs and PID 02 itself are not frame data, so they are left out;
                    // wanted keeps each PID once, in the order first seen.
                    if (pid % 0x20 == 0 || pid == 0x02)
                        continue;
                    framePids[ecu->ecu].append(pid);
                    if (!wanted.contains(pid))
                        wanted.append(pid);
                }
            }
        }
        if (!more)
            break;
    }

    QMap<QByteArray, QList<FreezeFrameItem>> frames;
    const bool can = connection.session().framing().can;
    for (qsizetype at = 0; at < wanted.size();) {
        QList<quint8> group{wanted[at++]};
        // Only on CAN, and only PIDs for which freezeFrameDataBytes gives a size above 0, are
        // packed up to three to a request. Example: wanted 04, 05, 0C, 0D gives 02 04 00 05 00 0C
        // 00 and then 02 0D 00. Other buses ask one PID at a time.
        while (can && at < wanted.size() && group.size() < FramePidsPerRequest &&
               freezeFrameDataBytes(group.last()) > 0 && freezeFrameDataBytes(wanted[at]) > 0)
            group.append(wanted[at++]);
        QByteArray hex = "02";
        for (const quint8 pid : group)
            hex += pidText(pid) + "00";
        const Asked answer = ask(connection, hex);
        for (EcuDiagnosis *ecu : stored) {
            QByteArray why;
            const QList<QByteArray> messages = answer.of(ecu->ecu, why);
            if (messages.isEmpty())
                continue; // a frame without these PIDs stays silent
            // The items of each group are appended to that ECU's frame; one unreadable group sets
            // freezeProblem, and the whole frame is then dropped below.
            if (const auto items = freezeFrameItems(messages, 0, why))
                frames[ecu->ecu] += *items;
            else
                ecu->freezeProblem = why;
        }
    }
    for (EcuDiagnosis *ecu : stored) {
        if (ecu->freezeProblem.isEmpty())
            ecu->freezeFrame = frames.value(ecu->ecu);
    }
}

void readVehicleInfo(Connection &connection, QList<EcuDiagnosis> &ecus, CarDiagnosis &car)
{
    const bool can = connection.session().framing().can;
    const Asked supported = ask(connection, "0900");
    QList<quint8> types;
    // Types are merged over all ECUs, each only once, so a type that any ECU supports is asked of
    // the whole bus.
    for (const EcuAnswers &answer : supported.answers) {
        for (const quint8 type : supportedInfoTypes(answer.messages)) {
            if (!types.contains(type))
                types.append(type);
        }
    }
    // Cars older than the bitmap may still give their VIN.
    if (supported.answers.isEmpty())
        types.append(InfoVin);
    // Only the VIN, the calibration IDs and the ECU name are read, in that order, whatever else is
    // supported.
    for (const quint8 type : {quint8(InfoVin), quint8(InfoCalibrationIds), quint8(InfoEcuName)}) {
        if (!types.contains(type))
            continue;
        const Asked asked = ask(connection, "09" + pidText(type));
        for (EcuDiagnosis &ecu : ecus) {
            QByteArray why;
            const QList<QByteArray> messages = asked.of(ecu.ecu, why);
            if (messages.isEmpty())
                continue; // the info types are each ECU's own choice
            const InfoItems info = vehicleInfo(type, messages, can);
            if (!info.problem.isEmpty()) {
                const QByteArray what = type == InfoVin              ? "VIN"
                                        : type == InfoCalibrationIds ? "calibration IDs"
                                                                     : "ECU name";
                ecu.infoProblems.append(what + ": " + info.problem);
                continue;
            }
            if (type == InfoVin)
                ecu.vin = info.items.first();
            else if (type == InfoCalibrationIds)
                ecu.calibrationIds = info.items;
            else
                ecu.name = info.items.first();
            // ecus is sorted by header, so car.vin comes from the lowest header that gives one.
            if (type == InfoVin && car.vin.isEmpty())
                car.vin = ecu.vin;
        }
    }
}

} // namespace

CarDiagnosis readDiagnosis(Connection &connection)
{
    CarDiagnosis car;
    QByteArrayList senders;
    // Both PIDs are asked, so an ECU that answers only one of them is still found; the order of
    // first appearance is then replaced by the header sort.
    for (const QByteArray &hex : {QByteArray("0100"), QByteArray("0101")}) {
        for (const EcuAnswers &answer : ask(connection, hex).answers) {
            if (!senders.contains(answer.ecu))
                senders.append(answer.ecu);
        }
    }
    std::sort(senders.begin(), senders.end(), byHeader);
    for (const QByteArray &sender : senders) {
        car.ecus.append(EcuDiagnosis());
        car.ecus.last().ecu = sender;
    }
    // Each step sends its own requests and fills in the ECU entries in place.
    readStatus(connection, car.ecus);
    readCodes(connection, car.ecus);
    readFreezeFrames(connection, car.ecus);
    readVehicleInfo(connection, car.ecus, car);
    return car;
}

QList<Clearing> clearCodes(Connection &connection, const CarDiagnosis &diagnosis)
{
    // One Mode 04 request serves every ECU. The ECUs of the diagnosis come first, then any new
    // sender, so a silent ECU is still reported.
    const Asked asked = ask(connection, "04");
    QByteArrayList ecus;
    for (const EcuDiagnosis &ecu : diagnosis.ecus)
        ecus.append(ecu.ecu);
    for (const EcuAnswers &answer : asked.answers) {
        if (!ecus.contains(answer.ecu))
            ecus.append(answer.ecu);
    }
    QList<Clearing> results;
    for (const QByteArray &ecu : ecus) {
        Clearing result{ecu, false, {}};
        // of() writes its reason straight into result.problem, so a silent ECU is listed as not
        // cleared, with that reason.
        const QList<QByteArray> messages = asked.of(ecu, result.problem);
        if (messages.isEmpty()) {
            results.append(result);
            continue;
        }
        const QByteArray &message = messages.first();
        const std::optional<NegativeResponse> refusal = negativeResponse(message);
        // 0x44 is the positive reply to Mode 04; only the first message of each ECU is judged.
        if (message.size() >= 1 && quint8(message[0]) == 0x44) {
            result.cleared = true;
        } else if (refusal && refusal->service == 0x04) {
            result.problem = "refused: " + negativeResponseText(refusal->reason);
            // The hint about the engine is added only for refusal reason 0x22.
            if (refusal->reason == 0x22)
                result.problem += "; most cars clear only with the engine off: switch it off, "
                                  "leave the ignition on and try again";
        } else {
            result.problem =
                "an answer that is not to this request: " + message.toHex(' ').toUpper();
        }
        results.append(result);
    }
    return results;
}

Verdict carVerdict(const CarDiagnosis &diagnosis)
{
    // The light counts as on when any ECU with a readable status reports it; ECUs without a status
    // add no monitors.
    bool mil = false;
    QList<QList<Monitor>> monitors;
    for (const EcuDiagnosis &ecu : diagnosis.ecus) {
        if (!ecu.status)
            continue;
        mil = mil || ecu.status->mil;
        monitors.append(ecu.status->monitors);
    }
    if (monitors.isEmpty())
        return {false, "readiness unknown: no ECU told its monitors (Mode 01 PID 01)"};
    return readinessVerdict(mil, carMonitors(monitors));
}

} // namespace obd
