// ALLOY SWARM: the sounding voices' metal in vector lanes around a plain loop that handles the
// strikes, draws the noise (one slot word per sounding channel and sample) and wraps the 64-bit phases.
#include "modules/percussion/PercussionVoices.h"
#include "modules/shared/ChannelLoads.h"

#include "engine/RackEngine.h"
#include "modules/percussion/PercussionLanes.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

using namespace percussion;

namespace
{
enum AlloyIn { alTrigger = 0, alAccent = 1, alPitch = 2, alSpreadCv = 3, alDecayCv = 4, alChoke = 5 };
// alEnd comes last so that the three audio outputs form the range 0 to 2, which is written by
// whole lane groups and then cleared past n. alEnd is written channel by channel.
enum AlloyOut { alMain = 0, alMetal = 1, alNoise = 2, alEnd = 3 };
enum AlloyParameter { alPitchHz = 0, alSpread = 1, alInharmonicity = 2, alStrike = 3, alDecay = 4, alDamping = 5,
                      alNoiseLevel = 6, alDrive = 7, alLevel = 8 };

// ALLOY SWARM's knobs and rates for one sample; `fresh` when its kept results are to be worked out again.
struct AlloySettings
{
    // The raw knob value, limited only after the decay CV has scaled it in alloyLanes.
    float decay;
    float strike;
    float inharmonicity;
    float damping;
    float metalCoefficient;
    float noiseLevel;
    // Level knob 0..1 times 5, so full level gives 5 V per unit of signal before the 10 V limit.
    float gain;
    Drive drive;
    float period;
    float rate;
    bool fresh;
};

// ALLOY SWARM's per-channel values of one sample (active 1 or 0); filled like ImpactLanes.
struct AlloyLanes
{
    // Several lanes change meaning within one sample. spread goes from CV volts to knob plus CV in
    // 0..1, and pitch from octaves to a frequency factor. damping is the choke's factor on the
    // amplitudes, not the damping knob.
    osc::Channels spread, decayCv, pitch, damping, active, noise, firstPhase, secondPhase;
    osc::Channels metalAmplitude, noiseAmplitude, metalLow, noiseLow;

    // 0 in the spare lanes from n of a group that runs past n.
    void clearPast(std::size_t n) noexcept
    {
        for (osc::Channels* a : { &spread, &decayCv, &pitch, &damping, &active, &noise, &firstPhase, &secondPhase,
                                  &metalAmplitude, &noiseAmplitude, &metalLow, &noiseLow })
            fast::clearChannelsPast(a->data(), n);
    }
};

// ALLOY SWARM from channel c: the metal and noise of the sounding voices (0 V from the others) and
// their amplitudes' decay.
template <typename V>
void alloyLanes(const AlloySettings& k, AlloySwarmState& m, AlloyLanes& s, PortSignals& out, std::size_t c, fast::LaneTag<V> tag) noexcept
{
    using L = fast::Lanes<V>;
    const auto sounding = fast::load(&s.active[c], tag) != V(0.0f);
    // A fresh sample runs even a silent group, because each recall below must renew its kept value
    // for every lane. Skipped lanes would later reuse results of the old knobs or rate.
    if (!k.fresh && !fast::anyLane(sounding))
        return; // silent voices leave their outputs at 0 V and their state as it is
    // One octave of decay per 5 V: a knob at 1 with 5 V of CV gives 2, with -5 V 0.5.
    const V scale = recall(m.decayScale, c, V(0.2f) * fast::load(&s.decayCv[c], tag), k.fresh,
                           [](V cv) { return fast::exp2Channel(cv); });
    const V decay = fast::clampLanes(V(k.decay) * scale, 0.008f, 12.0f);
    const V theta1 = V(twoPi) * fast::load(&s.firstPhase[c], tag);
    const V theta2 = V(twoPi) * fast::load(&s.secondPhase[c], tag);
    const V sA = fast::sin(theta1);
    const V sB = fast::sin(theta2);
    // Modulation depth runs from 0.4 to 4 radians over the inharmonicity knob, swung by the second
    // oscillator.
    const V index = V(0.4f + 3.6f * k.inharmonicity) * sB;
    // The five weights add up to 1.13, which bounds the metal before its envelope. At the phase
    // wrap 1.5 * theta2 goes from 3 pi to 0, and both have a sine of 0, so the value does not
    // jump.
    const V metal = V(0.26f) * sA + V(0.22f) * sB + V(0.2f) * fast::sin(V(2.0f) * theta1 + index)
        + V(0.17f) * fast::sin(V(3.0f) * theta2 - V(0.37f) * index) + V(0.28f) * sA * fast::sin(V(1.5f) * theta2);
    const V metalLow = fast::load(&s.metalLow[c], tag) + (metal - fast::load(&s.metalLow[c], tag)) * V(k.metalCoefficient);
    // Damping acts twice: it lowers the low pass's cutoff and blends in up to 82% of the
    // low-passed metal.
    const V damped = fast::exactLerp(metal, metalLow, V(0.82f * k.damping));

    const V r = fast::load(&s.noise[c], tag);
    // Spread moves the cutoff from 800 to 12800 Hz. The kept coefficient is keyed on spread alone,
    // so a new rate reaches it only through k.fresh.
    const V filter = recall(m.noiseFilter, c, fast::load(&s.spread[c], tag), k.fresh,
                            [&k](V spread) { return lowPassCoefficient(V(800.0f) + V(12000.0f) * spread, k.rate); });
    const V noiseLow = fast::load(&s.noiseLow[c], tag) + (r - fast::load(&s.noiseLow[c], tag)) * filter;
    const V hp = r - noiseLow;

    const V metalAmplitude = fast::load(&s.metalAmplitude[c], tag);
    const V noiseAmplitude = fast::load(&s.noiseAmplitude[c], tag);
    const V metalOut = damped * metalAmplitude;
    const V noiseOut = noiseAmplitude * hp * V(k.noiseLevel);
    // Only the main output passes through the drive; the metal and noise outputs tap the signal
    // before it. Strike raises the noise share from 0.35 to 1.
    const V main = k.drive(metalOut + noiseOut * V(0.35f + 0.65f * k.strike));
    fast::store(L::keep(sounding, fast::clampFiniteLanes(main * V(k.gain), 10.0f)), &out[alMain].values[c]);
    fast::store(L::keep(sounding, fast::clampFiniteLanes(metalOut * V(k.gain), 10.0f)), &out[alMetal].values[c]);
    fast::store(L::keep(sounding, fast::clampFiniteLanes(noiseOut * V(k.gain), 10.0f)), &out[alNoise].values[c]);

    const V q = fast::load(&s.damping[c], tag);
    // Noise lasts 0.16 to 0.62 of the metal's decay. The shortest decay, 0.008, at strike 0 would
    // give 0.00128, which the floor below raises to 0.004.
    const V noiseTime = (V(0.16f + 0.46f * k.strike)) * decay;
    // Decay follows the output, so a strike's first sample sounds at the full accent.
    fast::store(metalAmplitude * (decayFactor(m.metalDecay, c, decay, k.period, k.fresh) * q), &s.metalAmplitude[c]);
    const V noiseDecay = decayFactor(m.noiseDecay, c, L::select(noiseTime > V(0.004f), noiseTime, V(0.004f)), k.period, k.fresh);
    fast::store(noiseAmplitude * (noiseDecay * q), &s.noiseAmplitude[c]);
    fast::store(metalLow, &s.metalLow[c]);
    fast::store(noiseLow, &s.noiseLow[c]);
}
} // namespace

void processAlloySwarm(ModuleContext& x) noexcept
{
    AlloySwarmState& state = x.slot.state<AlloySwarmState>();
    const std::size_t n = channelsOf(x.in, 0, 1, 2, 3, 4, 5);
    setChannels(x.out, 0, 4, n);
    const double sampleRate = x.engine.sampleRate();
    const float rate = static_cast<float>(sampleRate);
    const float period = x.engine.samplePeriod();
    const float strike = std::clamp(x.parameter(alStrike), 0.0f, 1.0f);
    const float inharmonicity = std::clamp(x.parameter(alInharmonicity), 0.0f, 1.0f);
    const float damping = std::clamp(x.parameter(alDamping), 0.0f, 1.0f);
    const float drive = std::clamp(x.parameter(alDrive), 0.0f, 1.0f);
    VoiceConstants& constants = state.constants;
    const bool fresh = renewConstants(state.key, constants, sampleRate, period, n, drive, 0.003f, damping);
    // Cutoff falls from 16400 Hz at damping 0 to 900 Hz at damping 1, held below 0.42 of the
    // sample rate.
    if (fresh)
        constants.metalCoefficient = lowPassCoefficient(
            std::clamp(900.0f + 15500.0f * (1.0f - damping), 100.0f, static_cast<float>(0.42 * sampleRate)), rate);
    // Filled by position, so this list must keep the order of AlloySettings' fields.
    const AlloySettings settings { x.parameter(alDecay), strike, inharmonicity, damping, constants.metalCoefficient,
                                   std::clamp(x.parameter(alNoiseLevel), 0.0f, 1.0f),
                                   std::clamp(x.parameter(alLevel), 0.0f, 1.0f) * 5.0f, Drive(drive, constants.driveTanh),
                                   period, rate, fresh };

    AlloyLanes lanes;
    osc::Channels trigger, choke;
    osc::gather(x.in[alTrigger], n, trigger);
    osc::gather(x.in[alChoke], n, choke);
    osc::gather(x.in[alPitch], n, lanes.pitch);
    osc::gather(x.in[alDecayCv], n, lanes.decayCv);
    osc::gather(x.in[alSpreadCv], n, lanes.spread);
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        // 10 V of CV covers the whole knob range. The result replaces the CV in the same lanes, so
        // this pass must run just once per sample.
        const V spread = V(x.parameter(alSpread)) + V(0.1f) * fast::load(&lanes.spread[c], tag);
        fast::store(fast::clampLanes(spread, 0.0f, 1.0f), &lanes.spread[c]);
    });
    for (std::size_t c = 0; c < n; ++c)
    {
        AlloyChannel& v = state.channels[c];
        // Called whether or not the channel is choked, so that the previous trigger stays current.
        // A trigger that rises during a choke is lost and does not strike when the choke ends.
        const bool edge = risingEdge(trigger[c], v.previousTrigger);
        const bool choked = choke[c] >= 1.0f;
        if (edge && !choked)
        {
            const float accent = accentOf(x, alAccent, c);
            v.metalAmplitude = v.noiseAmplitude = accent;
            // Phases are in turns: strike 0 starts at 0.125 and 0.375, strike 1 puts both at 0.25,
            // the sine's peak.
            v.firstPhase = 0.125 + 0.125 * static_cast<double>(strike);
            v.secondPhase = 0.375 - 0.125 * static_cast<double>(strike);
            // A strike with almost no accent leaves the voice silent, and also cuts one that was
            // sounding, without an end pulse.
            v.active = accent > 0.0001f ? 1 : 0;
            v.endCounter = 0;
            v.metalLow = v.noiseLow = 0.0f;
        }
        // Strike bends the pitch up by as much as 0.22 octave at amplitude 1, and the bend falls
        // away with the metal envelope.
        lanes.pitch[c] = lanes.pitch[c] + 0.22f * strike * v.metalAmplitude;
        lanes.damping[c] = choked ? constants.chokeDamping : 1.0f;
        lanes.active[c] = v.active == 1 ? 1.0f : 0.0f;
        lanes.noise[c] = 0.0f;
        if (v.active == 1)
        {
            std::uint32_t word = nextRandom(x.slot.randomState);
            // A xorshift state of 0 stays 0, which would hold the noise at -1, so the sequence is
            // seeded again.
            if (word == 0)
                word = x.slot.randomState = slotRandomSeed;
            lanes.noise[c] = static_cast<float>(word & 0xFFFFFFu) * 1.192093e-07f - 1.0f;
        }
        lanes.metalAmplitude[c] = v.metalAmplitude;
        lanes.noiseAmplitude[c] = v.noiseAmplitude;
        lanes.metalLow[c] = v.metalLow;
        lanes.noiseLow[c] = v.noiseLow;
    }
    // Must follow the loop that fills the lanes and precede the vector passes, which read whole
    // groups. With active at 0, the spare lanes count as silent.
    lanes.clearPast(n);
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        fast::store(fast::exp2Channel(fast::load(&lanes.pitch[c], tag)), &lanes.pitch[c]);
    });
    for (std::size_t c = 0; c < n; ++c)
    {
        AlloyChannel& v = state.channels[c];
        const double f = std::clamp(static_cast<double>(x.parameter(alPitchHz)) * static_cast<double>(lanes.pitch[c]), 20.0,
                                    0.28 * sampleRate);
        // Channel 0's frequency is shown even while its voice is silent, so pitch is worked out
        // for silent channels too.
        if (c == 0)
            x.engine.setDisplayValue(x.slotIndex, static_cast<float>(f));
        if (v.active == 1)
        {
            // For example, spread 0.5 and inharmonicity 0.5 give 1.24 + 1.305 + 0.235 = 2.78.
            const double ratio = static_cast<double>(1.24f + 2.61f * lanes.spread[c] + 0.47f * inharmonicity);
            lanes.firstPhase[c] = wrap(v.firstPhase, f / sampleRate);
            lanes.secondPhase[c] = wrap(v.secondPhase, ratio * f / sampleRate);
        }
        else
            lanes.firstPhase[c] = lanes.secondPhase[c] = 0.0f;
    }
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) { alloyLanes(settings, state, lanes, x.out, c, tag); });
    clearLanesPast(x.out, 0, 3, n);
    for (std::size_t c = 0; c < n; ++c)
    {
        AlloyChannel& v = state.channels[c];
        // Silent channels are skipped because a fresh pass may have run their lanes, and their
        // kept state must not change.
        if (v.active == 1)
        {
            v.metalAmplitude = lanes.metalAmplitude[c];
            v.noiseAmplitude = lanes.noiseAmplitude[c];
            v.metalLow = lanes.metalLow[c];
            v.noiseLow = lanes.noiseLow[c];
            // The voice ends only when both envelopes have faded, since a strong strike and a
            // choke shape them differently from the knobs alone.
            if (v.metalAmplitude < 0.00001f && v.noiseAmplitude < 0.00001f)
            {
                v.metalAmplitude = v.noiseAmplitude = 0.0f;
                v.active = 0;
                v.endCounter = constants.endLength;
            }
        }
        // Read before counting down, so the pulse starts on the sample where the voice ends and
        // lasts endLength samples: a length of 3 gives three samples at 10 V.
        x.out[alEnd].values[c] = v.endCounter > 0 ? 10.0f : 0.0f;
        if (v.endCounter > 0)
            --v.endCounter;
    }
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
