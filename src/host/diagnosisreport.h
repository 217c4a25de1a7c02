#pragma once

#include "codedescriptions.h"
#include "diagnosis.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

#include <optional>

namespace hostcli {

// The diagnosis as a driver reads it: per ECU the light, the codes with what their structure
// (and the user's file) says, the freeze frame, the monitors and the vehicle information, then
// the one-line readiness verdict.
QByteArray diagnosisText(const CarDiagnosis &diagnosis, const CodeDescriptions &descriptions);

// What clearing loses, said before it is confirmed.
QByteArray clearingWarning(const CarDiagnosis &diagnosis);

// One line per ECU: cleared, or why not.
QByteArray clearingText(const QList<Clearing> &results);

// The same for scripts; the schema is in the README. clearing is there when it was asked for.
QJsonObject diagnosisJson(const CarDiagnosis &diagnosis, const CodeDescriptions &descriptions,
                          const std::optional<QList<Clearing>> &clearing);

} // namespace hostcli
