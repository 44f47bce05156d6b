/*
 * Turns voltages into a drawable frame, one sample at a time, through the phase held in
 * ScopeState. A block begins with beginScopeBlock, runs processScope on its samples and ends with
 * publishScopeFrame. startFrame fixes the frame's length and channel counts, then capture fills
 * it, possibly over many blocks. While a frame is finished, processScope only follows the trigger
 * source, so the frame stays unchanged until published.
 */
#include "modules/utilities/Scope.h"

#include "engine/RackEngine.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{

enum ScopeParameter : std::size_t
{
    timeParameter = 0,
    triggerParameter = 5,
    triggerModeParameter = 6,
};
enum ScopeInput : std::size_t
{
    xInput = 0,
    yInput = 1,
    triggerInput = 2,
};

constexpr float shortestScreen = 0.001f; // seconds
constexpr float longestScreen = 10.0f;

float finiteOr(float value, float otherwise) noexcept
{
    return std::isfinite(value) ? value : otherwise;
}

ScopeTriggerMode triggerModeOf(float value) noexcept
{
    // A NaN would pass through clamp, so it is replaced first.
    const float v = std::clamp(finiteOr(value, 1.0f), 0.0f, 2.0f);
    return static_cast<ScopeTriggerMode>(static_cast<std::uint8_t>(std::lround(v)));
}

std::uint8_t capturedChannels(const PolySignal& signal) noexcept
{
    return signal.connected == 0 ? 0 : channelsForCount[signal.channelCount];
}

void startFrame(ScopeState& s, const ModuleContext& x) noexcept
{
    const float seconds = std::clamp(finiteOr(x.parameter(timeParameter), 0.01f), shortestScreen, longestScreen);
    const double span = std::round(static_cast<double>(seconds) * x.engine.sampleRate());
    // At least one sample: 0.001 s at 48000 Hz gives 48.
    s.frame.span = static_cast<std::uint32_t>(std::max(span, 1.0));
    // The counts hold for the whole frame, even if cables change during it; an unconnected input
    // records nothing.
    s.frame.channels = { capturedChannels(x.in[xInput]), capturedChannels(x.in[yInput]) };
    s.sample = 0;
    s.nextSample = 0;
    s.point = 0;
    s.phase = ScopePhase::capturing;
}

// The points that fall on this sample (several when a screen spans fewer samples than points).
void capture(ScopeState& s, const ModuleContext& x) noexcept
{
    while (s.point < scopePointCount && s.nextSample == s.sample)
    {
        for (std::size_t input = 0; input < scopeInputCount; ++input)
            for (std::size_t c = 0; c < s.frame.channels[input]; ++c)
                s.frame.traces[input][c][s.point] = finiteOr(x.in[input].values[c], 0.0f);
        ++s.point;
        // Rounds down, so the last point falls before sample span. With a span of half the point
        // count, points 0 and 1 both take sample 0. The product needs 64 bits.
        s.nextSample = static_cast<std::uint32_t>(std::uint64_t { s.point } * s.frame.span / scopePointCount);
    }
    ++s.sample;
    if (s.point == scopePointCount)
        s.phase = ScopePhase::finished;
}

} // namespace

void processScope(ModuleContext& x) noexcept
{
    ScopeState& s = x.slot.state<ScopeState>();
    if (s.shown == 0)
        return;
    const float level = finiteOr(x.parameter(triggerParameter), 0.0f);
    const ScopeTriggerMode mode = triggerModeOf(x.parameter(triggerModeParameter));
    const float source = x.in[mode == ScopeTriggerMode::external ? triggerInput : xInput].values[0];
    // A NaN source fails both this comparison and the next sample's.
    const bool crossed = s.previousTrigger <= level && source > level;
    s.previousTrigger = source;
    if (s.phase == ScopePhase::armed && (mode == ScopeTriggerMode::free || crossed))
        startFrame(s, x);
    // Not an else: the triggering sample itself becomes point 0.
    if (s.phase == ScopePhase::capturing)
        capture(s, x);
}

void beginScopeBlock(ScopeState& state, bool shown) noexcept
{
    if (!shown)
    {
        // This also discards a finished frame not yet published.
        state.phase = ScopePhase::armed;
        state.previousTrigger = std::numeric_limits<float>::infinity();
    }
    state.shown = shown ? 1 : 0;
}

void publishScopeFrame(ScopeState& state, std::uint32_t moduleId, ScopePublication& publication) noexcept
{
    if (state.phase != ScopePhase::finished)
        return;
    state.frame.moduleId = moduleId;
    ++state.frame.number;
    publication.publish(state.frame);
    state.phase = ScopePhase::armed;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
