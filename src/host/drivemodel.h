#pragma once

#include <QtGlobal>

#include <array>

namespace hostcli {

// Everything the simulated car's sensors read at one moment, in the units a US scan tool shows.
struct DriveState
{
    double time = 0;           // s since the drive began
    double throttle = 0;       // throttle position, % (0 closed, 100 wide open)
    double speedMph = 0;       // road speed
    double rpm = 0;            // engine speed
    int gear = 1;              // 1 to 4
    double load = 0;           // manifold pressure over barometric pressure, 0 to 1
    double mapKpa = 0;         // manifold absolute pressure
    double baroKpa = 0;        // barometric pressure
    double airGramsPerSec = 0; // air mass flow
    double mafHz = 0;          // air-flow meter frequency
    double spark = 0;          // ignition advance, degrees before top dead centre
    double knockRetard = 0;    // degrees taken off the advance after knock
    double volts = 0;          // system voltage
    double o2Mv = 0;           // narrowband sensor ahead of the catalyst, mV
    double postCatO2Mv = 0;    // narrowband sensor behind the catalyst, mV
    double afr = 0;            // wideband air/fuel ratio
    double commandedAfr = 0;   // what the engine computer aims at
    double shortTrim = 0;      // %
    double longTrim = 0;       // %
    double coolantF = 0;       // °F
    double intakeF = 0;        // °F
    double ambientF = 0;       // °F
    double transF = 0;         // transmission fluid, °F
    double oilPsi = 0;         // oil pressure
    double injectorMs = 0;     // injector pulse width
    double injectorDuty = 0;   // % of the time the injectors are open
    double converterSlip = 0;  // engine speed minus the speed the gear turns it at, rpm
    double fuelLevel = 0;      // % of the tank
    double tripMiles = 0;      // distance driven
    bool closedLoop = false;   // the engine computer trims the mixture from the O2 sensor
    bool fuelCut = false;      // coasting with the injectors off
};

// A car with a 3.8 l V6 and a four-speed automatic, driven around town and on the highway by a
// simulated driver. Deterministic for a seed; knows nothing about packets or time of day.
class DriveModel
{
public:
    static constexpr std::array<double, 4> GearRatios{2.92, 1.57, 1.00, 0.70};
    static constexpr double FinalDrive = 3.29;
    static constexpr double TireRadiusM = 0.33;
    static constexpr double IdleRpm = 720;
    // Above this speed of the transmission's input the torque converter is coupled and the
    // engine turns with the wheels, give or take MaxCoupledSlip.
    static constexpr double CoupledRpm = 1000;
    static constexpr double MaxCoupledSlip = 0.05;
    // Knock only starts at or above this load.
    static constexpr double KnockLoad = 0.75;

    explicit DriveModel(quint64 seed);

    // Advances the drive by dt seconds.
    void step(double dt);
    const DriveState &state() const { return state_; }

    // The engine speed the wheels impose in a gear, before the converter's slip.
    static double gearRpm(double speedMph, int gear);

private:
    enum class Leg { Parked, Driving };

    double uniform();
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    double gaussian();
    void substep(double h);
    void planNextLeg();
    void driver(double h);
    void transmission(double h);
    void engine(double h);
    void mixture(double h);
    void temperatures(double h);

    quint64 random_;
    DriveState state_;
    Leg leg_ = Leg::Parked;
    double legLeft_ = 0; // s until the driver changes plans
    double targetMph_ = 0;
    double aggression_ = 0.5; // how far the driver opens the throttle to gain speed, 0 to 1
    double pedal_ = 0;        // throttle the driver asks for, 0 to 1
    double brake_ = 0;        // deceleration the driver brakes with, m/s²
    double speedIntegral_ = 0;
    double shiftHold_ = 0; // s until the transmission may shift again
    double loopPhase_ = 0; // fuel control's rich/lean cycle, in turns
    double lambda_ = 1;
    double voltsDrift_ = 0;
    double idleWander_ = 0;
    double flareRpm_ = 0; // what the engine turns at where the converter lets it
    double o2Noise_ = 0;
};

} // namespace hostcli
