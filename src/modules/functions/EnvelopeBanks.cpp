// TRANSIENT QUARTET and CONTOUR BANK: linear segments at 1 / time per second, output shaped by
// the envelope curve.
#include "modules/functions/EnvelopeBanks.h"

#include "engine/RackEngine.h"
#include "modules/functions/ContourShaping.h"
#include "modules/utilities/SignalMath.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

namespace
{
enum Stage : std::uint8_t { idle = 0, attack = 1, decay = 2, sustain = 3, release = 4 };
} // namespace

void processTransientQuartet(ModuleContext& x) noexcept
{
    TransientQuartetState& state = x.slot.state<TransientQuartetState>();
    const float period = x.engine.samplePeriod();
    for (std::size_t k = 0; k < 4; ++k)
    {
        const std::size_t trigger = 3 * k;
        const std::size_t signal = trigger + 1;
        const std::size_t decayCv = trigger + 2;
        const std::size_t n = channelsOf(x.in, trigger, signal, decayCv);
        setChannels(x.out, 2 * k, 2, n);
        const float attackStep = period / std::clamp(x.parameter(4 * k), 0.001f, 2.0f);
        const float decayTime = x.parameter(4 * k + 1);
        const float shape = x.parameter(4 * k + 2);
        const float levelParam = x.parameter(4 * k + 3);
        const bool signalConnected = x.in[signal].connected == 1;
        const unsigned shift = static_cast<unsigned>(2 * k);
        TimeFactors decayFactors(x.in[decayCv], n, 1.0f, -8.0f, 8.0f);
        ChannelLevels shaped;
        for (std::size_t c = 0; c < n; ++c)
        {
            TransientChannel& ch = state.channels[c];
            float level = ch.level[k];
            std::uint32_t stage = (ch.stages >> shift) & 3u;
            if (risingEdge(x.input(trigger, c), ch.previousTrigger[k]))
                stage = attack;
            if (stage == attack)
            {
                level += attackStep;
                if (level >= 1.0f)
                {
                    level = 1.0f;
                    stage = decay;
                }
            }
            else if (stage == decay)
            {
                const float duration = std::clamp(decayTime * decayFactors[c], 0.0001f, 60.0f);
                level -= period / duration;
                if (level <= 0.0f)
                {
                    level = 0.0f;
                    stage = idle;
                }
            }
            level = std::isfinite(level) ? std::clamp(level, 0.0f, 1.0f) : 0.0f;
            ch.level[k] = level;
            ch.stages = (ch.stages & ~(3u << shift)) | (stage << shift);
            shaped[c] = level;
        }
        shapeLevels(shaped, n, shape);
        for (std::size_t c = 0; c < n; ++c)
        {
            const float env = std::clamp(10.0f * shaped[c] * levelParam, 0.0f, 10.0f);
            const float s = signalConnected ? x.input(signal, c) : 10.0f;
            x.out[2 * k].values[c] = env;
            x.out[2 * k + 1].values[c] = sanitiseVolts(env * s * 0.1f);
        }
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
        return static_cast<std::uint8_t>((slot.state<TransientQuartetState>().channels[0].stages >> (2 * envelope)) & 3u);
    if (slot.type == ModuleType::contourBank)
        return slot.state<ContourBankState>().envelopes[envelope][0].stage;
    return 0;
}

} // namespace kelto::morva
