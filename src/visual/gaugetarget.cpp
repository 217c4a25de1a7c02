/*
 * Holds the fixed dispatch table that maps each PID key to an instrument, a feed mode and an
 * optional number label; gaugeTargets exposes it read-only.
 */
#include "gaugetarget.h"

namespace visual {

namespace {

// Two wideband keys share the WBAFR scope and the wbl label, so either source drives the same
// display.
constexpr GaugeTarget Targets[] = {
    {"%HO1%", Feed::Sample, Gauge::o2sensor, Readout::nbl},
    {"%LC1AFR%", Feed::Sample, Gauge::WBAFR, Readout::wbl},
    {"%PLXAFR%", Feed::Sample, Gauge::WBAFR, Readout::wbl},
    {"%CGS%", Feed::LabelOnly, Gauge::None, Readout::GearL},
    {"%LTF%", Feed::LabelOnly, Gauge::None, Readout::ltft},
    {"%SPK%", Feed::Rounded, Gauge::Spark, Readout::None},
    {"%IGV%", Feed::Rounded, Gauge::volts, Readout::None},
    {"%MPH%", Feed::Unrounded, Gauge::mph, Readout::None},
    {"%KRS%", Feed::Rounded, Gauge::KR, Readout::None},
    {"%TPS%", Feed::Rounded, Gauge::TPS, Readout::None},
    {"%RPM%", Feed::Rounded64, Gauge::RPM, Readout::None},
    {"%MAF%", Feed::Rounded64, Gauge::maf, Readout::None},
};

} // namespace

std::span<const GaugeTarget> gaugeTargets()
{
    return Targets;
}

} // namespace visual
