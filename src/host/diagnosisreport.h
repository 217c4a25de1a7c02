#pragma once

#include "codedescriptions.h"
#include "diagnosis.h"
#include "obdchannels.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

#include <optional>

namespace hostcli {

// A freeze frame value as it is shown: decoded by the same table as the live data, or, for the
// fuel system's state, in words.
struct FrameValue
{
    quint8 pid = 0;
    QByteArray name; // with the unit: "Engine Speed RPM"
    std::optional<double> value;
    QByteArray text; // for values in words, and for PIDs this tool does not decode (hex)
    int decimals = 0;
};

QList<FrameValue> freezeFrameValues(const QList<obd::FreezeFrameItem> &items,
                                    const ObdPresentation &presentation);

// The diagnosis as a driver reads it: per ECU the light, the codes with what their structure
// (and the user's file) says, the freeze frame, the monitors and the vehicle information, then
// the one-line readiness verdict.
QByteArray diagnosisText(const obd::CarDiagnosis &diagnosis, const CodeDescriptions &descriptions,
                         const ObdPresentation &presentation);

// What clearing loses, said before it is confirmed.
QByteArray clearingWarning(const obd::CarDiagnosis &diagnosis);

// One line per ECU: cleared, or why not.
QByteArray clearingText(const QList<obd::Clearing> &results);

// The same for scripts; the schema is in the README. clearing is there when it was asked for.
QJsonObject diagnosisJson(const obd::CarDiagnosis &diagnosis, const CodeDescriptions &descriptions,
                          const ObdPresentation &presentation,
                          const std::optional<QList<obd::Clearing>> &clearing);

} // namespace hostcli
