// ARC WEAVER (two rise-fall / cycle / slew / follow functions with sum, logic, min and max) and
// DYNAMIC TRACE (envelope follower with a Schmitt gate). Volts in and out.
#pragma once

#include "dsp/KnobKeys.h"
#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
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

// A rise-fall function's rise and fall per sample under a mono or unscaled time CV, with the sample
// period and time CV octaves they were worked out for (unprimed again when a knob moves).
struct ArcUniformSteps
{
    KnobKeys<2> keys {};
    float rise = 0.0f;
    float fall = 0.0f;
};

// One ARC WEAVER function, channels 0..15 in groups of eight.
struct ArcFunction
{
    std::array<std::uint8_t, 16> lastMode {};
    std::size_t modeChannels = 0; // the channels known to have last run the knobs' mode (0 when a knob moved)
    std::array<ArcGroup, polyChannelCount / ArcGroup::channels> groups {};
    ArcUniformSteps uniformSteps {};

    // Channel c's value of one field (the first of a vector's channels where c starts one).
    float& at(ArcGroup::Field ArcGroup::*field, std::size_t c) noexcept
    {
        return (groups[c / ArcGroup::channels].*field)[c % ArcGroup::channels];
    }
};

// One ARC WEAVER function's knobs: rise and fall times, curve, level, time CV depth and the mode
// rounded from its knob.
struct ArcSettings
{
    float rise = 0.0f;
    float fall = 0.0f;
    float curve = 0.0f;
    float level = 0.0f;
    float timeCvDepth = 0.0f;
    int mode = 0;
    bool straight = true; // the curve leaves the levels (0..1 already) as they are
    float selfStart = -1.0f; // the stage a rise-fall starts from untriggered: idle (0) when cycling, none (-1) else
    float afterFall = 0.0f;  // and the stage after its fall: rising (1) when cycling, idle (0) else
};

// ARC WEAVER's settings from its knobs, kept while the knobs keep their bits.
struct ArcKnobs
{
    std::array<ArcSettings, 2> functions {}; // A, B
    float logic = 0.0f; // limited to -1..1
    float offset = 0.0f;
    float mixA = 0.0f;
    float mixB = 0.0f;
};

struct ArcWeaverState
{
    std::array<ArcFunction, 2> functions {}; // A, B
    KnobKeys<16> knobKeys {}; // every knob, in catalog order
    ArcKnobs knobs {};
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

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
