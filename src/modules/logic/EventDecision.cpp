// EVENT MORVA and DECISION MESH. A draw is u = (low 24 bits of the next xorshift32 word) / 2^24.
#include "modules/logic/EventDecision.h"

#include "dsp/ChannelLanes.h"
#include "dsp/GateBits.h"
#include "dsp/SignalMath.h"
#include "engine/RackEngine.h"
#include "modules/shared/TriggerLanes.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
inline float draw(std::uint32_t& state) noexcept
{
    return static_cast<float>(nextRandom(state) & 0xFFFFFFu) / 16777216.0f;
}

// round(rate x seconds x factor) limited to 1..2^32 - 1 samples.
inline std::uint32_t timeSamples(double rate, float seconds, double factor) noexcept
{
    const double samples = std::round(rate * static_cast<double>(seconds) * factor);
    if (!(samples >= 1.0))
        return 1;
    return samples >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(samples);
}

// Section s's channels 0..n-1 that run a sequence or an end pulse or see a trigger edge: resets,
// chance, stages, gates and end pulses (out of line: most samples have none).
[[gnu::noinline]] void playEventSection(ModuleContext& x, EventMorvaSection& section, std::size_t s, std::size_t n,
                      std::uint32_t edges) noexcept
{
    const std::size_t triggerPort = 3 * s;
    const std::size_t resetPort = triggerPort + 1;
    const std::size_t timePort = triggerPort + 2;
    const std::size_t p = 5 * s;
    PolySignal& gateOut = x.out[2 * s];
    PolySignal& endOut = x.out[2 * s + 1];
    const double rate = x.engine.sampleRate();
    const float delay = x.parameter(p);
    const float width = x.parameter(p + 1);
    const float spacing = x.parameter(p + 3);
    // Worked out only where a trigger starts an event or a sequence ends: most samples just count.
    const auto chance = [&]() noexcept {
        const float chanceParameter = x.parameter(p + 4);
        return std::isnan(chanceParameter) ? 0.0f : std::clamp(chanceParameter, 0.0f, 1.0f);
    };
    const std::uint32_t resets = highBits(x.in[resetPort], n, 1.0f);
    // An idle channel without a trigger (or held in reset) stays idle and silent.
    std::uint32_t busy = section.busy;
    for (std::uint32_t pending = (busy & channelBits(n)) | (edges & ~resets); pending != 0; pending &= pending - 1)
    {
        const auto c = static_cast<std::size_t>(std::countr_zero(pending));
        const std::uint32_t bit = 1u << c;
        EventMorvaChannel& ch = section.channels[c];
        const float timeCv = x.input(timePort, c);
        // Event times are worked out only when an event starts or a stage ends.
        const auto samplesOf = [&](float seconds) noexcept
        { return timeSamples(rate, seconds, static_cast<double>(std::exp2(std::clamp(timeCv, -5.0f, 5.0f)))); };
        if ((resets & bit) != 0)
        {
            ch = EventMorvaChannel {};
            busy &= ~bit;
            continue;
        }
        if ((edges & bit) != 0 && draw(x.slot.randomState) < chance())
        {
            const std::uint32_t delaySamples = delay > 0.0f ? samplesOf(delay) : 0;
            ch.endTimer = 0;
            ch.repeatsLeft = static_cast<std::uint8_t>(roundClamped(x.parameter(p + 2), 1, 8));
            if (delaySamples == 0)
            {
                ch.phase = EventPhase::gate;
                ch.counter = samplesOf(width);
            }
            else
            {
                ch.phase = EventPhase::delay;
                ch.counter = delaySamples;
            }
        }
        if (ch.phase == EventPhase::gate)
            gateOut.values[c] = 10.0f;

        if (ch.phase != EventPhase::idle && ch.counter > 0 && --ch.counter == 0)
        {
            switch (ch.phase)
            {
                case EventPhase::delay:
                case EventPhase::spacing:
                    ch.phase = EventPhase::gate;
                    ch.counter = samplesOf(width);
                    break;
                case EventPhase::gate:
                    if (ch.repeatsLeft >= 2)
                    {
                        ch.phase = EventPhase::spacing;
                        ch.counter = samplesOf(spacing);
                        --ch.repeatsLeft;
                    }
                    else
                    {
                        ch.phase = EventPhase::idle;
                        ch.repeatsLeft = 0;
                        ch.endTimer = pulseSamples(rate, 0.001);
                    }
                    break;
                default: break;
            }
        }
        if (ch.endTimer != 0)
        {
            endOut.values[c] = 10.0f;
            --ch.endTimer;
        }
        busy = ch.phase != EventPhase::idle || ch.endTimer != 0 ? busy | bit : busy & ~bit;
    }
    section.busy = static_cast<std::uint16_t>(busy);
}
} // namespace

void processEventMorva(ModuleContext& x) noexcept
{
    // Bound once, where the byte stores below cannot change them.
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    EventMorvaState& state = x.slot.state<EventMorvaState>();
    for (std::size_t s = 0; s < 2; ++s)
    {
        const std::size_t triggerPort = 3 * s;
        const std::size_t n = channelsOf(in, triggerPort, triggerPort + 1, triggerPort + 2);
        EventMorvaSection& section = state.sections[s];
        // Read before the count stores, which as far as the types tell could overlap it.
        const std::uint32_t edges = risingEdgeBits(in[triggerPort], section.triggerBelow, n);
        out[2 * s].channelCount = out[2 * s + 1].channelCount = static_cast<std::uint8_t>(n);
        if (((section.busy & channelBits(n)) | edges) != 0)
            playEventSection(x, section, s, n, edges);
    }
}

namespace
{
// Lanes with a trigger edge this sample: decided after every lane was looked at, then routed.
struct MeshEdges
{
    std::array<std::uint32_t, 4> rising {}; // [lane], bit c: channel c rose
    std::array<std::uint32_t, 4> high;      // [lane], set where rising is not 0
    std::array<std::size_t, 4> count;
};

// The decisions of the lanes' channels with a trigger edge this sample: the shared draw, then one draw per edge,
// lane by lane and channel by channel.
void decideEdges(ModuleContext& x, DecisionMeshState& state, const std::array<std::uint32_t, 4>& edges) noexcept
{
    std::uint32_t& random = x.slot.randomState;
    const float shared = draw(random);
    const float correlationParameter = x.parameter(8);
    const float r = std::isnan(correlationParameter) ? 0.0f : std::clamp(correlationParameter, -1.0f, 1.0f);
    const float weight = std::fabs(r);
    for (std::size_t k = 0; k < 4; ++k)
    {
        if (edges[k] == 0)
            continue;
        std::uint32_t yes = state.decisions[k];
        const float correlated = (r < 0.0f && (k == 1 || k == 3)) ? 1.0f - shared : shared;
        const float chance = x.parameter(2 * k);
        const float depth = x.parameter(2 * k + 1);
        for (std::uint32_t pending = edges[k]; pending != 0; pending &= pending - 1)
        {
            const auto c = static_cast<std::size_t>(std::countr_zero(pending));
            const float u = draw(random);
            const float v = u * (1.0f - weight) + weight * correlated;
            const float probability = std::clamp(chance + x.input(2 * k + 1, c) * 0.1f * depth, 0.0f, 1.0f);
            yes = v < probability ? yes | (1u << c) : yes & ~(1u << c);
        }
        state.decisions[k] = static_cast<std::uint16_t>(yes);
    }
}

// Lane k's high triggers on channels 0..n-1 sent to its yes or no gate by its decisions (the outputs
// hold 0 until a gate is written).
void routeLane(PortSignals& out, std::size_t k, std::size_t n, std::uint32_t high, std::uint32_t yes) noexcept
{
    const std::uint32_t toYes = high & yes;
    const std::uint32_t toNo = high & ~yes;
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        fast::store(gateLanes<V>(laneMask(toYes >> c, tag)), &out[2 * k].values[c]);
        fast::store(gateLanes<V>(laneMask(toNo >> c, tag)), &out[2 * k + 1].values[c]);
    });
}

// The lanes with a trigger edge decided and routed (rare: out of line).
[[gnu::noinline]] void decideAndRoute(ModuleContext& x, DecisionMeshState& state, const MeshEdges& edges) noexcept
{
    decideEdges(x, state, edges.rising);
    for (std::size_t k = 0; k < 4; ++k)
        if (edges.rising[k] != 0)
            routeLane(x.out, k, edges.count[k], edges.high[k], state.decisions[k]);
}
} // namespace

void processDecisionMesh(ModuleContext& x) noexcept
{
    // Bound once, where the byte and vector stores below cannot change them.
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    DecisionMeshState& state = x.slot.state<DecisionMeshState>();
    // A lane without an edge keeps its decisions and is routed at once; one with an edge waits for
    // the draws, which run lane by lane after every lane was looked at.
    MeshEdges edges;
    bool anyEdge = false;
    for (std::size_t k = 0; k < 4; ++k)
    {
        const std::size_t n = channelsOf(in, 2 * k, 2 * k + 1);
        // Read before the count stores, which as far as the types tell could overlap it.
        const TriggerBits bits = triggerBits(in[2 * k], state.triggerBelow[k], n);
        out[2 * k].channelCount = out[2 * k + 1].channelCount = static_cast<std::uint8_t>(n);
        if (bits.rising != 0) [[unlikely]]
        {
            edges.rising[k] = bits.rising;
            edges.high[k] = bits.high;
            edges.count[k] = n;
            anyEdge = true;
        }
        else if (bits.high != 0)
            routeLane(out, k, n, bits.high, state.decisions[k]);
    }
    if (anyEdge) [[unlikely]]
        decideAndRoute(x, state, edges);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
