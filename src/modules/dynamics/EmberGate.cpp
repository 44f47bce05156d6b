// EMBER GATE, gate A for all its voices, then gate B. Each gate counts its voices from its own
// three inputs. The decay is applied after the outputs, so the striking sample is fully open.
#include "modules/dynamics/EmberGate.h"

#include "dsp/ChannelLanes.h"
#include "dsp/OscillatorLanes.h"
#include "dsp/OscillatorMath.h"
#include "dsp/SameBits.h"
#include "dsp/SignalMath.h"
#include "dsp/SimdLanes.h"
#include "engine/RackEngine.h"
#include "modules/mixers/ChannelOutputs.h"
#include "modules/shared/TriggerLanes.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{


namespace
{
// Per gate: inputs audio, cv, strike; outputs audio, envelope; parameters tone, decay, contour, level.
constexpr std::size_t portsPerGate = 3;
constexpr std::size_t outputsPerGate = 2;
constexpr std::size_t parametersPerGate = 4;
constexpr float damping = 0.78f;
// e^(-1 / (sr seconds)) for a new decay time or sample rate (rare: out of line).
[[gnu::noinline, gnu::cold]] void newDecayFactor(EmberGateDecay& cache, float seconds, float period,
                                                 double sampleRate) noexcept
{
    cache.seconds = seconds;
    cache.period = period;
    cache.factor = static_cast<float>(std::exp(-1.0 / (sampleRate * static_cast<double>(seconds))));
}

// e^(-1 / (sr seconds)), worked out again when the decay time or the sample rate changes.
float decayFactor(EmberGateDecay& cache, float seconds, float period, double sampleRate) noexcept
{
    if (!sameBits(cache.seconds, seconds) || !sameBits(cache.period, period)) [[unlikely]]
        newDecayFactor(cache, seconds, period, sampleRate);
    return cache.factor;
}

// The trapezoidal state-variable coefficients a1, a2, a3 of a cutoff (osc::svfStep's).
template <typename V>
void svfCoefficients(V cutoff, float period, V& a1, V& a2, V& a3) noexcept
{
    const V g = fast::tanPi(cutoff * V(period));
    a1 = fast::divideLanes(V(1.0f), V(1.0f) + g * (g + V(damping)));
    a2 = g * a1;
    a3 = g * a2;
}

// A closed gate's coefficients for a new tone or sample rate (rare: out of line).
[[gnu::noinline, gnu::cold]] void newClosedGate(EmberGateClosed& cache, float tone, float period, float maxCutoff) noexcept
{
    cache.tone = tone;
    cache.period = period;
    svfCoefficients(fast::clampLanes(tone, 20.0f, maxCutoff), period, cache.a1, cache.a2, cache.a3);
}

// A closed gate's coefficients, worked out again when the tone or the sample rate changes.
const EmberGateClosed& closedGate(EmberGateClosed& cache, float tone, float period, float maxCutoff) noexcept
{
    if (!sameBits(cache.tone, tone) || !sameBits(cache.period, period)) [[unlikely]]
        newClosedGate(cache, tone, period, maxCutoff);
    return cache;
}

// One gate's voices from channel v: a trapezoidal state-variable step (osc::svfStep) in lanes, the
// output opened by h, then the envelope's decay; the voices past n keep their state and output 0.
template <typename V>
[[gnu::always_inline]] inline void gateStep(EmberGateVoices& voices, V audio, V h, V a1, V a2, V a3, float level,
                                            float decay, std::size_t v, std::size_t n, PolySignal& output,
                                            PolySignal& envelopeOutput) noexcept
{
    const fast::LaneTag<V> tag;
    const V sl = fast::load(&voices.low[v], tag);
    const V sb = fast::load(&voices.band[v], tag);
    const V error = audio - sl;
    const V bandOut = a1 * sb + a2 * error;
    const V lowOut = sl + a2 * sb + a3 * error;
    fast::store(fast::withinChannels(fast::clampFiniteLanes(V(2.0f) * bandOut - sb, 20.0f), sb, v, n), &voices.band[v]);
    fast::store(fast::withinChannels(fast::clampFiniteLanes(V(2.0f) * lowOut - sl, 20.0f), sl, v, n), &voices.low[v]);
    storeWithinCount(fast::clampFiniteLanes(V(level) * h * lowOut, 20.0f), &output.values[v], v, n);
    storeWithinCount(V(10.0f) * h, &envelopeOutput.values[v], v, n);
    const V e = fast::load(&voices.envelope[v], tag);
    fast::store(fast::withinChannels(e * V(decay), e, v, n), &voices.envelope[v]);
}
// The strikes of one gate's voices from channel v (a rising edge at 1 V sets the envelope to 1);
// returns whether any of the voices below n opens (envelope or CV above 0).
template <typename V>
bool strikeVoices(const ModuleContext& x, EmberGateVoices& voices, std::size_t strikeIn, std::size_t cvIn, std::size_t v,
                  std::size_t n, fast::LaneTag<V> tag) noexcept
{
    using L = fast::Lanes<V>;
    const V strike = fast::loadChannels(x.in[strikeIn], v, tag);
    const V previous = fast::load(&voices.previousStrike[v], tag);
    const V held = fast::load(&voices.envelope[v], tag);
    const V envelope = L::select((strike >= V(1.0f)) & (previous < V(1.0f)), V(1.0f), held);
    fast::store(fast::withinChannels(strike, previous, v, n), &voices.previousStrike[v]);
    fast::store(fast::withinChannels(envelope, held, v, n), &voices.envelope[v]);
    const V cv = fast::loadChannels(x.in[cvIn], v, tag);
    const V opens = L::keep((envelope > V(0.0f)) | (cv * V(0.1f) > V(0.0f)), V(1.0f));
    return fast::anyLane(fast::withinChannels(opens, V(0.0f), v, n) > V(0.0f));
}

// Whether a gate's strikes leave its voices as they are and closed: its strike input a steady +0 V
// that every voice took as its previous strike already (+0), no voice struck (envelope +0) and its CV
// mono and not opening it. All sixteen voices are looked at: one past the count that is not at rest
// only sends the gate the long way.
bool quietStrikes(const ModuleContext& x, const EmberGateVoices& voices, std::size_t strikeIn, std::size_t cvIn) noexcept
{
    using V = fast::FloatLanes;
    using L = fast::Lanes<V>;
    const PolySignal& cv = x.in[cvIn];
    if (!quietSignal(x.in[strikeIn]) || cv.channelCount >= 2 || cv.values[0] * 0.1f > 0.0f)
        return false;
    L::Int struck = L::bits(fast::loadLanes(voices.envelope.data())) | L::bits(fast::loadLanes(voices.previousStrike.data()));
    for (std::size_t v = fast::laneCount; v < polyChannelCount; v += fast::laneCount)
        struck = struck | L::bits(fast::loadLanes(&voices.envelope[v])) | L::bits(fast::loadLanes(&voices.previousStrike[v]));
    return fast::sameLaneBits(L::fromBits(struck), V(0.0f));
}

// Whether a gate without audio and strike, its CV mono and not opening it, stays as it is: its single
// voice silent and unstruck (every value +0) runs closed to +0 again and outputs +0, which the engine
// left in the outputs.
bool restingGate(const ModuleContext& x, const EmberGateVoices& voices, std::size_t audioIn) noexcept
{
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    const PolySignal& cv = x.in[audioIn + 1];
    return x.in[audioIn].connected == 0 && x.in[audioIn + 2].connected == 0 && cv.channelCount < 2
        && !(cv.values[0] * 0.1f > 0.0f)
        && (bits(voices.envelope[0]) | bits(voices.low[0]) | bits(voices.band[0]) | bits(voices.previousStrike[0])) == 0u;
}
} // namespace

namespace
{
// What an open gate's voices step with.
struct OpenGate
{
    std::size_t audioIn;
    std::size_t cvIn;
    float tone;
    float exponent; // of the opening, for the level and the cutoff
    float level;
    float decay;
    float period;
    float maxCutoff;
};

// The voices of a gate any of whose voices opens. Out of line and given its settings by value, so
// that a resting or closed gate builds nothing for it.
[[gnu::noinline]] void openVoices(const ModuleContext& x, EmberGateVoices& voices, const OpenGate& g, std::size_t n,
                                  PolySignal& output, PolySignal& envelopeOutput) noexcept
{
    fast::forChannelLanes(n, [&](std::size_t v, auto tag) {
        using V = typename decltype(tag)::type;
        const V e = fast::load(&voices.envelope[v], tag);
        // The envelope is never -0, so a -0 limited to +0 gives the same opening.
        const V opening = fast::clampLanes(e + fast::clampLanes(fast::loadChannels(x.in[g.cvIn], v, tag) * V(0.1f), 0.0f, 1.0f), 0.0f, 1.0f);
        const V h = fast::powChannel(opening, V(g.exponent));
        V a1, a2, a3;
        svfCoefficients(fast::clampLanes(V(g.tone) * fast::exp2Channel(V(4.0f) * h), 20.0f, g.maxCutoff), g.period, a1, a2, a3);
        gateStep(voices, fast::loadChannels(x.in[g.audioIn], v, tag), h, a1, a2, a3, g.level, g.decay, v, n, output,
                 envelopeOutput);
    });
}

// One gate's voices (inlined for each gate, so its ports and parameters sit at fixed places).
[[gnu::always_inline]] inline void processGate(ModuleContext& x, EmberGateState& state, std::size_t gate, double sampleRate,
                                               float maxCutoff, float period) noexcept
{
    const std::size_t audioIn = gate * portsPerGate, cvIn = audioIn + 1, strikeIn = audioIn + 2;
    const std::size_t audioOut = gate * outputsPerGate, envelopeOut = audioOut + 1;
    const std::size_t parameter = gate * parametersPerGate;
    const std::size_t n = channelsOf(x.in, audioIn, cvIn, strikeIn);
    setChannels(x.out, audioOut, outputsPerGate, n);
    EmberGateVoices& voices = state.gates[gate];
    if (restingGate(x, voices, audioIn))
        return;

    const float tone = x.parameter(parameter);
    const EmberGateClosed& closed = closedGate(state.closed[gate], tone, period, maxCutoff);
    const float decay = decayFactor(state.decays[gate], fast::clampLanes(x.parameter(parameter + 1), 0.005f, 3.0f), period, sampleRate);
    const float level = fast::clampLanes(x.parameter(parameter + 3), 0.0f, 1.0f);
    bool open = false; // whether any voice's opening is above 0
    if (!quietStrikes(x, voices, strikeIn, cvIn))
        fast::forChannelLanes(n, [&](std::size_t v, auto tag) {
            open = strikeVoices(x, voices, strikeIn, cvIn, v, n, tag) || open;
        });
    PolySignal& output = x.out[audioOut];
    PolySignal& envelopeOutput = x.out[envelopeOut];
    if (open)
    {
        const float exponent = 2.2f - 1.6f * fast::clampLanes(x.parameter(parameter + 2), 0.0f, 1.0f);
        openVoices(x, voices, { audioIn, cvIn, tone, exponent, level, decay, period, maxCutoff }, n, output, envelopeOutput);
    }
    else // every voice closed: h 0 and the tone as the cutoff
        fast::forChannelLanes(n, [&](std::size_t v, auto tag) {
            using V = typename decltype(tag)::type;
            gateStep(voices, fast::loadChannels(x.in[audioIn], v, tag), V(0.0f), V(closed.a1), V(closed.a2), V(closed.a3),
                     level, decay, v, n, output, envelopeOutput);
        });
}
} // namespace

void processEmberGate(ModuleContext& x) noexcept
{
    const double sampleRate = x.engine.sampleRate();
    const auto maxCutoff = static_cast<float>(0.42 * sampleRate);
    const float period = x.engine.samplePeriod();
    EmberGateState& state = x.slot.state<EmberGateState>();
    processGate(x, state, 0, sampleRate, maxCutoff, period);
    processGate(x, state, 1, sampleRate, maxCutoff, period);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
