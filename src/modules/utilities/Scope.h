// SCOPE: a display module without outputs. While its panel is shown it captures one screen of X/1 and
// Y/2 (up to 16 channels each, in volts) into its frame: in free mode at once, otherwise from the
// first sample at which the trigger source (X/1's channel 0, or the trigger input's) rises above
// TRIGGER. A screen spans TIME x the sample rate samples at scopePointCount evenly spread points; a
// finished frame waits for the block end to publish it, then the scope arms again. Unshown, a sample
// costs one test.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "engine/ScopeFrame.h"
#include "modules/ModuleContext.h"

#include <cstdint>
#include <limits>

namespace kelto::morva
{

enum class ScopeTriggerMode : std::uint8_t
{
    free = 0,
    input = 1,    // X/1's channel 0
    external = 2, // the trigger input's channel 0
};

enum class ScopePhase : std::uint8_t
{
    armed,     // waiting for the trigger
    capturing, // filling the frame
    finished,  // the frame waits for the block end
};

} // namespace kelto::morva

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

struct ScopeState
{
    ScopeFrame frame {};
    ScopePhase phase = ScopePhase::armed;
    std::uint8_t shown = 0;
    std::uint32_t sample = 0;     // samples captured into the frame so far
    std::uint32_t nextSample = 0; // the sample the next point takes
    std::uint32_t point = 0;      // the next point
    // The trigger source's last value; +inf until one is seen, so that no crossing is found at the start.
    float previousTrigger = std::numeric_limits<float>::infinity();
};
MORVA_MODULE_STATE(ScopeState);

void processScope(ModuleContext& context) noexcept;

// Block start: whether the editor shows the scope this block. Unshown, it drops what it captured and
// stays armed.
void beginScopeBlock(ScopeState& state, bool shown) noexcept;

// Block end: the finished frame, if any, goes to the publication and the scope arms again.
void publishScopeFrame(ScopeState& state, std::uint32_t moduleId, ScopePublication& publication) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
