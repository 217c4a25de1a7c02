#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <span>
#include <vector>

namespace gaugecore {

// How an item's value reaches its instrument.
enum class Feed {
    LabelOnly, // the label alone
    Sample,    // a scope sample, rounded to 32 bits
    Rounded,   // an integer position, rounded to 32 bits
    Unrounded, // a floating-point position, the value as it is
    Rounded64, // a floating-point position, rounded to 64 bits first
};

// Whether the instrument of a feed takes integers; the others take floating-point numbers.
constexpr bool feedsIntegers(Feed feed)
{
    return feed == Feed::Sample || feed == Feed::Rounded;
}

// One row of the dispatch table: the PID key, what its value feeds and how, and the label that
// shows the value as text. Instruments and labels are named as on the dashboard; an empty name
// means none.
struct GaugeTarget
{
    QByteArrayView key;
    Feed feed;
    QByteArrayView instrument;
    QByteArrayView readout;
};

// Every key the dashboard shows, in the order items are checked against them.
std::span<const GaugeTarget> gaugeTargets();

// The dispatch table bound to a dashboard: for each name the rows give, what its instrument or
// label does with a value. A dashboard binds each of its instruments and labels once, when it is
// built; binding a name again replaces its input.
class InstrumentTable
{
public:
    using IntegerInput = std::function<void(qint32)>;
    using FloatInput = std::function<void(double)>;
    // Text in the host's 8-bit bytes.
    using TextInput = std::function<void(const QByteArray &)>;

    InstrumentTable();

    // Each throws std::logic_error when no row names the instrument or label, or when its rows
    // feed another kind of value.
    void bindInteger(QByteArrayView instrument, IntegerInput input);
    void bindFloat(QByteArrayView instrument, FloatInput input);
    void bindText(QByteArrayView readout, TextInput input);

    // The first instrument or label a row names that has no input yet; empty when all have one.
    QByteArrayView unbound() const;

    // Feeds the value to every row of the key, in table order: its instrument, then its label,
    // the value written back with the given decimal separator. Throws hosttext::RangeError when
    // the feed's rounding does not fit.
    void feed(QByteArrayView key, double value, char decimalSeparator) const;

private:
    struct Row
    {
        const GaugeTarget *target;
        IntegerInput integer;
        FloatInput floating;
        TextInput text;
    };

    enum class Kind { Integer, Float, Text };
    // The rows that name the instrument (Integer, Float) or label (Text).
    std::vector<Row *> rowsNaming(QByteArrayView name, Kind kind);

    std::vector<Row> rows_;
};

} // namespace gaugecore
