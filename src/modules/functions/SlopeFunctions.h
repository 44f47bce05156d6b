// ARC WEAVER (two rise-fall / cycle / slew / follow functions with sum, logic, min and max) and
// DYNAMIC TRACE (envelope follower with a Schmitt gate). Volts in and out.
#pragma once

#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"
#include "modules/filters/FilterLanes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto::morva
{

// Eight channels of one ARC WEAVER function (one vector of eight lanes or two of four): what a sample
// reads of a group of channels lies together.
struct ArcGroup
{
    static constexpr std::size_t channels = 8;
    using Field = std::array<float, channels>;

    Field value {};           // 0..1 rise-fall, -1..1 slew and follow
    Field previousTrigger {};
    Field endCounter {};      // samples of end gate left
    Field stage {};           // 0 idle, 1 rising, 2 falling
};

// A rise-fall function's rise and fall per sample under a mono or unscaled time CV, with the rise and
// fall knobs, sample period and time CV octaves they were worked out for.
struct ArcUniformSteps
{
    filters::KnobKeys<4> keys {};
    float rise = 0.0f;
    float fall = 0.0f;
};

// One ARC WEAVER function, channels 0..15 in groups of eight.
struct ArcFunction
{
    std::array<std::uint8_t, 16> lastMode {};
    std::array<ArcGroup, polyChannelCount / ArcGroup::channels> groups {};
    ArcUniformSteps uniformSteps {};

    // Channel c's value of one field (the first of a vector's channels where c starts one).
    float& at(ArcGroup::Field ArcGroup::*field, std::size_t c) noexcept
    {
        return (groups[c / ArcGroup::channels].*field)[c % ArcGroup::channels];
    }
};

struct ArcWeaverState
{
    std::array<ArcFunction, 2> functions {}; // A, B
    // Each function's mode knob (as set) and the mode rounded from it.
    std::array<float, 2> modeKnobs {};
    std::array<std::uint8_t, 2> modes {};
};
MORVA_MODULE_STATE(ArcWeaverState);

// DYNAMIC TRACE: the follower steps and the sample period and attack and release knobs (as set,
// before their limits) they were worked out for (all zero, the cleared slot, is the start: no sample
// period is 0, so the first sample works them out), and each channel's level (0..10 V) and gate
// (1 open, 0 closed).
struct DynamicTraceState
{
    float period = 0.0f;
    float attack = 0.0f;
    float release = 0.0f;
    float attackStep = 0.0f;
    float releaseStep = 0.0f;
    std::array<float, 16> level {};
    std::array<float, 16> open {};
};
MORVA_MODULE_STATE(DynamicTraceState);

// One sample of one module (audio thread; no allocation, no lock), called by RackEngine::processModule.
void processArcWeaver(ModuleContext& context) noexcept;
void processDynamicTrace(ModuleContext& context) noexcept;

} // namespace kelto::morva
