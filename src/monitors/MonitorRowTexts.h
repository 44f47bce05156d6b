// The views and text rows of the HARMONIC BASIN, PRISM TABLE, PHASE CANOPY and SIDEBAND WEAVE
// monitors, apart from their drawing: the BASE view each works out from the panel's knob values
// (catalog order, no CV) and the texts each draws from what it shows. Message thread only.
#pragma once

#include "engine/ModuleReadings.h"
#include "modules/shared/PrismWaveLookup.h"

#include <juce_core/juce_core.h>

#include <array>
#include <span>

namespace kelto::morva
{

// Non-finite floats of a reading become 0.
void sanitiseReading(HarmonicReading& r) noexcept;
void sanitiseReading(PhaseCanopyReading& r) noexcept;
void sanitiseReading(SidebandReading& r) noexcept;

// ---- HARMONIC BASIN ----
// The cached reading with frequency, settings, sample rate (48 kHz when not above 0), partial counts
// and normalised weights taken from the knobs; channels and flags stay the cached ones.
HarmonicReading harmonicKnobView(HarmonicReading cached, std::span<const float> parameters, double sampleRate);
// Rows at offsets 4, 20, 35 and 50.
std::array<juce::String, 4> harmonicRows(const HarmonicReading& shown, bool live);

// ---- PRISM TABLE ----
struct PrismView
{
    float frequency = 0, x = 0, y = 0, warp = 0, edge = 0, fmDepth = 0, level = 0, subLevel = 0;
    double mip = 0.0; // 0..6
};
PrismView prismLiveView(const PrismReading& r);
PrismView prismKnobView(std::span<const float> parameters, double sampleRate);
PrismShape prismShapeOf(const PrismView& view);
struct PrismTexts
{
    juce::String status, terrain, mip, controls;
};
PrismTexts prismTexts(const PrismView& view, const PrismReading& reading, bool live);

// ---- PHASE CANOPY ----
// Knob values at LFO phase 0, right input normalled, no reset, no fade.
PhaseCanopyReading phaseCanopyKnobView(std::span<const float> parameters, double sampleRate);
// "720.0" below 1 kHz, "2.09k" from there on.
juce::String phaseCanopyFrequencyText(float frequency);
// Rows at offsets 4, 20, 37, 52, 67 and 158.
std::array<juce::String, 6> phaseCanopyRows(const PhaseCanopyReading& shown, bool live);

// ---- SIDEBAND WEAVE ----
// The cached reading with shifts, spread, CV depth, regeneration, damping, mix, level and sample
// rate taken from the knobs (shifts not limited, damping at most 0.9 x the rate).
SidebandReading sidebandKnobView(SidebandReading cached, std::span<const float> parameters, double sampleRate);
struct SidebandTexts
{
    std::array<juce::String, 4> rows;    // offsets 4, 20, 38, 54
    std::array<juce::String, 4> outputs; // PLUS L, PLUS R, MINUS L, MINUS R
    juce::String phase;
    std::array<juce::String, 3> inputs; // L IN, R IN, stereo mode
};
SidebandTexts sidebandTexts(const SidebandReading& shown, bool live);

} // namespace kelto::morva
