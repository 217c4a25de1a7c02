/*
 * Turns the J1979 PID definitions into the channels of the DATA packets. shownAs picks a unit and
 * conversion for a quantity under the chosen presentation. obdChannels makes one channel for each
 * defined PID in PID order, with special cases for road speed, the first narrowband and wideband
 * O2 sensors and the adapter voltage. It then stable-sorts the channels by dashboard rank.
 */
#include "obdchannels.h"

#include "dashboardkeys.h"
#include "j1979.h"
#include "messagetext.h"

#include <algorithm>

namespace hostcli {

namespace {

using obd::Quantity;

constexpr double KmPerMile = 1.609344;
constexpr double PsiPerKpa = 0.1450377377;
constexpr double LitresPerGallon = 3.785411784;

struct Shown
{
    QByteArray unit;
    std::function<double(double)> convert;
};

// Converts from the standard's units; with Us units 90 °C gives 90 * 9 / 5 + 32 = 194 °F.
Shown shownAs(Quantity quantity, const ObdPresentation &presentation)
{
    const bool us = presentation.units == Units::Us;
    const auto same = [](double value) { return value; };
    switch (quantity) {
    case Quantity::Percent:
        return {"%", same};
    case Quantity::Temperature:
        if (us)
            return {"°F", [](double c) { return c * 9 / 5 + 32; }};
        return {"°C", same};
    case Quantity::Pressure:
        if (us)
            return {"psi", [](double kpa) { return kpa * PsiPerKpa; }};
        return {"kPa", same};
    case Quantity::Speed:
        if (us)
            return {"MPH", [](double kmh) { return kmh / KmPerMile; }};
        return {"km/h", same};
    case Quantity::Distance:
        if (us)
            return {"mi", [](double km) { return km / KmPerMile; }};
        return {"km", same};
    case Quantity::FuelRate:
        if (us)
            return {"gal/h", [](double lph) { return lph / LitresPerGallon; }};
        return {"L/h", same};
    case Quantity::Rpm:
        return {"RPM", same};
    case Quantity::Degrees:
        return {"deg", same};
    case Quantity::GramsPerSecond:
        return {"g/s", same};
    case Quantity::Volts:
        return {"V", same};
    // The dashboard's scope reads the narrowband sensors in millivolts.
    case Quantity::O2SensorVolts:
        return {"mV", [](double volts) { return volts * 1000; }};
    case Quantity::O2SensorLambda:
        return {"Lambda", same};
    // Shown as the fuel's air/fuel ratio.
    case Quantity::Lambda: {
        const double stoichiometric = presentation.stoichiometric;
        // The ratio is captured by value; lambda 1.02 at 14.7 gives an air/fuel ratio of 14.994.
        return {"", [stoichiometric](double lambda) { return lambda * stoichiometric; }};
    }
    case Quantity::Seconds:
        return {"s", same};
    case Quantity::Count:
        return {"", same};
    }
    // Reached only by a value outside the enum's listed cases.
    return {"", same};
}

QByteArray withUnit(const QByteArray &name, const QByteArray &unit)
{
    return unit.isEmpty() ? name : name + ' ' + unit;
}

QByteArray keyOf(const char *mnemonic)
{
    return '%' + QByteArray(mnemonic) + '%';
}

} // namespace

// Converts, then rounds: 50 km/h with decimals 1 becomes 31.07 mph, shown as 31.1.
double ObdChannel::present(double standardValue) const
{
    return hosttext::roundedTo(convert(standardValue), decimals);
}

QList<ObdChannel> obdChannels(const QList<quint8> &pids, const ObdPresentation &presentation,
                              bool adapterVoltage)
{
    // Sorting by PID here gives the order that the stable sort keeps within each dashboard rank.
    QList<quint8> sorted = pids;
    std::sort(sorted.begin(), sorted.end());
    QList<ObdChannel> channels;
    bool narrowbandTaken = false;
    bool widebandTaken = false;
    for (const quint8 pid : sorted) {
        const obd::PidDefinition *definition = obd::pidDefinition(pid);
        // PIDs without a definition get no channel.
        if (!definition)
            continue;
        const Shown shown = shownAs(definition->quantity, presentation);
        const QByteArray place = definition->place;
        const QByteArray name =
            place.isEmpty() ? QByteArray(definition->name) : definition->name + (' ' + place);
        ObdChannel channel{pid, keyOf(definition->mnemonic), withUnit(name, shown.unit),
                           definition->decimals, shown.convert};
        // Road speed always gives a mph channel under the dashboard's speed key with one decimal.
        // With Us units that is its only channel; Metric adds the km/h channel under %KPH%.
        if (pid == 0x0D) {
            // The dashboard's speedometer reads miles per hour whatever the grid shows.
            const Shown mph = shownAs(Quantity::Speed, {Units::Us, presentation.stoichiometric});
            channels.append(
                {pid, dashboard::Speed.toByteArray(), withUnit(name, mph.unit), 1, mph.convert});
            if (presentation.units == Units::Us)
                continue;
            channel.key = "%KPH%";
        } else if (definition->quantity == Quantity::O2SensorVolts) {
            if (!narrowbandTaken)
                channel.key = dashboard::NarrowbandO2.toByteArray();
            narrowbandTaken = true;
        } else if (definition->quantity == Quantity::O2SensorLambda && !widebandTaken) {
            const Shown afr = shownAs(Quantity::Lambda, presentation);
            channel = {pid, dashboard::WidebandAfr.toByteArray(), "Wideband AFR " + place, 2,
                       afr.convert};
            widebandTaken = true;
        }
        channels.append(channel);
    }
    // The adapter's voltage channel, with PID 0, is added only when PID 42 is not among the PIDs
    // read.
    if (adapterVoltage && !sorted.contains(quint8(0x42)))
        channels.append({0, dashboard::Voltage.toByteArray(), "Ignition Voltage V", 1,
                         [](double volts) { return volts; }});
    std::stable_sort(
        channels.begin(), channels.end(), [](const ObdChannel &left, const ObdChannel &right) {
            return dashboard::dashboardRank(left.key) < dashboard::dashboardRank(right.key);
        });
    return channels;
}

} // namespace hostcli
