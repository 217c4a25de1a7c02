// The cars behind the emulated adapter: their buses, control units, supported PIDs and a
// deterministic drive that feeds every PID a value within its formula's range.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace elm327 {

enum class Bus { Can11, Can29, Iso9141, Kwp };

// What a unit keeps of its faults until they are cleared, and what it tells of itself.
struct Diagnostics
{
    std::vector<quint16> stored;
    std::vector<quint16> pending;
    // Cleared by the unit itself once the fault's monitor passes, never by Mode 04.
    std::vector<quint16> permanent;
    bool mil = false;
    // The code that stored the freeze frame (0: none) and the frame's PIDs and bytes.
    quint16 freezeCode = 0;
    std::map<quint8, QByteArray> freezeFrame;
    // Bytes B, C and D of Mode 01 PID 01 (since the codes were cleared) and PID 41 (this drive
    // cycle): a petrol engine with every monitor it has complete.
    QByteArray readiness = QByteArray::fromHex("07E500");
    QByteArray driveCycle = QByteArray::fromHex("07E500");
    std::vector<QByteArray> calibrationIds;
    QByteArray ecuName; // "ECM-EngineControl": acronym, '-', name
    // A fault the unit finds during the drive, so many seconds after the adapter's power-on:
    // its code is stored and the light comes on then.
    struct LateFault
    {
        double afterSeconds = 0;
        quint16 code = 0;
    };
    std::optional<LateFault> lateFault;
};

struct ControlUnit
{
    // CAN identifier the unit answers with (7E8, 18DAF110) or its K-line source address (10).
    quint32 responseId = 0;
    // CAN identifier of physical requests to this unit (7E0, 18DA10F1); unused on the K-line.
    quint32 physicalId = 0;
    // Mode 01 PIDs holding data; the supported-PID bitmaps are derived from this set.
    std::set<quint8> pids;
    bool answersVin = false;
    Diagnostics diagnostics;
};

struct Car
{
    Bus bus = Bus::Can11;
    // ELM protocol number of the car's bus: 3 ISO 9141-2, 5 KWP fast init, 6 and 7 CAN 500 kbaud.
    int protocol = 6;
    std::vector<ControlUnit> units;
    QByteArray vin;
};

std::optional<Car> carNamed(const QString &name);
QStringList carNames();

// Whether the bitmap PID (00, 20, ... E0) is answered by the unit: 00 always, each further one
// when the unit holds a PID beyond it.
bool answersBitmap(const ControlUnit &unit, quint8 bitmapPid);
QByteArray supportedBitmap(const ControlUnit &unit, quint8 bitmapPid);
inline bool isBitmapPid(quint8 pid)
{
    return pid % 0x20 == 0;
}

// The engine and road state at a moment of the simulated drive.
struct DriveState
{
    double seconds = 0;
    double rpm = 0;
    double speedKmh = 0;
    double throttle = 0;
    double load = 0;
    double coolant = 0;
    double intake = 0;
    double oil = 0;
    double ambient = 0;
    double baroKpa = 0;
    double mapKpa = 0;
    double mafGs = 0;
    double timing = 0;
    double lambda = 1;
    double o2Volts = 0;
    double shortTrim = 0;
    double longTrim = 0;
    double fuelLevel = 0;
    double fuelRateLh = 0;
    double volts = 0;
    int gear = 0;
    double gearRatio = 0;
};

DriveState driveAt(double seconds);

// Raw data bytes of a Mode 01 PID of that unit at that state (the bytes after "41 PP"); empty for
// a PID the drive does not know.
QByteArray pidBytes(quint8 pid, const DriveState &state, const ControlUnit &unit);

// The answers of a unit to the diagnostic modes, each a message (its first byte the mode + 40,
// or 7F): 02 freeze frame, 03 stored, 07 pending and 0A permanent codes, 04 clearing, and Mode 09
// info types 04 and 0A. Empty when the unit stays silent. On the K-line codes come three a
// message and info types in numbered parts of four bytes, as the older buses carry them.
QByteArrayList diagnosticMessages(const QByteArray &request, const ControlUnit &unit, bool kLine,
                                  bool refuseClear);
// The faults the unit has found by that second of the drive.
void findFaults(ControlUnit &unit, double seconds);
// What Mode 04 does to a unit that takes it: codes, light and freeze frame gone, every monitor
// incomplete again.
void clearDiagnostics(ControlUnit &unit);

} // namespace elm327
