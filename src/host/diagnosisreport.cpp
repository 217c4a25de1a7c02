/*
 * Turns a car diagnosis into a report for a reader and into a JSON object for scripts, and words
 * the warning shown before clearing and the result of clearing. The anonymous helpers build
 * label-and-lines blocks for the text report or small JSON objects. diagnosisText,
 * clearingWarning, clearingText and diagnosisJson all walk diagnosis.ecus in order.
 * freezeFrameValues decodes freeze frames once for both outputs, so the text and JSON views show
 * the same names and values. Both views write the readiness verdict from carVerdict after the
 * per-ECU part.
 */
#include "diagnosisreport.h"

#include "j1979.h"

#include <QJsonArray>

namespace hostcli {

using namespace obd;

namespace {

// Column layout of the text report: each field line starts with Indent spaces, labels are padded
// to LabelWidth, and monitor and freeze frame names are padded to NameWidth.
constexpr int Indent = 2;
constexpr int LabelWidth = 20;
constexpr int NameWidth = 28;

// Padded to a width in characters, not bytes: names hold "°".
QByteArray padded(const QByteArray &text, int width)
{
    // Counting decoded characters matters for names holding "°". For example, "Coolant °F" is 11
    // bytes but 10 characters, so padding it to 28 adds 18 spaces. Text already at or past the
    // width still gets one space, so columns never run together.
    const qsizetype characters = QString::fromUtf8(text).size();
    return characters >= width ? text + ' ' : text + QByteArray(width - characters, ' ');
}

QByteArray ecuLabel(const QByteArray &ecu)
{
    // An empty ECU id stands for an answer that was not tied to one ECU.
    return ecu.isEmpty() ? QByteArray("the car") : "ECU " + ecu;
}

QByteArray structureText(quint16 code)
{
    const CodeStructure structure = codeStructure(code);
    QByteArray text = systemName(structure.system);
    // Gives, for example, a system name followed by ", generic: " and the group. The group part is
    // left out when the structure has none.
    text += structure.generic ? ", generic" : ", the maker's own";
    if (!structure.group.isEmpty())
        text += ": " + structure.group;
    return text;
}

QByteArray codeLine(quint16 code, const CodeDescriptions &descriptions)
{
    const QByteArray description = descriptions.value(code);
    const QByteArray structure = structureText(code);
    // A description from the user's file comes first, with the structure in brackets. Without a
    // description only the structure is shown.
    return troubleCodeText(code) + "  " +
           (description.isEmpty() ? structure : description + " (" + structure + ')');
}

// "label             first line", the others under the first.
void field(QByteArray &out, const QByteArray &label, const QByteArrayList &lines)
{
    const QByteArray pad(Indent, ' ');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Only the first line carries the label. The following lines get blank padding of the same
        // width, so they line up under the first.
        out += pad + padded(i == 0 ? label : QByteArray(), LabelWidth) + lines[i];
        out += '\n';
    }
}

QByteArrayList codeLines(const CodeList &list, const CodeDescriptions &descriptions)
{
    // A read problem outranks any codes, so a failed read never shows as "none".
    if (!list.problem.isEmpty())
        return {"not read: " + list.problem};
    if (list.codes.isEmpty())
        return {"none"};
    QByteArrayList lines;
    for (const quint16 code : list.codes)
        lines.append(codeLine(code, descriptions));
    return lines;
}

QByteArray monitorState(const Monitor &monitor)
{
    if (!monitor.supported)
        return "not supported";
    return monitor.complete ? "complete" : "incomplete";
}

QByteArrayList monitorLines(const EcuDiagnosis &ecu)
{
    const MonitorStatus &status = *ecu.status;
    // Callers must only call this when ecu.status is set, because it is dereferenced here. The
    // heading notes a second column when drive-cycle monitors were read.
    QByteArrayList lines{ignitionName(status.ignition) + "; since the codes were cleared" +
                         (ecu.driveCycle ? QByteArray(", this drive cycle") : QByteArray())};
    bool any = false;
    for (qsizetype i = 0; i < status.monitors.size(); ++i) {
        const Monitor &monitor = status.monitors[i];
        if (!monitor.supported)
            continue;
        any = true;
        QByteArray line = padded(monitor.name, NameWidth) + monitorState(monitor);
        // The drive-cycle list is matched to the since-cleared list by index, and the size check
        // skips any extra entries. The second column starts at character 42 (28 + 14).
        if (ecu.driveCycle && i < ecu.driveCycle->size()) {
            const Monitor &now = (*ecu.driveCycle)[i];
            line = padded(line, NameWidth + 14) +
                   (now.supported ? (now.complete ? "complete" : "incomplete") : "not enabled");
        }
        lines.append(line);
    }
    // Monitors that are not supported are left out, so a list that is all unsupported would
    // otherwise show as an empty field.
    if (!any)
        lines.append("none supported");
    return lines;
}

QByteArrayList freezeFrameLines(const EcuDiagnosis &ecu, const ObdPresentation &presentation)
{
    // As with the code lists, a freeze frame read problem is reported before anything else.
    if (!ecu.freezeProblem.isEmpty())
        return {"not read: " + ecu.freezeProblem};
    if (!ecu.freezeCode)
        return {"none stored"};
    QByteArrayList lines{"stored by " + troubleCodeText(*ecu.freezeCode)};
    for (const FrameValue &value : freezeFrameValues(ecu.freezeFrame, presentation)) {
        // Decoded values are printed with the channel's own number of decimals. Values that could
        // not be decoded show their text instead.
        const QByteArray shown =
            value.value ? QByteArray::number(*value.value, 'f', value.decimals) : value.text;
        lines.append(padded(value.name, NameWidth) + shown);
    }
    return lines;
}

QJsonValue text(const QByteArray &bytes)
{
    // Empty bytes become JSON null rather than "", so scripts can test for absence.
    return bytes.isEmpty() ? QJsonValue() : QJsonValue(QString::fromUtf8(bytes));
}

QJsonObject codesJson(const CodeList &list, const CodeDescriptions &descriptions)
{
    QJsonObject object;
    if (!list.problem.isEmpty()) {
        // Null codes plus a problem means the list was not read. An empty array means it was read
        // and holds no codes.
        object["codes"] = QJsonValue();
        object["problem"] = text(list.problem);
        return object;
    }
    QJsonArray codes;
    for (const quint16 code : list.codes) {
        const CodeStructure structure = codeStructure(code);
        codes.append(QJsonObject{
            {"code", QString::fromLatin1(troubleCodeText(code))},
            {"system", QString::fromLatin1(systemName(structure.system))},
            {"generic", structure.generic},
            {"group", text(structure.group)},
            {"description", text(descriptions.value(code))},
        });
    }
    object["codes"] = codes;
    object["problem"] = QJsonValue();
    return object;
}

QJsonValue monitorsJson(const std::optional<QList<Monitor>> &monitors)
{
    if (!monitors)
        return QJsonValue();
    QJsonArray array;
    for (const Monitor &monitor : *monitors) {
        array.append(QJsonObject{{"name", QString::fromLatin1(monitor.name)},
                                 {"supported", monitor.supported},
                                 {"complete", monitor.supported && monitor.complete}});
    }
    return array;
}

QJsonObject freezeFrameJson(const EcuDiagnosis &ecu, const ObdPresentation &presentation)
{
    QJsonArray values;
    for (const FrameValue &value : freezeFrameValues(ecu.freezeFrame, presentation)) {
        values.append(QJsonObject{
            {"pid", QString::fromLatin1(
                        QByteArray::number(value.pid, 16).toUpper().rightJustified(2, '0'))},
            {"name", QString::fromUtf8(value.name)},
            {"value", value.value ? QJsonValue(*value.value) : QJsonValue()},
            {"text", text(value.text)},
        });
    }
    return QJsonObject{
        {"code", ecu.freezeCode ? QJsonValue(QString::fromLatin1(troubleCodeText(*ecu.freezeCode)))
                                : QJsonValue()},
        {"values", values},
        {"problem", text(ecu.freezeProblem)},
    };
}

} // namespace

QList<FrameValue> freezeFrameValues(const QList<FreezeFrameItem> &items,
                                    const ObdPresentation &presentation)
{
    QList<FrameValue> values;
    for (const FreezeFrameItem &item : items) {
        // PID 02 and every multiple of 0x20 (00, 20, 40, and so on) give no value line.
        if (item.pid == 0x02 || item.pid % 0x20 == 0)
            continue;
        FrameValue shown;
        shown.pid = item.pid;
        // PID 03 is described in words rather than as a number, so it skips the channel table.
        if (item.pid == 0x03) {
            shown.name = "Fuel System";
            shown.text = fuelSystemText(item.data);
            values.append(shown);
            continue;
        }
        const std::optional<double> value = j1979Value(item.pid, item.data);
        const QList<ObdChannel> channels = obdChannels({item.pid}, presentation, false);
        // A PID that j1979Value cannot decode, or that has no channel, still appears, named by its
        // hex number with its raw bytes shown in hex.
        if (!value || channels.isEmpty()) {
            shown.name = "PID " + QByteArray::number(item.pid, 16).toUpper().rightJustified(2, '0');
            shown.text = item.data.toHex(' ').toUpper();
            values.append(shown);
            continue;
        }
        // Road speed has the dashboard's mph first; the chosen units come last.
        const ObdChannel &channel = channels.last();
        shown.name = channel.description;
        shown.value = channel.present(*value);
        shown.decimals = channel.decimals;
        values.append(shown);
    }
    return values;
}

QByteArray diagnosisText(const CarDiagnosis &diagnosis, const CodeDescriptions &descriptions,
                         const ObdPresentation &presentation)
{
    QByteArray out;
    // The VIN heading appears only when a VIN was read.
    if (!diagnosis.vin.isEmpty())
        out += "VIN " + diagnosis.vin + "\n\n";
    if (diagnosis.ecus.isEmpty())
        out += "No ECU answered.\n\n";
    for (const EcuDiagnosis &ecu : diagnosis.ecus) {
        out += ecuLabel(ecu.ecu);
        if (!ecu.name.isEmpty())
            out += ", " + ecu.name;
        out += '\n';
        if (ecu.status) {
            const int count = ecu.status->storedCodes;
            // The plural follows the count: 1 gives "1 stored code" and 0 or 2 give "stored
            // codes".
            field(out, "check-engine light",
                  {QByteArray(ecu.status->mil ? "ON" : "off") + ", " + QByteArray::number(count) +
                   (count == 1 ? " stored code" : " stored codes")});
        } else {
            // Without a status the light line gives the reason instead. The monitors field below
            // is skipped, because monitorLines needs the status.
            field(out, "check-engine light", {"not read: " + ecu.statusProblem});
        }
        field(out, "stored codes", codeLines(ecu.stored, descriptions));
        field(out, "pending codes", codeLines(ecu.pending, descriptions));
        field(out, "permanent codes", codeLines(ecu.permanent, descriptions));
        field(out, "freeze frame", freezeFrameLines(ecu, presentation));
        if (ecu.status)
            field(out, "monitors", monitorLines(ecu));
        if (!ecu.calibrationIds.isEmpty())
            field(out, "calibration IDs", {ecu.calibrationIds.join(", ")});
        // Each information read that failed gets its own line under one "not read" label.
        if (!ecu.infoProblems.isEmpty())
            field(out, "not read", ecu.infoProblems);
        out += '\n';
    }
    // The verdict is written even when no ECU answered.
    out += "Readiness: " + carVerdict(diagnosis).text + '\n';
    return out;
}

QByteArray clearingWarning(const CarDiagnosis &diagnosis)
{
    // Totals across all ECUs. An ECU adds one freeze frame only when it holds a freeze code, and
    // permanent codes are not counted because they survive clearing.
    int stored = 0;
    int pending = 0;
    int frames = 0;
    for (const EcuDiagnosis &ecu : diagnosis.ecus) {
        stored += int(ecu.stored.codes.size());
        pending += int(ecu.pending.codes.size());
        frames += ecu.freezeCode ? 1 : 0;
    }
    return "Clearing erases, in every ECU: the stored codes (" + QByteArray::number(stored) +
           " read), the pending codes (" + QByteArray::number(pending) +
           " read),\nthe freeze frames (" + QByteArray::number(frames) +
           " read) and what the readiness monitors found. The check-engine light\n"
           "goes off (and comes back if the fault is still there). The car then needs a drive\n"
           "cycle, often days of driving, before it is ready for an emissions inspection again.\n"
           "Permanent codes stay until their monitor passes.\n";
}

QByteArray clearingText(const QList<Clearing> &results)
{
    QByteArray out;
    for (const Clearing &result : results) {
        out += "Clearing " + ecuLabel(result.ecu) + ": " +
               (result.cleared ? QByteArray("cleared") : "not cleared: " + result.problem) + '\n';
    }
    // An empty result list still produces one line, so the user always sees an outcome.
    if (results.isEmpty())
        out += "Clearing: no ECU answered\n";
    return out;
}

QJsonObject diagnosisJson(const CarDiagnosis &diagnosis, const CodeDescriptions &descriptions,
                          const ObdPresentation &presentation,
                          const std::optional<QList<Clearing>> &clearing)
{
    QJsonArray ecus;
    for (const EcuDiagnosis &ecu : diagnosis.ecus) {
        // Status-derived keys are null when the status was not read, with statusProblem giving the
        // reason.
        QJsonObject object{
            {"id", QString::fromLatin1(ecu.ecu)},
            {"name", text(ecu.name)},
            {"mil", ecu.status ? QJsonValue(ecu.status->mil) : QJsonValue()},
            {"storedCount", ecu.status ? QJsonValue(ecu.status->storedCodes) : QJsonValue()},
            {"ignition",
             ecu.status
                 ? QJsonValue(ecu.status->ignition == Ignition::Spark ? "spark" : "compression")
                 : QJsonValue()},
            {"statusProblem", text(ecu.statusProblem)},
            {"stored", codesJson(ecu.stored, descriptions)},
            {"pending", codesJson(ecu.pending, descriptions)},
            {"permanent", codesJson(ecu.permanent, descriptions)},
            {"freezeFrame", freezeFrameJson(ecu, presentation)},
            {"monitorsSinceCleared",
             ecu.status ? monitorsJson(ecu.status->monitors) : QJsonValue()},
            {"monitorsThisDriveCycle", monitorsJson(ecu.driveCycle)},
            {"vin", text(ecu.vin)},
        };
        QJsonArray ids;
        for (const QByteArray &id : ecu.calibrationIds)
            ids.append(QString::fromLatin1(id));
        // calibrationIds and infoProblems are always arrays, empty when there is nothing to list.
        object["calibrationIds"] = ids;
        QJsonArray problems;
        for (const QByteArray &problem : ecu.infoProblems)
            problems.append(QString::fromUtf8(problem));
        object["infoProblems"] = problems;
        ecus.append(object);
    }
    const Verdict verdict = carVerdict(diagnosis);
    QJsonObject root{
        {"vin", text(diagnosis.vin)},
        {"ecus", ecus},
        {"readiness",
         QJsonObject{{"ready", verdict.ready}, {"verdict", QString::fromUtf8(verdict.text)}}},
    };
    // The clearing key is present only when clearing was asked for. It is an empty array when
    // clearing ran and no ECU answered.
    if (clearing) {
        QJsonArray results;
        for (const Clearing &result : *clearing) {
            results.append(QJsonObject{{"id", QString::fromLatin1(result.ecu)},
                                       {"cleared", result.cleared},
                                       {"problem", text(result.problem)}});
        }
        root["clearing"] = results;
    }
    return root;
}

} // namespace hostcli
