// INTERVAL LEDGER: the transposed pitch, glided, and three intervals above it, with a change gate
// when the target moves. A single channel as a plain float, several a lane group at a time.
#include "modules/utilities/UtilityModules.h"

#include "dsp/OscillatorLanes.h"
#include "dsp/SameBits.h"
#include "dsp/SignalMath.h"
#include "dsp/SimdLanes.h"
#include "engine/RackEngine.h"
#include "modules/mixers/ChannelOutputs.h"
#include "modules/shared/ChannelLoads.h"

#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
enum LedgerIn { ledgerPitch = 0, ledgerTransposeCv = 1, ledgerSpreadCv = 2 };
enum LedgerOut { ledgerRoot = 0, ledgerIntervalA = 1, ledgerChange = 4 };
enum LedgerParameter { ledgerTranspose = 0, ledgerFine = 1, ledgerIntervalAParam = 2, ledgerSpread = 5, ledgerGlide = 6 };

constexpr float outputLimit = 20.0f; // volts either way
constexpr float changeVolts = 10.0f;
constexpr float leastMove = 0.000833333f; // volts: a target moving less is the same note

// The knobs as one sample reads them.
struct LedgerSetup
{
    float shift; // semitones
    float spread;
    std::array<float, 3> intervals; // semitones
    float glideStep;                // 1: no glide
    float pulse;                    // change gate samples
};

// The glide's step toward the target, worked out again only when the glide or the sample period changes.
float glideStep(IntervalLedgerState& s, float glide, float period) noexcept
{
    if (!sameBits(glide, s.glide) || !sameBits(period, s.samplePeriod)) [[unlikely]]
    {
        s.glide = glide;
        s.samplePeriod = period;
        s.glideStep = glide > 0.000001f ? 1.0f - std::exp(-period / glide) : 1.0f;
    }
    return s.glideStep;
}

// The transpose and fine knobs together, in semitones.
float ledgerShift(const ModuleContext& x) noexcept
{
    return x.parameter(ledgerTranspose) + 0.01f * x.parameter(ledgerFine);
}

LedgerSetup ledgerSetup(const ModuleContext& x, IntervalLedgerState& s) noexcept
{
    LedgerSetup u;
    u.shift = ledgerShift(x);
    u.spread = x.parameter(ledgerSpread);
    for (std::size_t k = 0; k < 3; ++k)
        u.intervals[k] = x.parameter(ledgerIntervalAParam + k);
    u.glideStep = glideStep(s, std::clamp(x.parameter(ledgerGlide), 0.0f, 2.0f), x.engine.samplePeriod());
    u.pulse = static_cast<float>(x.engine.derivedConstants().pulse1ms);
    return u;
}

// One channel (a plain float) or a lane group from c of a count n; channels from n keep their state.
template <typename V>
void ledgerChannels(const ModuleContext& x, IntervalLedgerState& s, const LedgerSetup& u, std::size_t c, std::size_t n,
                    fast::LaneTag<V> tag) noexcept
{
    using L = fast::Lanes<V>;
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    const V target = fast::clampFiniteLanes(fast::loadInput(in, ledgerPitch, c, tag)
                                + fast::divideLanes(V(u.shift) + V(12.0f) * fast::loadInput(in, ledgerTransposeCv, c, tag), V(12.0f)),
                            outputLimit);
    const V lastTarget = fast::load(&s.lastTarget[c], tag);
    const V pulse = L::select(xsimd::abs(target - lastTarget) >= V(leastMove), V(u.pulse), fast::load(&s.pulse[c], tag));
    fast::store(fast::withinChannels(target, lastTarget, c, n), &s.lastTarget[c]);

    const V smoothed = fast::load(&s.smoothed[c], tag);
    const V glided = u.glideStep < 1.0f ? smoothed + (target - smoothed) * V(u.glideStep) : target;
    const V root = fast::clampFiniteLanes(glided, outputLimit);
    fast::store(fast::withinChannels(root, smoothed, c, n), &s.smoothed[c]);

    const V spread = fast::loadInput(in, ledgerSpreadCv, c, tag) * V(u.spread);
    const auto interval = [&](std::size_t k, const V& offset) {
        storeWithinCount(fast::clampFiniteLanes(root + fast::divideLanes(V(u.intervals[k]) + offset, V(12.0f)), outputLimit), &out[ledgerIntervalA + k].values[c], c,
                         n);
    };
    storeWithinCount(root, &out[ledgerRoot].values[c], c, n);
    interval(0, fast::divideLanes(spread, V(3.0f)));
    interval(1, fast::divideLanes(V(2.0f) * spread, V(3.0f)));
    interval(2, spread);
    const auto running = pulse != V(0.0f);
    storeWithinCount(L::keep(running, V(changeVolts)), &out[ledgerChange].values[c], c, n);
    fast::store(fast::withinChannels(pulse - L::keep(running, V(1.0f)), fast::load(&s.pulse[c], tag), c, n), &s.pulse[c]);
}

// The lane groups out of line, reading the knobs themselves, so that a single channel's path holds
// only its own values; flattened, as the played racks seldom reach it.
[[gnu::noinline, gnu::flatten]] void ledgerGroups(const ModuleContext& x, IntervalLedgerState& s, std::size_t n) noexcept
{
    const LedgerSetup u = ledgerSetup(x, s);
    for (std::size_t c = 0; c < n; c += fast::laneCount)
        ledgerChannels(x, s, u, c, n, fast::LaneTag<fast::FloatLanes> {});
}
} // namespace

// Flattened as the lane groups are.
[[gnu::flatten]] void processIntervalLedger(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, ledgerPitch, ledgerTransposeCv, ledgerSpreadCv);
    setChannels(x.out, ledgerRoot, ledgerChange + 1, n);
    auto& s = x.slot.state<IntervalLedgerState>();
    if (n == 1)
        ledgerChannels(x, s, ledgerSetup(x, s), 0, 1, fast::LaneTag<float> {});
    else
        ledgerGroups(x, s, n);
    x.engine.setDisplayValue(x.slotIndex, ledgerShift(x) + 12.0f * x.input(ledgerTransposeCv, 0));
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
