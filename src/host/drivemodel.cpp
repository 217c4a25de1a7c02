/*
 * Simulates the car that the sensor values come from. The constructor draws starting conditions
 * from a seeded SplitMix64 generator, so the same seed always replays the same drive. step splits
 * any time span into substeps no longer than MaxSubstep. Each substep runs driver, transmission,
 * engine, mixture and temperatures in that order: each stage reads what the earlier stages just
 * set, such as the pedal, the gear, the load and airflow, and the coolant temperature. All results
 * land in state_, which callers read through state().
 */
#include "drivemodel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hostcli {

namespace {

constexpr double MaxSubstep = 0.01; // s: keeps the integration stable at any packet rate
constexpr double MphToMs = 0.44704;
constexpr double MassKg = 1600;
constexpr double Gravity = 9.81;
constexpr double RollingResistance = 0.012;
constexpr double DragArea = 0.68;  // Cd·A, m²
constexpr double AirDensity = 1.2; // kg/m³
constexpr double DrivelineEfficiency = 0.88;
constexpr double StallRpm = 2400; // what the converter lets the engine rev to against a stopped car
constexpr double RevLimit = 6000;
constexpr double AirPerRevAndLoad =
    0.0319; // g/s per rpm at full manifold pressure (3.8 l, VE 0.85)
constexpr double InjectorGramsPerSec = 4.5;
constexpr double InjectorDeadTimeMs = 0.75;
constexpr double Stoichiometric = 14.7;
constexpr double TwoPi = 2 * std::numbers::pi;

// Moves value towards target as a first-order lag with time constant tau.
double follow(double value, double target, double h, double tau)
{
    // This is the exact solution of the lag over h, not an Euler step, so for any h above 0 it
    // moves part of the way and never overshoots. For example, h = 0.01 and tau = 0.08 cover 1 -
    // e^-0.125, about 11.8%, of the gap.
    return value + (target - value) * (1 - std::exp(-h / tau));
}

double maxTorqueNm(double rpm)
{
    const double x = (rpm - 3600) / 5000;
    // Torque peaks at 310 N·m at 3600 rpm. It gives about 207 at idle (720) and about 239 at the
    // 6000 rpm limit. The floor of 150 only matters far outside that range.
    return std::max(150.0, 310 * (1 - x * x));
}

// Light throttle shifts early, full throttle holds the gear almost to the limit.
double upshiftRpm(double throttle)
{
    // For example, throttle 0 upshifts at 2100 rpm and full throttle at 5500 rpm.
    return 2100 + 3400 * std::pow(throttle, 1.2);
}

double downshiftRpm(double throttle)
{
    // Downshift points run from 1000 rpm at a closed throttle to 2500 at full throttle, always
    // below the upshift point for the same throttle.
    return 1000 + 1500 * std::pow(throttle, 1.5);
}

} // namespace

DriveModel::DriveModel(quint64 seed) : random_(seed)
{
    // Each start draws its weather, warm-up state, trim and tank level from the seed. leg_ starts
    // Parked, so the first plan comes after 2 to 5 s.
    state_.baroKpa = uniform(97.5, 101.5);
    state_.ambientF = uniform(50, 88);
    state_.coolantF = uniform(158, 185);
    state_.intakeF = state_.ambientF + 20;
    state_.transF = state_.coolantF - 15;
    state_.longTrim = uniform(-5, 5);
    state_.fuelLevel = uniform(35, 90);
    state_.volts = 14.1;
    state_.rpm = IdleRpm;
    flareRpm_ = IdleRpm;
    state_.load = 0.27;
    state_.afr = Stoichiometric;
    state_.commandedAfr = Stoichiometric;
    state_.o2Mv = 450;
    state_.postCatO2Mv = 650;
    legLeft_ = uniform(2, 5);
    // Sensors read before the first step too.
    substep(0);
}

double DriveModel::gearRpm(double speedMph, int gear)
{
    // Gear must be 1 to 4, since it indexes GearRatios. For example, 60 mph gives 26.8 m/s, which
    // is about 776 wheel rpm; in gear 4 that is 776 × 0.70 × 3.29, about 1787 rpm.
    const double wheelRpm = speedMph * MphToMs / (TwoPi * TireRadiusM) * 60;
    return wheelRpm * GearRatios[size_t(gear - 1)] * FinalDrive;
}

// SplitMix64: small, fast, and the same sequence on every platform.
double DriveModel::uniform()
{
    random_ += 0x9E3779B97F4A7C15ull;
    quint64 z = random_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits scaled by 2^-53 give a double in [0, 1).
    return double(z >> 11) * 0x1.0p-53;
}

double DriveModel::gaussian()
{
    // Box–Muller transform giving a standard normal value. Flipping the first draw into (0, 1]
    // keeps log away from zero.
    const double u = 1 - uniform(); // in (0, 1]
    const double v = uniform();
    return std::sqrt(-2 * std::log(u)) * std::cos(TwoPi * v);
}

void DriveModel::step(double dt)
{
    // A zero or negative span changes nothing.
    if (dt <= 0)
        return;
    // Substeps are equal. For example, dt = 0.25 gives 25 substeps of 0.01 s, and dt = 0.013 gives
    // 2 of 0.0065 s.
    const int count = int(std::ceil(dt / MaxSubstep));
    for (int i = 0; i < count; ++i)
        substep(dt / count);
}

void DriveModel::substep(double h)
{
    state_.time += h;
    driver(h);
    transmission(h);
    engine(h);
    mixture(h);
    temperatures(h);
}

void DriveModel::planNextLeg()
{
    const bool wasParked = leg_ == Leg::Parked;
    // Parking only follows a driving leg, with a 30% chance, so two parked legs never come in a
    // row.
    if (!wasParked && uniform() < 0.3) {
        leg_ = Leg::Parked;
        targetMph_ = 0;
        legLeft_ = uniform(4, 12);
        return;
    }
    static constexpr double Speeds[] = {25, 30, 35, 40, 45, 50, 55, 60, 65, 70};
    leg_ = Leg::Driving;
    // Each target speed is equally likely. The modulo keeps the index inside the table.
    targetMph_ = Speeds[size_t(uniform() * std::size(Speeds)) % std::size(Speeds)];
    legLeft_ = uniform(15, 45);
    // Now and then the driver floors it.
    aggression_ = uniform() < 0.25 ? 1.0 : uniform(0.25, 0.7);
}

void DriveModel::driver(double h)
{
    legLeft_ -= h;
    if (legLeft_ <= 0)
        planNextLeg();

    const double mph = state_.speedMph;
    // A driver never holds a speed exactly.
    const double wander = leg_ == Leg::Driving ? 2.5 * std::sin(TwoPi * state_.time / 23) : 0;
    const double error = targetMph_ + wander - mph;

    double wanted = 0;
    brake_ = 0;
    // Brakes when parking, or when more than 4 mph over the target. When over the target, braking
    // grows with the excess, for example 8 mph over gives 2.0 m/s², clamped to 0.5 to 3.5.
    if (targetMph_ == 0 || error < -4) {
        speedIntegral_ = 0;
        brake_ =
            targetMph_ == 0 ? (mph > 0 ? 2.6 : 0) : std::clamp<double>(-0.25 * error, 0.5, 3.5);
    } else {
        // The integral is reset while braking and clamped to ±0.1, so it cannot wind up.
        speedIntegral_ = std::clamp<double>(speedIntegral_ + 0.004 * error * h, -0.1, 0.1);
        const double cruise = 0.06 + 0.0028 * mph;
        // The feed-forward is the pedal that holds a speed, for example 0.172 at 40 mph. The total
        // is capped by this leg's aggression.
        wanted = std::clamp<double>(cruise + 0.04 * error + speedIntegral_, 0, aggression_);
    }
    // The pedal rises at 1.2 per second and falls at 2.5, so floored from rest it takes about 0.83
    // s.
    const double rate = wanted > pedal_ ? 1.2 : 2.5;
    pedal_ = pedal_ + std::clamp<double>(wanted - pedal_, -rate * h, rate * h);
    state_.throttle = std::clamp<double>(100 * pedal_ + 0.05 * gaussian(), 0, 100);
}

void DriveModel::transmission(double h)
{
    // After each shift, shifting is blocked for 1 s so the gearbox does not hunt between gears.
    shiftHold_ = std::max(0.0, shiftHold_ - h);
    if (shiftHold_ > 0)
        return;
    const int gear = state_.gear;
    const double rpm = gearRpm(state_.speedMph, gear);
    if (gear < int(GearRatios.size()) && rpm > upshiftRpm(pedal_)) {
        state_.gear = gear + 1;
        shiftHold_ = 1.0;
    } else if (gear > 1 && rpm < downshiftRpm(pedal_) &&
               gearRpm(state_.speedMph, gear - 1) < 0.95 * upshiftRpm(pedal_)) {
        state_.gear = gear - 1;
        shiftHold_ = 1.0;
    }
}

void DriveModel::engine(double h)
{
    DriveState &s = state_;
    const double coupled = gearRpm(s.speedMph, s.gear);

    // Manifold pressure: a closed throttle pulls a deeper vacuum the faster the engine turns.
    const double closed = 0.2 + 0.07 * std::min(1.0, IdleRpm / std::max(s.rpm, 1.0));
    double targetLoad =
        closed + (0.97 - closed) * (1 - std::exp(-3 * pedal_ / std::sqrt(s.rpm / 3000)));
    if (s.rpm > RevLimit)
        targetLoad = closed;
    s.load = follow(s.load, targetLoad, h, 0.08);

    // Engine speed: held by the wheels once the converter couples, free to flare against it
    // below that.
    idleWander_ = follow(idleWander_, 0, h, 2) + 25 * std::sqrt(h) * gaussian();
    const double torqueShare = std::clamp<double>((s.load - 0.25) / 0.7, 0, 1);
    const double slip = pedal_ > 0 ? 0.005 + 0.03 * torqueShare : -0.01;
    // Flare is largest at a standstill and vanishes once the gear alone would turn the engine at
    // CoupledRpm.
    const double flare = (StallRpm - IdleRpm) * std::pow(pedal_, 0.7) *
                         std::clamp<double>(1 - coupled / CoupledRpm, 0, 1);
    flareRpm_ = follow(flareRpm_, IdleRpm + idleWander_ + flare, h, 0.3);
    if (coupled >= CoupledRpm)
        flareRpm_ = std::min(flareRpm_, coupled * (1 + slip));
    // The engine turns at whichever is faster: the gear speed plus slip, or the flare. A negative
    // slip with the pedal up lets the wheels drive the engine slightly.
    s.rpm = std::max(coupled * (1 + slip), flareRpm_);
    s.converterSlip = s.rpm - coupled;

    // Road: engine torque through the gears against rolling, air and brakes.
    const double torque = maxTorqueNm(s.rpm) * (s.load - 0.22) / 0.75 - (5 + 0.004 * s.rpm);
    // Torque multiplication runs from 1.9 at a standstill down to 1 once coupled.
    const double multiplication = 1 + 0.9 * std::clamp<double>(1 - coupled / CoupledRpm, 0, 1);
    const double ratio = GearRatios[size_t(s.gear - 1)] * FinalDrive;
    const double drive = torque * multiplication * ratio * DrivelineEfficiency / TireRadiusM;
    const double v = s.speedMph * MphToMs;
    const double resist = (v > 0 ? MassKg * Gravity * RollingResistance : 0) +
                          0.5 * AirDensity * DragArea * v * v + MassKg * brake_;
    double next = v + (drive - resist) / (1.08 * MassKg) * h;
    // Snaps to a stop when parking, so the car does not creep at a tiny speed.
    if (brake_ > 0 && targetMph_ == 0 && next < 0.15)
        next = 0;
    s.speedMph = std::max(0.0, next) / MphToMs;
    s.tripMiles += s.speedMph * h / 3600;

    s.mapKpa = s.baroKpa * s.load;
    // Air mass scales with the intake temperature in Rankine, giving factor 1 at 77 °F.
    s.airGramsPerSec = AirPerRevAndLoad * s.rpm * s.load * 537 / (460 + s.intakeF);
    s.mafHz = std::clamp<double>(
        (1450 + 128 * std::pow(s.airGramsPerSec, 0.8)) * (1 + 0.004 * gaussian()), 0, 12500);

    // Knock comes only with a full cylinder; the computer pulls timing and creeps it back.
    if (s.load >= KnockLoad && s.rpm > 1400 && s.rpm < 5200 &&
        uniform() < 0.5 * (s.load - KnockLoad) / (1 - KnockLoad) * h)
        s.knockRetard = std::min(10.0, s.knockRetard + uniform(1.0, 4.0));
    else
        s.knockRetard = std::max(0.0, s.knockRetard - (s.load >= KnockLoad ? 1.0 : 2.0) * h);

    const double r = std::clamp<double>((s.rpm - 700) / 2300, 0, 1);
    // Below 900 rpm the spark leans against idleWander_ to steady the idle.
    const double idleControl = s.rpm < 900 ? -0.1 * idleWander_ : 0;
    s.spark = std::clamp<double>(14 + 24 * r * (1 - 0.6 * s.load) + 10 * (1 - s.load) * r +
                                     idleControl - s.knockRetard,
                                 -5, 45);

    voltsDrift_ = follow(voltsDrift_, 0, h, 20) + 0.03 * std::sqrt(h) * gaussian();
    s.volts = std::clamp<double>(14.15 + voltsDrift_ - (s.rpm < 900 ? 0.2 : 0) + 0.02 * gaussian(),
                                 13.2, 14.6);

    s.oilPsi = std::clamp<double>(14 + 0.012 * s.rpm - 0.05 * (s.coolantF - 190) + 0.3 * gaussian(),
                                  8, 68);
}

void DriveModel::mixture(double h)
{
    DriveState &s = state_;
    // Enrichment wins over closed loop. Fuel cut needs the pedal fully up while rolling above 12
    // mph and 1300 rpm. Closed loop also needs coolant at 150 °F or more.
    const bool enrich = s.throttle >= 75 || s.load >= 0.88;
    s.fuelCut = pedal_ == 0 && s.rpm > 1300 && s.speedMph > 12;
    s.closedLoop = !enrich && !s.fuelCut && s.coolantF >= 150;
    s.commandedAfr = enrich ? 12.6 : s.coolantF >= 150 ? Stoichiometric : 13.5;

    // Closed loop hunts around stoichiometric, the faster the more air flows.
    loopPhase_ += h * (0.9 + 1.6 * std::clamp<double>(s.airGramsPerSec / 60, 0, 1));
    // Keeps the phase in [0, 1) turns.
    loopPhase_ -= std::floor(loopPhase_);
    double targetLambda = s.commandedAfr / Stoichiometric;
    if (s.closedLoop)
        targetLambda = 1 + 0.025 * std::sin(TwoPi * loopPhase_);
    if (s.fuelCut)
        targetLambda = 1.33;
    lambda_ = follow(lambda_, targetLambda, h, s.fuelCut ? 0.5 : 0.08);

    s.afr = std::clamp<double>(Stoichiometric * lambda_ + 0.03 * gaussian(), 9, 19.9);
    o2Noise_ = follow(o2Noise_, 12 * gaussian(), h, 0.05);
    // The steep tanh makes the sensor switch. For example, lambda 1.01 gives 500 - 400·tanh(1.2),
    // about 167 mV before noise.
    s.o2Mv = std::clamp<double>(500 - 400 * std::tanh((lambda_ - 1) * 120) + o2Noise_, 20, 1000);
    const double postTarget = s.fuelCut ? 80 : enrich ? 820 : 690 + 30 * std::sin(s.time / 9);
    s.postCatO2Mv = follow(s.postCatO2Mv, postTarget, h, 3);

    s.shortTrim = s.closedLoop ? -5 * std::cos(TwoPi * loopPhase_) + 0.3 * gaussian() : 0;
    if (s.closedLoop)
        s.longTrim = std::clamp<double>(
            s.longTrim - 0.002 * s.longTrim * h + 0.08 * std::sqrt(h) * gaussian(), -12, 12);

    const double fuel = s.fuelCut ? 0
                                  : s.airGramsPerSec / (Stoichiometric * targetLambda) *
                                        (1 + (s.shortTrim + s.longTrim) / 100);
    // Six injectors, each firing once every two revolutions. For example, 720 rpm gives 36 pulses
    // per second.
    const double pulsesPerSec = std::max(s.rpm, 1.0) / 120 * 6;
    s.injectorMs =
        fuel > 0 ? fuel / pulsesPerSec / InjectorGramsPerSec * 1000 + InjectorDeadTimeMs : 0;
    // Per injector, the pulse width in ms times the pulses per second, divided by 1000 ms and
    // multiplied by 100%.
    s.injectorDuty = std::clamp<double>(s.injectorMs * (s.rpm / 120) / 10, 0, 100);
    // The tank drains in proportion to the fuel burned and stops at 0.
    s.fuelLevel = std::max(0.0, s.fuelLevel - fuel * h / (68 * 740) * 100);
}

void DriveModel::temperatures(double h)
{
    DriveState &s = state_;
    // Standing runs from 1 at 0 mph down to 0 at 25 mph and above, so a car that is stopped runs
    // hotter.
    const double standing = std::max(0.0, 1 - s.speedMph / 25);
    const double coolantTarget = 195 + 8 * standing + 5 * s.load;
    // Coolant warms slowly, with a 90 s time constant, until it reaches 190 °F, then settles with
    // 25 s.
    s.coolantF = follow(s.coolantF, coolantTarget, h, s.coolantF < 190 ? 90 : 25);
    s.intakeF = follow(s.intakeF, s.ambientF + 6 + 30 * std::exp(-s.speedMph / 12), h, 25);
    // Fluid temperature follows load and converter slip with a 300 s time constant.
    s.transF = follow(s.transF, 160 + 25 * s.load + 0.01 * std::fabs(s.converterSlip), h, 300);
}

} // namespace hostcli
