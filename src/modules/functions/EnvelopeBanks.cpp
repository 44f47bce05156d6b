// TRANSIENT QUARTET and CONTOUR BANK: linear segments at 1 / time per second, output shaped by
// the envelope curve.
#include "modules/functions/EnvelopeBanks.h"

#include "engine/RackEngine.h"
#include "modules/functions/ContourShaping.h"
#include "modules/oscillators/OscillatorLanes.h"
#include "modules/utilities/SignalMath.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

namespace
{
enum Stage : std::uint8_t { idle = 0, attack = 1, decay = 2, sustain = 3, release = 4 };
} // namespace

namespace
{
struct TransientSettings
{
    float attackStep;
    float decayTime;
    float period;
};

// One sample of one contour's stages and level from channel c; returns the new levels.
template <typename V>
V transientLevels(const ModuleContext& x, TransientContour& contour, const TransientSettings& k, std::size_t trigger,
                  std::size_t n, std::size_t c, fast::LaneTag<V> tag) noexcept
{
    using L = fast::Lanes<V>;
    const V input = fast::loadChannels(x.in[trigger], c, tag);
    const V previousTrigger = fast::load(&contour.previousTrigger[c], tag);
    const V previousStage = fast::load(&contour.stage[c], tag);
    const V previousLevel = fast::load(&contour.level[c], tag);
    const V stage = L::select((input >= V(1.0f)) & (previousTrigger < V(1.0f)), V(attack), previousStage);
    const auto attacking = stage == V(attack);
    const auto decaying = stage == V(decay);
    const V risen = previousLevel + V(k.attackStep);
    const auto full = attacking & (risen >= V(1.0f));
    V level = L::select(attacking, L::select(full, V(1.0f), risen), previousLevel);
    V next = L::select(full, V(decay), stage);
    if (fast::anyLane(decaying))
    {
        const V factor = fast::exp2Channel(fast::clampLanes(fast::loadChannels(x.in[trigger + 2], c, tag), -8.0f, 8.0f));
        const V fallen = previousLevel - V(k.period) / fast::clampLanes(V(k.decayTime) * factor, 0.0001f, 60.0f);
        const auto empty = decaying & (fallen <= V(0.0f));
        level = L::select(decaying, L::select(empty, V(0.0f), fallen), level);
        next = L::select(empty, V(idle), next);
    }
    level = osc::limitLanes(osc::finiteLanes(level), 0.0f, 1.0f);
    fast::store(fast::withinChannels(input, previousTrigger, c, n), &contour.previousTrigger[c]);
    fast::store(fast::withinChannels(next, previousStage, c, n), &contour.stage[c]);
    fast::store(fast::withinChannels(level, previousLevel, c, n), &contour.level[c]);
    return level;
}
} // namespace

void processTransientQuartet(ModuleContext& x) noexcept
{
    TransientQuartetState& state = x.slot.state<TransientQuartetState>();
    const float period = x.engine.samplePeriod();
    for (std::size_t k = 0; k < 4; ++k)
    {
        const std::size_t trigger = 3 * k;
        const std::size_t signal = trigger + 1;
        const std::size_t n = channelsOf(x.in, trigger, signal, trigger + 2);
        setChannels(x.out, 2 * k, 2, n);
        const TransientSettings settings { period / std::clamp(x.parameter(4 * k), 0.001f, 2.0f), x.parameter(4 * k + 1),
                                           period };
        const float shape = x.parameter(4 * k + 2);
        const float levelParam = x.parameter(4 * k + 3);
        const bool signalConnected = x.in[signal].connected == 1;
        ChannelLevels shaped;
        fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
            fast::store(transientLevels(x, state.contours[k], settings, trigger, n, c, tag), &shaped[c]);
        });
        shapeLevels(shaped, n, shape);
        fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
            using V = typename decltype(tag)::type;
            const V env = fast::clampLanes(V(10.0f) * fast::load(&shaped[c], tag) * V(levelParam), 0.0f, 10.0f);
            const V s = signalConnected ? fast::loadChannels(x.in[signal], c, tag) : V(10.0f);
            fast::store(env, &x.out[2 * k].values[c]);
            fast::store(osc::safeLanes(env * s * V(0.1f), 20.0f), &x.out[2 * k + 1].values[c]);
        });
        clearLanesPast(x.out, 2 * k, 2, n);
    }
}

void processContourBank(ModuleContext& x) noexcept
{
    ContourBankState& state = x.slot.state<ContourBankState>();
    const float period = x.engine.samplePeriod();
    for (std::size_t k = 0; k < 4; ++k)
    {
        const std::size_t gateIn = 2 * k;
        const std::size_t retriggerIn = 2 * k + 1;
        const std::size_t n = channelsOf(x.in, gateIn, retriggerIn);
        setChannels(x.out, 2 * k, 2, n);
        const std::size_t p = 5 * k;
        const float sustainLevel = std::clamp(x.parameter(p + 2), 0.0f, 1.0f);
        const float attackStep = period / std::clamp(x.parameter(p), 0.001f, 10.0f);
        const float decayStep = period * (1.0f - sustainLevel) / std::clamp(x.parameter(p + 1), 0.001f, 10.0f);
        const float releaseStep = period / std::clamp(x.parameter(p + 3), 0.001f, 20.0f);
        const float curve = x.parameter(p + 4);
        ChannelLevels shaped;
        for (std::size_t c = 0; c < n; ++c)
        {
            ContourBankEnvelope& e = state.envelopes[k][c];
            const float g = x.input(gateIn, c);
            const float r = x.input(retriggerIn, c);
            const bool gateFalls = g < 1.0f && e.previousGate >= 1.0f;
            const bool gateRises = risingEdge(g, e.previousGate);
            const bool retriggerRises = risingEdge(r, e.previousRetrigger);
            if (gateRises || retriggerRises)
                e.stage = attack;
            else if (gateFalls && e.stage != idle)
                e.stage = release;

            float level = e.level;
            switch (e.stage)
            {
                case attack:
                    level += attackStep;
                    if (level >= 1.0f)
                    {
                        level = 1.0f;
                        e.stage = decay;
                    }
                    break;
                case decay:
                    level -= decayStep;
                    if (level <= sustainLevel)
                    {
                        level = sustainLevel;
                        e.stage = g >= 1.0f ? sustain : release;
                    }
                    break;
                case sustain:
                    level = sustainLevel;
                    if (g < 1.0f)
                        e.stage = release;
                    break;
                case release:
                    level -= releaseStep;
                    if (level <= 0.0f)
                    {
                        level = 0.0f;
                        e.stage = idle;
                    }
                    break;
                default: break;
            }
            level = std::isfinite(level) ? std::clamp(level, 0.0f, 1.0f) : 0.0f;
            e.level = level;
            shaped[c] = level;
        }
        shapeLevels(shaped, n, curve);
        for (std::size_t c = 0; c < n; ++c)
        {
            x.out[2 * k].values[c] = 10.0f * shaped[c];
            x.out[2 * k + 1].values[c] = 10.0f * (1.0f - shaped[c]);
        }
    }
    x.engine.setDisplayValue(x.slotIndex, static_cast<float>(state.envelopes[0][0].stage));
}

std::uint8_t envelopeBankStage(const ModuleSlot& slot, std::size_t envelope) noexcept
{
    if (envelope >= 4 || slot.active != 1)
        return 0;
    if (slot.type == ModuleType::transientQuartet)
        return static_cast<std::uint8_t>(slot.state<TransientQuartetState>().contours[envelope].stage[0]);
    if (slot.type == ModuleType::contourBank)
        return slot.state<ContourBankState>().envelopes[envelope][0].stage;
    return 0;
}

} // namespace kelto::morva
