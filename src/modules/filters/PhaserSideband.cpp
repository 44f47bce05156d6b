/*
 * Runs two stereo effects one sample at a time: a phaser sweeping six all-pass stages per side,
 * and a frequency shifter whose voices run together in a bank. Each first advances its smoothed
 * controls, then settles the channel count, works out its coefficients or voices, and computes the
 * channels in lane groups. The phaser takes one sweep from channel 0's CVs for all channels, while
 * the shifter gives each channel its own shift, spread, regeneration and reset. Both keep their
 * memory in the slot's state and leave channel 0's or the shared values in the slot's reading.
 */
#include "modules/filters/PhaserSideband.h"

#include "dsp/FastMath.h"
#include "dsp/LaneHalves.h"
#include "dsp/LaneShuffles.h"
#include "dsp/OscillatorLanes.h"
#include "dsp/SignalMath.h"
#include "dsp/SimdLanes.h"
#include "engine/ModuleReadings.h"
#include "engine/RackEngine.h"
#include "modules/filters/FilterMath.h"
#include "modules/shared/ChannelLoads.h"
#include "modules/shared/PhaseCanopySweep.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{
namespace
{
using fast::FloatLanes;

enum CanopyInput : std::size_t { canopyLeft, canopyRight, canopyRateCv, canopyDepthCv, canopyFeedbackCv, canopyReset };
// The outputs have to stay consecutive, since the channel count is set and the spare lanes are
// cleared from canopyLeftOut over a count of 3.
enum CanopyOutput : std::size_t { canopyLeftOut, canopyRightOut, canopyWet };
enum SidebandInput : std::size_t { bandLeft, bandRight, bandShiftCv, bandSpreadCv, bandRegenCv, bandReset };
enum SidebandOutput : std::size_t { bandLeftPlus, bandRightPlus, bandLeftMinus, bandRightMinus };

// One side of channel c (or the lane group from c) through the six all-pass stages; returns the wet
// sum, which is also kept as the feedback memory. States are left as they are for channels from n.
template <typename V>
V allPassChain(V x, float coefficient, float feedbackAmount, const std::array<float, 6>& weights,
               std::array<std::array<float, 16>, 6>& z, std::array<float, 16>& memory, std::size_t c,
               std::size_t n) noexcept
{
    const fast::LaneTag<V> tag {};
    // The wet sum of the previous sample, kept whole because lanes from n must be written back
    // unchanged.
    const V oldMemory = fast::load(&memory[c], tag);
    V u = x + oldMemory * V(feedbackAmount);
    V acc(0.0f);
    // All six stages run whatever their weights, so a stage whose weight rises from 0 already
    // holds a current state.
    for (std::size_t k = 0; k < 6; ++k)
    {
        const V stored = fast::load(&z[k][c], tag);
        // First-order all-pass with one stored value: with coefficient 0.5, stored 0 and u = 1, y
        // is -0.5 and 0.75 is stored; a following u of 0 then gives y = 0.75.
        const V y = stored - V(coefficient) * u;
        // The new state needs this stage's input, so it is stored before u becomes the next
        // stage's input. The limit keeps a bad sample from staying in the loop.
        fast::store(fast::withinChannels(fast::clampFiniteLanes(u + V(coefficient) * y, 20.0f), stored, c, n), &z[k][c]);
        u = y;
        acc = acc + V(weights[k]) * y;
    }
    const V wet = fast::clampFiniteLanes(acc, 20.0f);
    fast::store(fast::withinChannels(wet, oldMemory, c, n), &memory[c]);
    return wet;
}

// Limits a shift to +-limit; a value that is not finite becomes 0.
inline float limitShift(float shift, float limit, bool& limited) noexcept
{
    // Tested first because a NaN fails both comparisons below and would pass through, and an
    // infinity would end at the limit instead of 0. The flag is only ever raised, so one flag can
    // gather both sides of a channel.
    if (!std::isfinite(shift))
    {
        limited = true;
        return 0.0f;
    }
    if (shift > limit || shift < -limit)
    {
        limited = true;
        return std::clamp(shift, -limit, limit);
    }
    return shift;
}

// Channel c's or the lane group from c's left and right lanes (2 c + side) of a bank's row, as floats
// limited to 10 V, into the two outputs.
using SidebandRow = SidebandFrame<polyChannelCount>::Row;
[[gnu::always_inline]] inline void storeSides(const SidebandRow& row, std::size_t c, fast::LaneTag<float>,
                                              PolySignal& left, PolySignal& right) noexcept
{
    left.values[c] = fast::clampFiniteLanes(static_cast<float>(row[2 * c]), 10.0f);
    right.values[c] = fast::clampFiniteLanes(static_cast<float>(row[2 * c + 1]), 10.0f);
}
// The even lanes of low then of high, and the odd ones: left and right sides apart, in channel order.
struct SideLanes
{
    FloatLanes even;
    FloatLanes odd;
};
SideLanes evenAndOdd(const FloatLanes& low, const FloatLanes& high) noexcept
{
    // With four lanes, low holds L0 R0 L1 R1 and high L2 R2 L3 R3, giving L0 L1 L2 L3 and R0 R1 R2
    // R3.
    return { fast::everyOtherLane<false>(low, high), fast::everyOtherLane<true>(low, high) };
}

void storeSides(const SidebandRow& row, std::size_t c, fast::LaneTag<FloatLanes>, PolySignal& left,
                PolySignal& right) noexcept
{
    using fast::DoubleLanes;
    // A group of float lanes needs twice as many doubles, left and right interleaved, hence four
    // double vectors. With four float lanes and c = 4 these are row[8] to row[15].
    const double* p = &row[2 * c];
    const FloatLanes low = fast::floatsOf(DoubleLanes::load_unaligned(p),
                                          DoubleLanes::load_unaligned(p + DoubleLanes::size));
    const FloatLanes high = fast::floatsOf(DoubleLanes::load_unaligned(p + 2 * DoubleLanes::size),
                                           DoubleLanes::load_unaligned(p + 3 * DoubleLanes::size));
    const auto [even, odd] = evenAndOdd(low, high);
    fast::store(fast::clampFiniteLanes(even, 10.0f), &left.values[c]);
    fast::store(fast::clampFiniteLanes(odd, 10.0f), &right.values[c]);
}

// One channel's values: channel 0's go to the reading.
struct BandChannel
{
    // Knobs and CV together in Hz, before the spread and the limits.
    float shift = 0.0f;
    float spread = 0.0f;
    float leftShift = 0.0f;
    float rightShift = 0.0f;
    float regeneration = 0.0f;
    float inLeft = 0.0f;
    float inRight = 0.0f;
    float reset = 0.0f;
    // Raised when either side's shift was cut or was not finite.
    bool limited = false;
};

} // namespace

void processPhaseCanopy(ModuleContext& x) noexcept
{
    PhaseCanopyState& s = x.slot.state<PhaseCanopyState>();
    s.controls.advance(x.slot.parameters, x.engine.rampLength());
    const auto& p = s.controls.values;

    const std::size_t n = channelsOf(x.in, canopyLeft, canopyRight, canopyRateCv, canopyDepthCv, canopyFeedbackCv,
                                     canopyReset);
    setChannels(x.out, canopyLeftOut, 3, n);

    const float reset = x.in[canopyReset].values[0];
    // Channel 0's reset clears every channel, as the sweep is shared. It comes before the phase
    // advances, so the sample of the reset already stands one step past phase 0.
    if (risingEdge(reset, s.previousReset))
    {
        s.feedback = {};
        s.allPass = {};
        s.phase = 0.0;
    }

    const double sampleRate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();
    // Each 2.5 V doubles the rate: a knob at 0.5 Hz with 5 V gives 2 Hz.
    float rate = p[0] * fast::exp2(0.4f * x.input(canopyRateCv, 0));
    // Written as comparisons so that a NaN falls to 0.005; std::clamp would pass it on, and it
    // would then stay in the accumulated phase.
    rate = rate > 80.0f ? 80.0f : (rate >= 0.005f ? rate : 0.005f);
    // Added up in double: at 0.005 Hz and 48 kHz a step is about 1e-7 of a cycle, close to the
    // spacing of floats just below 1.
    const double advanced = s.phase + static_cast<double>(rate) * static_cast<double>(period);
    s.phase = advanced - std::floor(advanced);
    x.engine.setDisplayValue(x.slotIndex, rate);

    const float depth = std::clamp(p[1] + 0.1f * x.input(canopyDepthCv, 0), 0.0f, 1.0f);
    const float feedbackAmount = std::clamp(p[4] + 0.1f * x.input(canopyFeedbackCv, 0), -0.95f, 0.95f);
    const float mix = std::clamp(p[5], 0.0f, 1.0f);
    const float stereo = std::clamp(p[6], 0.0f, 1.0f);
    // This count goes to the reading only; the audio follows the stage weights in stageMix.
    const auto stages = static_cast<std::uint8_t>(roundClamped(p[7], 1, 6));
    const float level = std::clamp(p[8], 0.0f, 1.0f);
    const float centre = std::clamp(p[2], 80.0f, 4000.0f);
    const float span = std::clamp(p[3], 0.0f, 4.0f);

    const float maxHz = static_cast<float>(0.42 * sampleRate);
    const auto frequencies = phaseCanopyFrequencies(s.phase, centre, span, depth, stereo, maxHz);
    float coefficient[2];
    for (std::size_t side = 0; side < 2; ++side)
    {
        // Each stage turns the phase by a quarter cycle at this frequency. At a quarter of the
        // sample rate g is 1 and the coefficient 0, a plain one-sample delay; lower frequencies
        // bring the coefficient towards 1.
        const float g = fast::tanPi(frequencies[side] * period);
        coefficient[side] = (1.0f - g) / (1.0f + g);
    }
    const bool rightConnected = x.in[canopyRight].connected != 0;

    PhaseCanopyReading& r = x.slot.reading<PhaseCanopyReading>();
    r.rate = rate;
    r.lfoPhase = static_cast<float>(s.phase);
    r.centre = centre;
    r.depth = depth;
    r.span = span;
    r.feedback = feedbackAmount;
    r.mix = mix;
    r.stereo = stereo;
    r.level = level;
    r.sampleRate = static_cast<float>(sampleRate);
    r.leftFrequency = frequencies[0];
    r.rightFrequency = frequencies[1];
    r.leftCoefficient = coefficient[0];
    r.rightCoefficient = coefficient[1];
    r.channels = static_cast<std::uint8_t>(n);
    r.stages = stages;
    r.rightUnpatched = !rightConnected;
    // Reports the level, not the edge, so it stays set while the input is held.
    r.resetHigh = reset >= 1.0f;
    r.crossfading = s.controls.stageFading != 0;
    r.valid = true;

    const auto& weights = s.controls.stageMix;
    const PolySignal& left = x.in[canopyLeft];
    // An unpatched right side hears the left input, but still runs through its own coefficient,
    // states and feedback memory.
    const PolySignal& right = rightConnected ? x.in[canopyRight] : left;
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        const V xl = fast::loadChannels(left, c, tag);
        const V xr = fast::loadChannels(right, c, tag);
        const V wetL = allPassChain(xl, coefficient[0], feedbackAmount, weights, s.allPass[0], s.feedback[0], c, n);
        const V wetR = allPassChain(xr, coefficient[1], feedbackAmount, weights, s.allPass[1], s.feedback[1], c, n);
        fast::store(fast::clampFiniteLanes(V(level) * fast::exactLerp(xl, wetL, V(mix)), 10.0f), &x.out[canopyLeftOut].values[c]);
        fast::store(fast::clampFiniteLanes(V(level) * fast::exactLerp(xr, wetR, V(mix)), 10.0f), &x.out[canopyRightOut].values[c]);
        // The knob for mix has no part here: wet sides of 4 V and 2 V at level 0.5 give 1.5 V.
        fast::store(fast::clampFiniteLanes(V(level) * V(0.5f) * (wetL + wetR), 10.0f), &x.out[canopyWet].values[c]);
    });
    // The last lane group may have written values past channel n - 1.
    clearLanesPast(x.out, canopyLeftOut, 3, n);
}

void processSidebandWeave(ModuleContext& x) noexcept
{
    SidebandWeaveState& s = x.slot.state<SidebandWeaveState>();
    s.controls.advance(x.slot.parameters, x.engine.rampLength());
    const auto& p = s.controls.values;

    const std::size_t n = channelsOf(x.in, bandLeft, bandRight, bandShiftCv, bandSpreadCv, bandRegenCv, bandReset);
    setChannels(x.out, bandLeftPlus, 4, n);

    const double sampleRate = x.engine.sampleRate();
    float damping = p[5];
    // The negated test also catches a NaN, which then becomes 20 Hz and is reported as limited,
    // since it differs from the knob value.
    if (!(damping >= 20.0f))
        damping = 20.0f;
    else
        damping = std::min(damping, static_cast<float>(0.9 * sampleRate));
    const bool dampingLimited = damping != p[5];
    // The exponential is costly, so it is redone only when the damping or the rate changes. The
    // time step is half a sample period; at the cap of 0.9 of the rate the coefficient is about
    // 0.94.
    if (!s.dampingKeys.keep({ damping, static_cast<float>(sampleRate) }))
        s.dampingCoefficient = 1.0 - std::exp(-2.0 * std::numbers::pi * static_cast<double>(damping) * (0.5 / sampleRate));
    const float shiftLimit = static_cast<float>(0.45 * sampleRate);
    const bool rightConnected = x.in[bandRight].connected != 0;

    // Each channel's shifts, regeneration and input into its voice's lanes.
    const auto channel = [&](std::size_t c) {
        BandChannel b;
        // With knobs adding to 105 Hz, 2 V at a depth of 50 and a spread of 55, the shift is 205,
        // the left side 150 and the right side 260.
        b.shift = p[0] + p[1] + x.input(bandShiftCv, c) * p[3];
        b.spread = std::clamp(p[2] + 25.0f * x.input(bandSpreadCv, c), -750.0f, 750.0f);
        b.leftShift = limitShift(b.shift - b.spread, shiftLimit, b.limited);
        b.rightShift = limitShift(b.shift + b.spread, shiftLimit, b.limited);
        // 10 V covers the whole way from 0 to the limit.
        b.regeneration = std::clamp(p[4] + 0.085f * x.input(bandRegenCv, c), -0.85f, 0.85f);
        b.inLeft = x.input(bandLeft, c);
        b.inRight = rightConnected ? x.input(bandRight, c) : b.inLeft;
        b.reset = x.input(bandReset, c);
        // Unlike the phaser, each channel's reset reaches its own voice only.
        resetSidebandVoice(s.bank, c, b.reset);
        setSidebandVoice(s.frame, c, { b.inLeft, b.inRight }, { b.leftShift, b.rightShift, b.regeneration });
        return b;
    };
    // Channel 0 runs apart from the loop because its values are kept for the reading.
    const BandChannel first = channel(0);
    for (std::size_t c = 1; c < n; ++c)
        channel(c);
    // The bank works on all voices at once, so every channel's frame entries and resets must be in
    // place before it runs.
    runSidebandBank(s.bank, s.frame, n, sidebandShared({ 0.0, 0.0, 0.0, s.dampingCoefficient, p[6], p[7] }),
                    x.engine.sidebandRate(), x.engine.harmonicSine());
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        storeSides(s.frame.plus, c, tag, x.out[bandLeftPlus], x.out[bandRightPlus]);
        storeSides(s.frame.minus, c, tag, x.out[bandLeftMinus], x.out[bandRightMinus]);
    });
    if (n > 1 && n % fast::laneCount != 0) // only a part-filled lane group writes past the channels
        clearLanesPast(x.out, bandLeftPlus, 4, n);

    SidebandReading& r = x.slot.reading<SidebandReading>();
    r.leftShift = first.leftShift;
    r.rightShift = first.rightShift;
    r.spread = first.spread;
    r.shiftCvDepth = p[3];
    r.regeneration = first.regeneration;
    r.damping = damping;
    r.mix = p[6];
    r.level = p[7];
    r.sampleRate = static_cast<float>(sampleRate);
    r.leftInput = first.inLeft;
    r.rightInput = first.inRight;
    // Read back from the outputs, so these are the limited values and must follow the stores
    // above.
    r.upperLeft = x.out[bandLeftPlus].values[0];
    r.upperRight = x.out[bandRightPlus].values[0];
    r.lowerLeft = x.out[bandLeftMinus].values[0];
    r.lowerRight = x.out[bandRightMinus].values[0];
    // Lanes 0 and 1 are channel 0's left and right sides, taken after the bank has moved on.
    r.leftPhase = s.bank.phase[0];
    r.rightPhase = s.bank.phase[1];
    r.channels = static_cast<std::uint8_t>(n);
    r.rightUnpatched = !rightConnected;
    r.resetHigh = first.reset >= 1.0f;
    r.limited = first.limited || dampingLimited;
    r.valid = true;
    const float signals[6] { first.inLeft, first.inRight, r.upperLeft, r.upperRight, r.lowerLeft, r.lowerRight };
    // Held maxima that nothing here lowers; a NaN signal leaves the peak as it was, because
    // std::max keeps its first argument when the comparison fails.
    for (std::size_t k = 0; k < 6; ++k)
        r.peaks[k] = std::max(r.peaks[k], std::fabs(signals[k]));
    // Shows the centre shift, before spread and limits, so it can lie beyond what either side
    // uses.
    x.engine.setDisplayValue(x.slotIndex, first.shift);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
