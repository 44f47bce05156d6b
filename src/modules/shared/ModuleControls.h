// Per-module control smoothing: each stored parameter value becomes a click-free per-sample
// control value, ramped linearly or geometrically (equal ratios per sample) over the engine's
// smoothing length, or passed through unsmoothed. Audio thread only; plain data, no allocation.
#pragma once

#include "dsp/LaneNamespace.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE {

// One smoothed parameter.
struct ParameterRamp {
    double current = 0.0;
    double step = 0.0;        // increment (linear) or factor (geometric)
    float target = 0.0f;
    float value = 0.0f;       // last output
    std::int32_t remaining = 0;
    std::uint8_t initialised = 0;

    // One sample towards p over n samples; returns the new output. A non-finite p counts as 0.
    // A geometric ramp whose ends are not both positive falls back to a linear step.
    float advance(float p, int n, bool geometric)
    {
        if (!std::isfinite(p))
            p = 0.0f;
        n = std::max(n, 1);
        if (initialised == 0) {
            target = p;
            value = p;
            current = p;
            remaining = 0;
            initialised = 1;
        } else if (p != target) {
            target = p;
            remaining = n;
            if (geometric && p > 0.0f && current > 0.0) {
                step = std::pow(double(p) / current, 1.0 / double(n));
                geometricStep = 1;
            } else {
                step = (double(p) - current) / double(n);
                geometricStep = 0;
            }
        }
        if (remaining > 0) {
            current = geometricStep != 0 ? current * step : current + step;
            if (--remaining == 0)
                current = target;
            value = float(current);
        }
        return value;
    }

    std::uint8_t geometricStep = 0; // how the running ramp steps
};

// Parameter reader: a callable taking a parameter index and returning its stored value
// (the engine's reader), or an indexable array of the stored values.
template <typename Reader>
inline float readParameter(Reader& reader, std::size_t index)
{
    if constexpr (std::is_invocable_v<Reader&, std::size_t>)
        return static_cast<float>(reader(index));
    else
        return static_cast<float>(reader[index]);
}

// A record of Count parameters 0..Count-1, each ramped; bit i of Geometric makes parameter i geometric
// and bit i of Unsmoothed passes parameter i through unramped (a non-finite value as 0).
// While no ramp runs and the stored values keep their bits, a sample changes nothing and is skipped.
template <std::size_t Count, std::uint32_t Geometric, std::uint32_t Unsmoothed = 0>
struct RampedControls {
    std::array<ParameterRamp, Count> ramps {};
    std::array<float, Count> values {};
    std::array<std::uint32_t, Count> settledBits {};
    std::uint8_t settled = 0;

    template <typename Reader>
    void advance(Reader&& reader, int rampSamples)
    {
        // Value by value, each read once: a whole-array copy of the stored values is written in
        // overlapping pieces that a wide load of it then waits for. No array is cleared first and no
        // value takes a branch.
        std::array<float, Count> stored;
        const std::uint32_t differing = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (((stored[I] = readParameter(reader, I)), std::bit_cast<std::uint32_t>(stored[I]) ^ settledBits[I]) | ...);
        }(std::make_index_sequence<Count> {});
        if (settled != 0 && differing == 0) [[likely]]
            return;
        advanceRamps(stored, rampSamples);
    }

private:
    [[gnu::noinline]] void advanceRamps(const std::array<float, Count>& stored, int rampSamples)
    {
        bool running = false;
        for (std::size_t i = 0; i < Count; ++i) {
            settledBits[i] = std::bit_cast<std::uint32_t>(stored[i]);
            if (((Unsmoothed >> i) & 1u) != 0) {
                values[i] = std::isfinite(stored[i]) ? stored[i] : 0.0f;
                continue;
            }
            values[i] = ramps[i].advance(stored[i], rampSamples, ((Geometric >> i) & 1u) != 0);
            running = running || ramps[i].remaining > 0;
        }
        settled = running ? 0 : 1;
    }
};

using ToneControls = RampedControls<6, 0x1>;      // TONE HORIZON: 0 pivot geometric
using DiodeControls = ToneControls;               // DIODE RIDGE VCF: 0 cutoff geometric
using SpectralControls = ToneControls;            // SPECTRAL DELTA: 0 cutoff geometric
using LadderControls = RampedControls<5, 0x1>;    // LADDER MORVA VCF: 0 cutoff geometric
using TwinControls = RampedControls<7, 0x1>;      // TWIN MORPH VCF: 0 cutoff geometric
using FormantControls = TwinControls;             // FORMANT CHAMBER: 0 root geometric
using SidebandControls = RampedControls<8, 0x20>; // SIDEBAND WEAVE: 5 damping geometric
using PrismControls = RampedControls<9, 0x0>;     // PRISM TABLE: all linear
using HarmonicControls = RampedControls<9, 0x0, 0x4>; // HARMONIC BASIN: 2 (partials) unsmoothed, the rest linear

// PHASE CANOPY: 0 rate and 2 centre geometric, 7 stages unsmoothed, the others linear;
// plus a crossfade of the six stage taps when the stage count changes.
struct PhaseCanopyControls {
    std::array<ParameterRamp, 8> ramps {};
    std::array<double, 6> stageWeights {};
    std::array<double, 6> stageSteps {};
    std::uint32_t stages = 0;
    std::int32_t stageFadeRemaining = 0;
    std::uint8_t stagesInitialised = 0;
    std::array<float, 9> values {};
    std::array<float, 6> stageMix {};
    std::uint8_t stageFading = 0;

    template <typename Reader>
    void advance(Reader&& reader, int rampSamples)
    {
        rampSamples = std::max(rampSamples, 1);
        std::size_t r = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const float p = readParameter(reader, i);
            values[i] = i == 7 ? (std::isfinite(p) ? p : 0.0f)
                               : ramps[r++].advance(p, rampSamples, i == 0 || i == 2);
        }
        updateStages(rampSamples);
    }

    void updateStages(int rampSamples)
    {
        const auto count = static_cast<std::uint32_t>(std::clamp(std::round(values[7]), 1.0f, 6.0f));
        if (stagesInitialised == 0) {
            stagesInitialised = 1;
            stages = count;
            stageWeights[count - 1] = 1.0;
        } else if (count != stages) {
            for (std::size_t k = 0; k < 6; ++k) {
                const double target = k + 1 == count ? 1.0 : 0.0;
                stageSteps[k] = (target - stageWeights[k]) / double(rampSamples);
            }
            stages = count;
            stageFadeRemaining = rampSamples;
        }
        if (stageFadeRemaining > 0) {
            for (std::size_t k = 0; k < 6; ++k)
                stageWeights[k] += stageSteps[k];
            if (--stageFadeRemaining == 0)
                for (std::size_t k = 0; k < 6; ++k)
                    stageWeights[k] = k + 1 == stages ? 1.0 : 0.0;
        }
        for (std::size_t k = 0; k < 6; ++k)
            stageMix[k] = static_cast<float>(std::clamp(stageWeights[k], 0.0, 1.0));
        stageFading = stageFadeRemaining > 0 ? 1 : 0;
    }
};

// IMPULSE TERRAIN: eleven ramped parameters (0 frequency, 4 ampTime, 7 toneTime geometric),
// the rest (2, 3, 9, 13, 15, 16, 17) unsmoothed, and the two contour curve exponents 2^(2 x curve).
struct ImpulseTerrainControls : RampedControls<18, 0x91, 0x3A20C> {
    float ampCurveExponent = 1.0f;
    float toneCurveExponent = 1.0f;

    template <typename Reader>
    void advance(Reader&& reader, int rampSamples)
    {
        const float ampCurveBefore = values[6];
        const float toneCurveBefore = values[8];
        RampedControls::advance(reader, rampSamples);
        if (values[6] != ampCurveBefore)
            ampCurveExponent = std::exp2(2.0f * values[6]);
        if (values[8] != toneCurveBefore)
            toneCurveExponent = std::exp2(2.0f * values[8]);
    }
};

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
