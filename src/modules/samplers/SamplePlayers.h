// Sample players: CLIP CELL (a voltage-addressed window of sample slot 0 per polyphony channel),
// SLICE HARBOR (eight equal slices of sample slot 0 with trims, per-slice direction and edge fades)
// and HIT CONSTELLATION (a mono one-shot bank, one cell per sample slot 0..7). They read decoded
// frames only through the slot's SamplePlaybackViews, by linear interpolation at a 64-bit position
// in frames; audio out in volts, end pulses of 1 ms at 10 V.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>
#include <limits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

struct SamplePlayhead
{
    double position = 0.0; // in frames of the sample
    float previousTrigger = 0.0f;
    std::uint32_t endCounter = 0;
    std::uint8_t playing = 0;
};

// The region [start, end) in frames a channel played last, kept with the bits of the inputs it came
// from (two limited CVs and a slice number) for the sample length `frames` (0: none worked out yet).
struct RegionKey
{
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::int32_t slice = 0;
    bool operator==(const RegionKey&) const = default;
};
struct RegionCache
{
    std::array<RegionKey, 16> keys {};
    std::array<std::uint64_t, 16> start {};
    std::array<std::uint64_t, 16> end {};
    std::array<std::uint8_t, 16> known {};
    std::uint64_t frames = 0;
};

// 2^octaves (pitch plus tune) of each channel, kept with the octaves it came from; a channel's octaves
// that are not a number need no power, so they start as one.
struct PowerCache
{
    std::array<float, 16> octaves = [] {
        std::array<float, 16> none {};
        none.fill(std::numeric_limits<float>::quiet_NaN());
        return none;
    }();
    std::array<float, 16> power {};
};

struct ClipCellState
{
    std::array<SamplePlayhead, 16> channels {}; // their previousTrigger unused: the lanes read the one below
    std::array<float, 16> previousTrigger {};
    RegionCache regions {};
    PowerCache powers {};
};
MORVA_MODULE_STATE(ClipCellState);

struct SliceHarborState
{
    std::array<SamplePlayhead, 16> channels {}; // their previousTrigger unused: the lanes read the one below
    std::array<float, 16> previousTrigger {};
    std::array<std::int32_t, 16> latchedSlice { -1, -1, -1, -1, -1, -1, -1, -1,
                                                -1, -1, -1, -1, -1, -1, -1, -1 }; // -1 = none
    RegionCache regions {};
    PowerCache powers {};
};
MORVA_MODULE_STATE(SliceHarborState);

struct HitConstellationState
{
    std::array<SamplePlayhead, 8> cells {};
    std::int32_t lastTriggeredCell = -1;
};
MORVA_MODULE_STATE(HitConstellationState);

void processClipCell(ModuleContext& x) noexcept;
void processSliceHarbor(ModuleContext& x) noexcept;
void processHitConstellation(ModuleContext& x) noexcept;

// A new view in sample slot `sampleSlot`: the playback reading it stops (audio thread).
void clipCellSampleChanged(ClipCellState& state, std::uint8_t sampleSlot) noexcept;
void sliceHarborSampleChanged(SliceHarborState& state, std::uint8_t sampleSlot) noexcept;
void hitConstellationSampleChanged(HitConstellationState& state, std::uint8_t sampleSlot) noexcept;

// A view is playable with frames present, at least two of them, a positive rate and 1 or 2 channels.
inline bool playableSample(const SamplePlaybackView& view) noexcept
{
    return view.channel0 != nullptr && view.frames >= 2 && view.sampleRate > 0.0
        && (view.channels == 1 || view.channels == 2);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
