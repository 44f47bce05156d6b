// KINETIC SKIN: the sounding voices' membranes in vector lanes around a plain loop that handles the
// strikes, draws the noise (one slot word per sounding channel and sample) and wraps the 64-bit phases.
#include "modules/percussion/PercussionVoices.h"

#include "dsp/GateBits.h"
#include "engine/RackEngine.h"
#include "modules/percussion/PercussionLanes.h"
#include "modules/shared/ChannelLoads.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

using namespace percussion;

namespace
{
enum SkinIn { skTrigger = 0, skAccent = 1, skPitch = 2, skTensionCv = 3, skMaterialCv = 4, skStrikeCv = 5,
              skCoupleCv = 6, skDecayCv = 7, skChoke = 8 };
enum SkinOut { skMain = 0, skSkinA = 1, skSkinB = 2, skExciter = 3, skEnd = 4 };
enum SkinParameter { skPitchHz = 0, skTension = 1, skMaterial = 2, skStrike = 3, skCouple = 4, skDecay = 5,
                     skBend = 6, skDrive = 7, skLevel = 8 };

// KINETIC SKIN's knobs and rates for one sample; `fresh` when its kept results are to be worked out again.
struct SkinSettings
{
    float decay;
    float gain;
    Drive drive;
    float chokeDamping;
    float period;
    float rate;
    bool fresh;
};

// KINETIC SKIN's per-channel values of one sample (active 1 or 0); filled like ImpactLanes.
struct SkinLanes
{
    osc::Channels tension, material, couple, decayCv, pitch, elapsed, damping, active, noise, phaseA, phaseB;

    // 0 in the spare lanes from n of a group that runs past n.
    void clearPast(std::size_t n) noexcept
    {
        for (osc::Channels* a : { &tension, &material, &couple, &decayCv, &pitch, &elapsed, &damping, &active, &noise,
                                  &phaseA, &phaseB })
            fast::clearChannelsPast(a->data(), n);
    }
};

// KINETIC SKIN from channel c: the coupled membranes' exchange and decay, the noise exciter and the
// four outputs of the sounding voices (0 V from the others, whose state stays as it is).
template <typename V>
void skinLanes(const SkinSettings& k, KineticSkinState& m, SkinLanes& s, PortSignals& out, std::size_t c, fast::LaneTag<V> tag) noexcept
{
    using L = fast::Lanes<V>;
    const auto sounding = fast::load(&s.active[c], tag) != V(0.0f);
    if (!k.fresh && !fast::anyLane(sounding))
        return; // silent voices leave their outputs at 0 V and their state as it is
    const V material = fast::load(&s.material[c], tag);
    const V scale = recall(m.decayScale, c, fast::load(&s.decayCv[c], tag), k.fresh, [](V cv) { return fast::exp2Channel(cv); });
    const V decay = fast::clampLanes(V(k.decay) * scale, 0.01f, 20.0f);
    const V q = fast::load(&s.damping[c], tag);
    const V coupling = recall(m.coupling, c, fast::load(&s.couple[c], tag), k.fresh, [&k](V couple) {
        return L::select(couple < V(0.0f), V(1.0f), fast::expChannel(fast::divideLanes(V(-45.0f) * couple, V(k.rate))));
    });
    const V a = fast::load(&m.amplitudeA[c], tag);
    const V b = fast::load(&m.amplitudeB[c], tag);
    const V exchange = (V(1.0f) - coupling) * (a - b);
    const V amplitudeA = (a - exchange) * decayFactor(m.decayA, c, decay, k.period, k.fresh) * q;
    const V amplitudeB = (b + exchange) * decayFactor(m.decayB, c, (V(0.55f) + V(0.9f) * material) * decay, k.period, k.fresh) * q;
    const V level = fast::load(&m.exciter[c], tag);
    const V exciterLevel = level
        * (decayFactor(m.exciterDecay, c, V(0.004f) + V(0.045f) * material, k.period, k.fresh) * q);

    const V w = fast::load(&s.noise[c], tag);
    const V low = fast::load(&m.exciterLow[c], tag);
    const V filter = recall(m.exciterFilter, c, material, k.fresh,
                            [&k](V mat) { return lowPassCoefficient(V(400.0f) + V(7000.0f) * mat, k.rate); });
    const V exciterLow = low + (w - low) * filter;
    const V exciter = exciterLevel * (w - exciterLow);
    const V skinA = fast::sinTurns(fast::load(&s.phaseA[c], tag)) * amplitudeA;
    const V skinB = fast::sinTurns(fast::load(&s.phaseB[c], tag)) * amplitudeB;
    const V main = k.drive.lean(skinA + V(0.82f) * skinB + V(0.55f) * exciter);
    const V gain = V(k.gain);
    fast::store(L::keep(sounding, fast::clampFiniteLanes(main * gain, 10.0f)), &out[skMain].values[c]);
    fast::store(L::keep(sounding, fast::clampFiniteLanes(skinA * gain, 10.0f)), &out[skSkinA].values[c]);
    fast::store(L::keep(sounding, fast::clampFiniteLanes(skinB * gain, 10.0f)), &out[skSkinB].values[c]);
    fast::store(L::keep(sounding, fast::clampFiniteLanes(exciter * gain, 10.0f)), &out[skExciter].values[c]);
    fast::store(L::select(sounding, amplitudeA, a), &m.amplitudeA[c]);
    fast::store(L::select(sounding, amplitudeB, b), &m.amplitudeB[c]);
    fast::store(L::select(sounding, exciterLevel, level), &m.exciter[c]);
    fast::store(L::select(sounding, exciterLow, low), &m.exciterLow[c]);
}

// The voices' strikes (bit c: channel c is struck), membranes and outputs 0..3 for one sample. Out of
// line, so that a module whose voices are all silent runs a short path.
[[gnu::noinline]] void playVoices(ModuleContext& x, KineticSkinState& state, std::uint32_t struck, std::size_t n,
                                  float drive, bool fresh) noexcept
{
    const double sampleRate = x.engine.sampleRate();
    const float rate = static_cast<float>(sampleRate);
    const VoiceConstants& constants = state.constants;
    const SkinSettings settings { x.parameter(skDecay), x.parameter(skLevel) * 5.0f,
                                  Drive(drive, constants.driveTanh),
                                  constants.chokeDamping, x.engine.samplePeriod(), rate, fresh };
    osc::Channels choke;
    osc::gather(x.in[skChoke], n, choke);
    SkinLanes lanes;
    osc::Channels strikeCv;
    osc::gather(x.in[skStrikeCv], n, strikeCv);
    osc::gather(x.in[skPitch], n, lanes.pitch);
    osc::gather(x.in[skDecayCv], n, lanes.decayCv);
    osc::gather(x.in[skTensionCv], n, lanes.tension);
    osc::gather(x.in[skMaterialCv], n, lanes.material);
    osc::gather(x.in[skCoupleCv], n, lanes.couple);
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        const auto knob = [&](std::size_t p, osc::Channels& cv) { return V(x.parameter(p)) + V(0.1f) * fast::load(&cv[c], tag); };
        fast::store(fast::clampLanes(knob(skTension, lanes.tension), 0.0f, 1.0f), &lanes.tension[c]);
        fast::store(fast::clampLanes(knob(skMaterial, lanes.material), 0.0f, 1.0f), &lanes.material[c]);
        const V couple = knob(skCouple, lanes.couple);
        fast::store(fast::Lanes<V>::select(V(1.0f) < couple, V(1.0f), couple), &lanes.couple[c]);
    });
    for (std::size_t c = 0; c < n; ++c)
    {
        SkinChannel& v = state.channels[c];
        if (((struck >> c) & 1u) != 0)
        {
            const float strike = std::clamp(x.parameter(skStrike) + 0.1f * strikeCv[c], 0.0f, 1.0f);
            const float accent = accentOf(x, skAccent, c);
            state.amplitudeA[c] = std::sqrt(1.0f - strike) * accent;
            state.amplitudeB[c] = std::sqrt(strike) * accent;
            state.exciter[c] = (0.25f + 0.75f * lanes.material[c]) * accent;
            v.phaseA = 0.25;
            v.phaseB = 0.25 + 0.25 * static_cast<double>(strike);
            v.samples = 0;
            v.endCounter = 0;
            state.active[c] = accent > 0.0001f ? 1 : 0;
        }
        lanes.elapsed[c] = static_cast<float>(v.samples) / rate;
        lanes.damping[c] = choke[c] >= 1.0f ? settings.chokeDamping : 1.0f;
        lanes.active[c] = state.active[c] == 1 ? 1.0f : 0.0f;
        lanes.noise[c] = state.active[c] == 1 ? nextBipolar(x.slot.randomState) : 0.0f;
    }
    lanes.clearPast(n);
    const float bendKnob = x.parameter(skBend);
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        if (!fast::anyLane(fast::load(&lanes.active[c], tag) != V(0.0f)))
            return;
        const V bend = V(bendKnob) * fast::expChannel(V(0.0f) - fast::divideLanes(fast::load(&lanes.elapsed[c], tag), V(0.025f)));
        fast::store(fast::exp2Channel(fast::load(&lanes.pitch[c], tag) + fast::divideLanes(bend, V(12.0f))), &lanes.pitch[c]);
    });
    for (std::size_t c = 0; c < n; ++c)
    {
        SkinChannel& v = state.channels[c];
        if (state.active[c] != 1)
        {
            lanes.phaseA[c] = lanes.phaseB[c] = 0.0f;
            continue;
        }
        const double f = std::clamp(static_cast<double>(x.parameter(skPitchHz)) * static_cast<double>(lanes.pitch[c]), 10.0,
                                    0.3 * sampleRate);
        const double fA = std::clamp(f * static_cast<double>(0.75f + 0.5f * lanes.tension[c]), 10.0, 0.35 * sampleRate);
        const double fB = std::clamp(fA * static_cast<double>(1.35f + 2.2f * lanes.material[c] + 0.15f * lanes.tension[c]),
                                     10.0, 0.42 * sampleRate);
        lanes.phaseA[c] = wrap(v.phaseA, fA / sampleRate);
        lanes.phaseB[c] = wrap(v.phaseB, fB / sampleRate);
        if (c == 0)
            x.engine.setDisplayValue(x.slotIndex, static_cast<float>(fA));
    }
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) { skinLanes(settings, state, lanes, x.out, c, tag); });
    for (std::size_t c = 0; c < n; ++c)
    {
        SkinChannel& v = state.channels[c];
        if (state.active[c] != 1)
            continue;
        if (v.samples < counterLimit)
            ++v.samples;
        if (state.amplitudeA[c] + state.amplitudeB[c] + state.exciter[c] < 0.0001f)
        {
            state.active[c] = 0;
            v.endCounter = state.constants.endLength;
            state.pulsing = 1;
            state.amplitudeA[c] = state.amplitudeB[c] = state.exciter[c] = 0.0f;
        }
    }
}

// The channels below n whose choke is below 1 V, as bits (read only when a trigger rose: out of line).
[[gnu::noinline, gnu::cold]] std::uint32_t unchokedBits(const PolySignal& choke, std::size_t n) noexcept
{
    std::uint32_t bits = 0;
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        bits |= laneBits(fast::loadChannels(choke, c, tag) < V(1.0f)) << c;
    });
    return bits;
}

// The channels below n that a trigger strikes this sample (a rising edge not choked), as bits; the
// triggers are kept for the next sample's edges.
std::uint32_t strikeBits(const PolySignal& trigger, const PolySignal& choke, KineticSkinState& state, std::size_t n) noexcept
{
    std::uint32_t bits = 0;
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        const V value = fast::loadChannels(trigger, c, tag);
        const V previous = fast::load(&state.previousTrigger[c], tag);
        bits |= laneBits((value >= V(1.0f)) & (previous < V(1.0f))) << c;
        fast::store(fast::withinChannels(value, previous, c, n), &state.previousTrigger[c]);
    });
    bits &= channelBits(n);
    return bits == 0 ? 0u : bits & unchokedBits(choke, n);
}

// The channels whose voices sound, as bits.
std::uint32_t soundingBits(const KineticSkinState& state) noexcept
{
    std::uint32_t bits = 0;
    for (std::size_t c = 0; c < state.active.size(); ++c)
        bits |= static_cast<std::uint32_t>(state.active[c] != 0) << c;
    return bits;
}

// The END output: a pulse after each voice falls silent. While no pulse runs it is 0 V on every
// channel (after a change of the channel count the pulses are looked for again).
void endPulses(ModuleContext& x, KineticSkinState& state, std::size_t n, bool fresh) noexcept
{
    if (state.pulsing == 0 && !fresh)
    {
        x.out[skEnd].values.fill(0.0f); // a fixed size: whole-lane stores, no library call
        return;
    }
    bool pulsing = false;
    for (std::size_t c = 0; c < n; ++c)
    {
        SkinChannel& v = state.channels[c];
        x.out[skEnd].values[c] = v.endCounter > 0 ? 10.0f : 0.0f;
        if (v.endCounter > 0)
            --v.endCounter;
        pulsing = pulsing || v.endCounter > 0;
    }
    state.pulsing = pulsing ? 1 : 0;
}

} // namespace

void processKineticSkin(ModuleContext& x) noexcept
{
    KineticSkinState& state = x.slot.state<KineticSkinState>();
    const std::size_t n = channelsOf(x.in, 0, 1, 2, 3, 4, 5, 6, 7, 8);
    setChannels(x.out, 0, 5, n);
    const float drive = std::clamp(x.parameter(skDrive), 0.0f, 1.0f);
    const bool fresh = renewConstants(state.key, state.constants, x.engine.sampleRate(), x.engine.samplePeriod(), n,
                                      drive, 0.006f, 0.0f);
    const std::uint32_t struck = strikeBits(x.in[skTrigger], x.in[skChoke], state, n);
    // No voice sounds or is struck: the membranes and outputs 0..3 stay as they are.
    if (fresh || struck != 0 || (soundingBits(state) & channelBits(n)) != 0)
        playVoices(x, state, struck, n, drive, fresh);
    clearLanesPast(x.out, 0, 4, n);
    endPulses(x, state, n, fresh);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
