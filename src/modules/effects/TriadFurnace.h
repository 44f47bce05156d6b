// TRIAD FURNACE: four-times oversampled three-band stereo saturator. Each side is upsampled by
// two half-band stages, split into low, mid and high bands, each band saturated in one of three
// styles, summed, DC-blocked and downsampled by two half-band stages (24 samples of latency, which
// the dry path matches). Volts in and out; the state lives in a power effect pool slot.
#pragma once

#include "modules/effects/EffectPoolFrame.h"

#include <array>
#include <cstdint>

namespace kelto::morva::detail
{

// One 33-tap half-band filter history of both sides, stored twice over so a step reads it without
// wrapping: samples[2 i + side] for positions i = 0..65.
struct HalfBandHistory
{
    std::array<double, 132> samples{};
    std::uint32_t index = 0; // next write, 0..32
};

// The running state of both sides, each pair left then right.
struct FurnaceSides
{
    HalfBandHistory up1{};
    HalfBandHistory up2{};
    HalfBandHistory down1{};
    HalfBandHistory down2{};
    std::array<std::array<double, 2>, 2> lowSplit{}; // cascaded one-poles
    std::array<std::array<double, 2>, 2> highSplit{};
    std::array<double, 2> dcInput{}; // previous band sum
    std::array<double, 2> dcOutput{};
    std::array<std::array<double, 2>, 24> dry{};
};

struct FurnaceBand
{
    double drive = 0.0;  // d
    double factor = 1.0; // k
    double biasTanh = 0.0;
    double normaliser = 1.0;
    double levelGain = 1.0;
};

struct FurnaceState
{
    FurnaceSides sides{};
    std::uint32_t dryIndex = 0;
    std::uint32_t style = 0;
    std::uint32_t previousStyle = 0;
    bool styleKnown = false;
    double styleCrossfade = 1.0;
    std::uint32_t coefficientCounter = 0;
    double lowSplitA = 0.0;
    double highSplitA = 0.0;
    double highSplitHz = 0.0; // as limited, for the reading
    double dcR = 0.0;
    double outputGain = 1.0;
    double attack = 0.0;
    double release = 0.0;
    double bias = 0.0;
    double sinBias = 0.0;
    std::array<FurnaceBand, 3> bands{};
    std::array<double, 3> envelope{};
};

struct FurnaceSlot
{
    EffectSlotHeader<16> header{};
    EffectPublication publication{};
    FurnaceState state{};
    std::array<float, 2> outputPeaks{}; // per block, cleared by beginBlock

    void clearState() noexcept
    {
        state = FurnaceState{};
        outputPeaks = {};
    }
};

// One sample: left out, right out, low, mid and high envelopes, then three zeros. `halfBand` is
// the pool's 33 coefficients. Fills the slot's flags and reading fields. Audio thread.
std::array<float, 8> runTriadFurnace(FurnaceSlot& slot, const std::array<float, 32>& parameters,
                                     const std::array<float, 8>& in, double sampleRate,
                                     const std::array<double, 33>& halfBand) noexcept;

} // namespace kelto::morva::detail
