// TRANSIENT QUARTET and CONTOUR BANK: linear segments at 1 / time per second, output shaped by
// the envelope curve.
#include "modules/functions/EnvelopeBanks.h"

#include "dsp/OscillatorLanes.h"
#include "dsp/SignalMath.h"
#include "engine/RackEngine.h"
#include "modules/functions/ContourShaping.h"
#include "modules/shared/ChannelLoads.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
enum Stage : std::uint8_t { idle = 0, attack = 1, decay = 2, sustain = 3, release = 4 };

struct TransientSettings
{
    float attackTime;
    float decayTime;
    float period;
    float step = 0.0f;
    bool stepReady = false;

    // The attack's step per sample, worked out at the first question (only where a contour moves).
    float attackStep() noexcept
    {
        if (!stepReady)
        {
            step = period / std::clamp(attackTime, 0.001f, 2.0f);
            stepReady = true;
        }
        return step;
    }
};

// Whether levels sit where every curve leaves them as they are (+0 or 1, as the one-channel curve
// gives them; in lanes -0 stays too).
bool atEnds(float level) noexcept
{
    return std::bit_cast<std::uint32_t>(level) == 0u || level == 1.0f;
}
bool atEnds(const fast::FloatLanes& level) noexcept
{
    return xsimd::all((level == fast::FloatLanes(0.0f)) | (level == fast::FloatLanes(1.0f)));
}

// A contour's ports: its trigger, signal and decay CV inputs, its output and VCA output.
struct ContourPorts
{
    const PolySignal* in;
    PolySignal* out;
};

// One sample of one contour's stages and level from channel c; returns the new levels. `ends` stays
// true while every level returned rests at 0 or 1.
template <typename V>
V transientLevels(ContourPorts ports, TransientContour& contour, TransientSettings& k, std::size_t n, std::size_t c, bool& ends,
                  fast::LaneTag<V> tag) noexcept
{
    using L = fast::Lanes<V>;
    const V input = fast::loadChannels(ports.in[0], c, tag);
    float* const levels = contour.at(&TransientGroup::level, c);
    float* const triggers = contour.at(&TransientGroup::previousTrigger, c);
    float* const stages = contour.at(&TransientGroup::stage, c);
    const V previousTrigger = fast::load(triggers, tag);
    const V previousStage = fast::load(stages, tag);
    const V previousLevel = fast::load(levels, tag);
    const V stage = L::select((input >= V(1.0f)) & (previousTrigger < V(1.0f)), V(attack), previousStage);
    const auto attacking = stage == V(attack);
    const auto decaying = stage == V(decay);
    if (!fast::anyLane(attacking | decaying)) // all idle and unstruck: stages and levels hold
    {
        fast::store(fast::withinChannels(input, previousTrigger, c, n), triggers);
        ends = ends && atEnds(previousLevel);
        return previousLevel;
    }
    ends = false;
    const V risen = previousLevel + V(k.attackStep());
    const auto full = attacking & (risen >= V(1.0f));
    V level = L::select(attacking, L::select(full, V(1.0f), risen), previousLevel);
    V next = L::select(full, V(decay), stage);
    if (fast::anyLane(decaying))
    {
        const V factor = fast::exp2Channel(fast::clampLanes(fast::loadChannels(ports.in[2], c, tag), -8.0f, 8.0f));
        const V fallen = previousLevel - fast::divideLanes(V(k.period), fast::clampLanes(V(k.decayTime) * factor, 0.0001f, 60.0f));
        const auto empty = decaying & (fallen <= V(0.0f));
        level = L::select(decaying, L::select(empty, V(0.0f), fallen), level);
        next = L::select(empty, V(idle), next);
    }
    level = fast::clampLanes(osc::finiteLanes(level), 0.0f, 1.0f);
    fast::store(fast::withinChannels(input, previousTrigger, c, n), triggers);
    fast::store(fast::withinChannels(next, previousStage, c, n), stages);
    fast::store(fast::withinChannels(level, previousLevel, c, n), levels);
    return level;
}

// Whether every channel of a contour is idle at level +0 (as a sample that finds no trigger leaves it).
[[gnu::noinline]] bool atRest(const TransientContour& contour) noexcept
{
    using Q = fast::QuadLanes;
    using Words = xsimd::batch<std::uint32_t, Q::arch_type>;
    Words any(0u);
    const auto bits = [](const TransientGroup::Field& field, std::size_t i) { return xsimd::bitwise_cast<Words>(Q::load_unaligned(field.data() + i)); };
    for (const TransientGroup& g : contour.groups)
        for (std::size_t i = 0; i < TransientGroup::channels; i += Q::size)
            any = any | bits(g.level, i) | bits(g.stage, i);
    return xsimd::all(any == Words(0u));
}

// A contour's output and VCA output of channel c (or of the lane group from c) for its levels in volts.
template <typename V>
[[gnu::always_inline]] inline void storeContourVolts(ContourPorts ports, std::size_t n, std::size_t c, fast::LaneTag<V> tag, V env) noexcept
{
    const PolySignal& signal = ports.in[1];
    const V s = signal.connected == 1 ? fast::loadChannels(signal, c, tag) : V(10.0f);
    fast::store(fast::withinChannels(env, V(0.0f), c, n), &ports.out[0].values[c]);
    fast::store(fast::withinChannels(fast::clampFiniteLanes(env * s * V(0.1f), 20.0f), V(0.0f), c, n), &ports.out[1].values[c]);
}

// The same for the output of a level of 0 (+0 under any level knob, as limiting gives it): the VCA
// gives the product's zero, and +0 where it is not a number, as limiting it does.
template <typename V>
[[gnu::always_inline]] inline void storeRestingVolts(ContourPorts ports, std::size_t n, std::size_t c, fast::LaneTag<V> tag) noexcept
{
    const PolySignal& signal = ports.in[1];
    const V env(0.0f);
    const V vca = signal.connected == 1 ? env * fast::loadChannels(signal, c, tag) : env;
    fast::store(env, &ports.out[0].values[c]);
    fast::store(fast::withinChannels(fast::Lanes<V>::keep(vca == vca, vca), V(0.0f), c, n), &ports.out[1].values[c]);
}

// For a resting contour: whether its channels below n stay at rest this sample (no trigger rises), in
// which case their triggers are taken in and the outputs of a level of 0 written (a struck contour's
// sample then writes every output again).
[[gnu::always_inline]] inline bool staysAtRest(ContourPorts ports, TransientContour& contour, std::size_t n) noexcept
{
    bool struck = false;
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        const V input = fast::loadChannels(ports.in[0], c, tag);
        float* const triggers = contour.at(&TransientGroup::previousTrigger, c);
        const V previous = fast::load(triggers, tag);
        if (fast::anyLane((input >= V(1.0f)) & (previous < V(1.0f))))
        {
            struck = true; // left for the strike
            return;
        }
        fast::store(fast::withinChannels(input, previous, c, n), triggers);
        storeRestingVolts(ports, n, c, tag);
    });
    return !struck;
}

// One sample of contour k that moves (or was struck at rest): its levels, curve and outputs; returns
// whether it has come to rest.
[[gnu::noinline]] bool moveContour(const ModuleContext& x, ContourPorts ports, TransientContour& contour, std::size_t k, std::size_t n) noexcept
{
    TransientSettings settings { x.parameter(4 * k), x.parameter(4 * k + 1), x.engine.samplePeriod() };
    const float levelParam = x.parameter(4 * k + 3);
    ChannelLevels shaped;
    bool ends = true;
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        fast::store(transientLevels(ports, contour, settings, n, c, ends, tag), &shaped[c]);
    });
    if (!ends)
        shapeLevels(shaped, n, x.parameter(4 * k + 2));
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        storeContourVolts(ports, n, c, tag, fast::clampLanes(V(10.0f) * fast::load(&shaped[c], tag) * V(levelParam), 0.0f, 10.0f));
    });
    return ends && atRest(contour);
}
} // namespace

void processTransientQuartet(ModuleContext& x) noexcept
{
    TransientQuartetState& state = x.slot.state<TransientQuartetState>();
    ContourPorts ports { x.in.data(), x.out.data() };
    for (std::size_t k = 0; k < 4; ++k, ports.in += 3, ports.out += 2)
    {
        const std::size_t n = channelsOf(ports.in, 0, 1, 2);
        ports.out[0].channelCount = ports.out[1].channelCount = static_cast<std::uint8_t>(n);
        std::uint8_t& resting = state.resting[k];
        if (resting == 1 && staysAtRest(ports, state.contours[k], n))
            continue;
        resting = moveContour(x, ports, state.contours[k], k, n) ? 1 : 0;
    }
}

namespace
{
struct ContourSteps
{
    float attack;
    float decay;
    float release;
    float sustain;
};

// One sample of one envelope's stages and level from channel c; returns the new levels.
template <typename V>
V contourLevels(const ModuleContext& x, ContourBankEnvelope& e, const ContourSteps& k, std::size_t gateIn,
                std::size_t n, std::size_t c, fast::LaneTag<V> tag) noexcept
{
    using L = fast::Lanes<V>;
    const V g = fast::loadChannels(x.in[gateIn], c, tag);
    const V r = fast::loadChannels(x.in[gateIn + 1], c, tag);
    const V previousGate = fast::load(&e.previousGate[c], tag);
    const V previousRetrigger = fast::load(&e.previousRetrigger[c], tag);
    const V previousStage = fast::load(&e.stage[c], tag);
    const V previousLevel = fast::load(&e.level[c], tag);
    const auto gateHigh = g >= V(1.0f);
    const auto gateLow = g < V(1.0f);
    const auto started = (gateHigh & (previousGate < V(1.0f))) | ((r >= V(1.0f)) & (previousRetrigger < V(1.0f)));
    const auto released = gateLow & (previousGate >= V(1.0f)) & (previousStage != V(idle));
    const V stage = L::select(started, V(attack), L::select(released, V(release), previousStage));

    const V risen = previousLevel + V(k.attack);
    const auto top = risen >= V(1.0f);
    const V decayed = previousLevel - V(k.decay);
    const auto reached = decayed <= V(k.sustain);
    const V fallen = previousLevel - V(k.release);
    const auto empty = fallen <= V(0.0f);

    V level = previousLevel;
    V next = stage;
    const auto inAttack = stage == V(attack);
    level = L::select(inAttack, L::select(top, V(1.0f), risen), level);
    next = L::select(inAttack & top, V(decay), next);
    const auto inDecay = stage == V(decay);
    level = L::select(inDecay, L::select(reached, V(k.sustain), decayed), level);
    next = L::select(inDecay & reached, L::select(gateHigh, V(sustain), V(release)), next);
    const auto inSustain = stage == V(sustain);
    level = L::select(inSustain, V(k.sustain), level);
    next = L::select(inSustain & gateLow, V(release), next);
    const auto inRelease = stage == V(release);
    level = L::select(inRelease, L::select(empty, V(0.0f), fallen), level);
    next = L::select(inRelease & empty, V(idle), next);
    level = fast::clampLanes(osc::finiteLanes(level), 0.0f, 1.0f);

    fast::store(fast::withinChannels(g, previousGate, c, n), &e.previousGate[c]);
    fast::store(fast::withinChannels(r, previousRetrigger, c, n), &e.previousRetrigger[c]);
    fast::store(fast::withinChannels(next, previousStage, c, n), &e.stage[c]);
    fast::store(fast::withinChannels(level, previousLevel, c, n), &e.level[c]);
    return level;
}
} // namespace

void processContourBank(ModuleContext& x) noexcept
{
    ContourBankState& state = x.slot.state<ContourBankState>();
    const float period = x.engine.samplePeriod();
    for (std::size_t k = 0; k < 4; ++k)
    {
        const std::size_t gateIn = 2 * k;
        const std::size_t n = channelsOf(x.in, gateIn, gateIn + 1);
        setChannels(x.out, 2 * k, 2, n);
        const std::size_t p = 5 * k;
        const float sustainLevel = std::clamp(x.parameter(p + 2), 0.0f, 1.0f);
        const ContourSteps steps { period / std::clamp(x.parameter(p), 0.001f, 10.0f),
                                   period * (1.0f - sustainLevel) / std::clamp(x.parameter(p + 1), 0.001f, 10.0f),
                                   period / std::clamp(x.parameter(p + 3), 0.001f, 20.0f), sustainLevel };
        ChannelLevels shaped;
        fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
            fast::store(contourLevels(x, state.envelopes[k], steps, gateIn, n, c, tag), &shaped[c]);
        });
        shapeLevels(shaped, n, x.parameter(p + 4));
        fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
            using V = typename decltype(tag)::type;
            const V y = fast::load(&shaped[c], tag);
            fast::store(fast::withinChannels(V(10.0f) * y, V(0.0f), c, n), &x.out[2 * k].values[c]);
            fast::store(fast::withinChannels(V(10.0f) * (V(1.0f) - y), V(0.0f), c, n), &x.out[2 * k + 1].values[c]);
        });
    }
    x.engine.setDisplayValue(x.slotIndex, state.envelopes[0].stage[0]);
}

std::uint8_t envelopeBankStage(const ModuleSlot& slot, std::size_t envelope) noexcept
{
    if (envelope >= 4 || slot.active != 1)
        return 0;
    if (slot.type == ModuleType::transientQuartet)
        return static_cast<std::uint8_t>(slot.state<TransientQuartetState>().contours[envelope].groups[0].stage[0]);
    if (slot.type == ModuleType::contourBank)
        return static_cast<std::uint8_t>(slot.state<ContourBankState>().envelopes[envelope].stage[0]);
    return 0;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
