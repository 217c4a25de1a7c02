#pragma once

#include "adapterconnection.h"
#include "freezeframe.h"
#include "readiness.h"
#include "troublecodes.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>

#include <optional>

namespace obd {

// What one ECU told of its faults, and why what it did not tell is missing.
struct EcuDiagnosis
{
    QByteArray ecu;  // its header ("7E8", "10"), empty when the adapter shows none
    QByteArray name; // Mode 09 ("ECM-EngineControl"), empty without
    std::optional<MonitorStatus> status;
    QByteArray statusProblem;
    std::optional<QList<Monitor>> driveCycle; // PID 41, where the ECU has it
    CodeList stored;
    CodeList pending;
    CodeList permanent;
    std::optional<quint16> freezeCode;
    QList<FreezeFrameItem> freezeFrame;
    QByteArray freezeProblem;
    QByteArray vin;
    QByteArrayList calibrationIds;
    QByteArrayList infoProblems;
};

struct CarDiagnosis
{
    QList<EcuDiagnosis> ecus; // by header
    QByteArray vin;           // the first ECU's that gives one
};

// Reads the light, the codes, the monitors, the freeze frames and the vehicle information of
// every ECU that answers, over a connection whose car has answered. Faults of single answers
// are kept with the ECU they concern. Throws LinkError when the adapter is lost.
CarDiagnosis readDiagnosis(Connection &connection);

// An ECU's answer to Mode 04.
struct Clearing
{
    QByteArray ecu;
    bool cleared = false;
    QByteArray problem; // why not
};

// Sends Mode 04 to every ECU and tells what each answered; the ECUs of the diagnosis that say
// nothing are listed too. Throws LinkError.
QList<Clearing> clearCodes(Connection &connection, const CarDiagnosis &diagnosis);

// The readiness of the car as a whole.
Verdict carVerdict(const CarDiagnosis &diagnosis);

} // namespace obd
