/*
 * The dispatch table of the dashboard's keys, and the inputs a dashboard binds to its rows.
 * Targets lists each key with its feed and the instrument and label it names. InstrumentTable
 * gives each target a row. The bind methods find rows by name through rowsNaming and store a
 * callback in them. unbound reports the first name still without one. feed converts a key's value
 * as its row's feed says and calls that row's callbacks. Every name must be bound before feed
 * runs, because feed calls the instrument input without checking it, and calling an empty
 * std::function throws std::bad_function_call.
 */
#include "gaugetarget.h"

#include "conversions.h"
#include "dashboardkeys.h"

#include <stdexcept>
#include <string>

namespace gaugecore {

namespace {

// Two rows name the same instrument and label, so one bind of that name fills both rows.
// Label-only rows have no instrument, and rounded rows have no label. feed visits matching rows in
// this order.
constexpr GaugeTarget Targets[] = {
    {dashboard::NarrowbandO2, Feed::Sample, "o2sensor", "nbl"},
    {dashboard::WidebandAfr, Feed::Sample, "WBAFR", "wbl"},
    {dashboard::PlxWidebandAfr, Feed::Sample, "WBAFR", "wbl"},
    {dashboard::Gear, Feed::LabelOnly, {}, "GearL"},
    {dashboard::LongTermTrim, Feed::LabelOnly, {}, "ltft"},
    {dashboard::Spark, Feed::Rounded, "Spark", {}},
    {dashboard::Voltage, Feed::Rounded, "volts", {}},
    {dashboard::Speed, Feed::Unrounded, "mph", {}},
    {dashboard::KnockRetard, Feed::Rounded, "KR", {}},
    {dashboard::Throttle, Feed::Rounded, "TPS", {}},
    {dashboard::EngineSpeed, Feed::Rounded64, "RPM", {}},
    {dashboard::AirFlow, Feed::Rounded64, "maf", {}},
};

// Builds the string from the view's data and size, so the view needs no terminating null. The
// result is only used in logic_error messages.
std::string quoted(QByteArrayView name)
{
    return '"' + std::string(name.data(), std::size_t(name.size())) + '"';
}

} // namespace

std::span<const GaugeTarget> gaugeTargets()
{
    return Targets;
}

// Each row points into the static Targets array, so the pointer lives as long as the program.
// rows_ is never resized after this, so the Row pointers that rowsNaming returns stay valid.
InstrumentTable::InstrumentTable()
{
    rows_.reserve(gaugeTargets().size());
    for (const GaugeTarget &target : gaugeTargets())
        rows_.push_back({&target, {}, {}, {}});
}

// Text matches a row's readout. Integer and Float match its instrument and skip label-only rows. A
// matching row fed the other kind throws: binding the first wideband instrument as Float fails,
// because Sample feeds integers. A name that no row has throws too, so a misspelt name fails when
// it is bound.
std::vector<InstrumentTable::Row *> InstrumentTable::rowsNaming(QByteArrayView name, Kind kind)
{
    std::vector<Row *> named;
    for (Row &row : rows_) {
        const GaugeTarget &target = *row.target;
        if (kind == Kind::Text ? target.readout != name
                               : target.feed == Feed::LabelOnly || target.instrument != name)
            continue;
        if (kind != Kind::Text && feedsIntegers(target.feed) != (kind == Kind::Integer))
            throw std::logic_error(quoted(name) + " is fed another kind of value");
        named.push_back(&row);
    }
    if (named.empty())
        throw std::logic_error("no key feeds " + quoted(name));
    return named;
}

void InstrumentTable::bindInteger(QByteArrayView instrument, IntegerInput input)
{
    for (Row *row : rowsNaming(instrument, Kind::Integer))
        row->integer = input;
}

void InstrumentTable::bindFloat(QByteArrayView instrument, FloatInput input)
{
    for (Row *row : rowsNaming(instrument, Kind::Float))
        row->floating = input;
}

void InstrumentTable::bindText(QByteArrayView readout, TextInput input)
{
    for (Row *row : rowsNaming(readout, Kind::Text))
        row->text = input;
}

// Looks at rows in table order. Either an integer or a floating input counts as bound. A label
// only needs a text input when its readout is non-empty. The returned view points into the static
// table.
QByteArrayView InstrumentTable::unbound() const
{
    for (const Row &row : rows_) {
        const GaugeTarget &target = *row.target;
        if (target.feed != Feed::LabelOnly && !(row.integer || row.floating))
            return target.instrument;
        if (!target.readout.isEmpty() && !row.text)
            return target.readout;
    }
    return {};
}

// Rounds for each row's feed. Sample and Rounded go to 32-bit integers. Rounded64 is rounded to a
// 64-bit integer and handed back as a double. If a rounding throws, that row's label and any later
// rows are not fed.
void InstrumentTable::feed(QByteArrayView key, double value, char decimalSeparator) const
{
    for (const Row &row : rows_) {
        const GaugeTarget &target = *row.target;
        if (key != target.key)
            continue;
        switch (target.feed) {
        case Feed::LabelOnly:
            break;
        case Feed::Sample:
        case Feed::Rounded:
            row.integer(hosttext::RoundToInt32(value));
            break;
        case Feed::Unrounded:
            row.floating(value);
            break;
        case Feed::Rounded64:
            row.floating(double(hosttext::RoundToInt64(value)));
            break;
        }
        // The label gets the value as it came, not rounded: 14.7 shown by an integer instrument as
        // 15 still reads as 14.7 in its label.
        if (row.text)
            row.text(hosttext::FloatToStr(value, decimalSeparator));
    }
}

} // namespace gaugecore
