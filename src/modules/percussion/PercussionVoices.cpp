// IMPACT VOICE, KINETIC SKIN and ALLOY SWARM. Phases are 64-bit and wrapped by their floor; noise
// comes from the slot's xorshift32 word, one draw per sounding channel and sample.
#include "modules/percussion/PercussionVoices.h"

#include "engine/RackEngine.h"
#include "modules/utilities/SignalMath.h"
#include "modules/shared/SimdLanes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kelto::morva
{

namespace
{
constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float fourPi = 4.0f * std::numbers::pi_v<float>;
// Sample counters stop here instead of wrapping to 0, which would make a long-held voice look
// newly struck and restart its bursts or pitch bend. At 48 kHz the limit is reached after about
// 24.9 hours.
constexpr std::uint32_t counterLimit = std::numeric_limits<std::uint32_t>::max();

// Indices into x.in. The channelsOf call in processImpactVoice lists the same ports by number, so
// a change here has to be carried over there.
enum ImpactIn { imTrigger = 0, imAccent = 1, imPitch = 2, imToneCv = 3, imDecayCv = 4, imChoke = 5 };
enum ImpactOut { imMain = 0, imBody = 1, imNoise = 2 };
enum ImpactParameter { imModel = 0, imTune = 1, imDecay = 2, imTone = 3, imSnap = 4, imBodyLevel = 5, imDrive = 6, imLevel = 7 };
enum SkinIn { skTrigger = 0, skAccent = 1, skPitch = 2, skTensionCv = 3, skMaterialCv = 4, skStrikeCv = 5,
              skCoupleCv = 6, skDecayCv = 7, skChoke = 8 };
enum SkinOut { skMain = 0, skSkinA = 1, skSkinB = 2, skExciter = 3, skEnd = 4 };
enum SkinParameter { skPitchHz = 0, skTension = 1, skMaterial = 2, skStrike = 3, skCouple = 4, skDecay = 5,
                     skBend = 6, skDrive = 7, skLevel = 8 };
enum AlloyIn { alTrigger = 0, alAccent = 1, alPitch = 2, alSpreadCv = 3, alDecayCv = 4, alChoke = 5 };
enum AlloyOut { alMain = 0, alMetal = 1, alNoise = 2, alEnd = 3 };
enum AlloyParameter { alPitchHz = 0, alSpread = 1, alInharmonicity = 2, alStrike = 3, alDecay = 4, alDamping = 5,
                      alNoiseLevel = 6, alDrive = 7, alLevel = 8 };

// One row per model: the body's starting pitch, how far a strike bends it upward, and how fast the
// second oscillator runs beside it.
struct ImpactModel
{
    // Multiplied by 2^(TUNE / 12 + pitch volts), so 12 semitones or 1 V doubles it.
    float baseHz;
    // Added as sweep * snap * envelope squared to a factor of 1: the first row with snap 1 starts
    // at 52 * (1 + 7) = 416 Hz and falls back to 52 Hz.
    float sweep;
    // Applied to the frequency without the sweep. It is heard in models 1, 3 and 4, the cases of
    // impactLanes that read the second phase.
    float ratio;
};
// The row order has to match the switch in impactLanes, where row 5 is the default case.
constexpr ImpactModel impactModels[6] = {
    { 52.0f, 7.0f, 2.0f }, { 185.0f, 0.0f, 1.78f }, { 240.0f, 0.0f, 2.0f },
    { 610.0f, 0.0f, 1.4142135f }, { 118.0f, 0.0f, 2.713f }, { 105.0f, 2.0f, 2.0f },
};

constexpr float log2e = std::numbers::log2e_v<float>;

// e^x for the per-sample decays and filter coefficients (x <= 0).
template <typename V>
V expNegative(V x) noexcept
{
    // Goes through base 2, as e^x = 2^(x * log2 e): x = -1 gives 2^-1.4427 = 0.368.
    return fast::exp2(x * V(log2e));
}

// 1 - e^(-2 pi f / sr): the one-pole low-pass coefficient of cutoff f.
template <typename V>
V lowPassCoefficient(V hz, float rate) noexcept
{
    // The share of the distance to the input that the filter state covers in one sample. 1000 Hz
    // at 48 kHz gives 1 - e^(-0.1309) = 0.123; 0 Hz gives 0, which holds the state still.
    return V(1.0f) - expNegative(V(-twoPi) * hz / V(rate));
}

// The level of one noise burst x seconds after its start: 0 before it, 1 at x = 0, then falling by
// a factor of e each 2.5 ms.
template <typename V>
V burst(V x) noexcept
{
    // Both sides are worked out in every lane. The select drops the exponential for negative x,
    // where it would grow above 1.
    return fast::Lanes<V>::select(x >= V(0.0f), expNegative(V(0.0f) - x / V(0.0025f)), V(0.0f));
}

float accentOf(const ModuleContext& x, std::size_t port, std::size_t c) noexcept
{
    // 5 V gives 0.5. Without a cable the strike gets full strength, whatever the accent port would
    // read.
    return x.in[port].connected == 1 ? std::clamp(x.input(port, c) * 0.1f, 0.0f, 1.0f) : 1.0f;
}

// Advances the stored phase in turns and returns it rounded to float for the sine lanes. The
// stored value keeps 64 bits, so small steps at low frequencies do not add up rounding errors.
float wrap(double& phase, double step) noexcept
{
    phase += step;
    // The floor takes off whole turns, even several at once: 0.95 + 0.1 = 1.05 becomes 0.05.
    phase -= std::floor(phase);
    return static_cast<float>(phase);
}

// The blend of x with tanh(k x) / tanh(k), k = 1 + 4 d (driveBlend), with tanh(k) found once.
struct Drive
{
    // Members are initialised in the order of their declaration, so k has to stay above tanhK,
    // whose initialiser reads it. Below the threshold tanhK is a placeholder, as operator() then
    // returns before dividing by it.
    explicit Drive(float d) noexcept : amount(d), k(1.0f + 4.0f * d), tanhK(d > 0.000001f ? fast::tanh(k) : 1.0f) {}
    // 0 leaves the signal dry, 1 gives the saturated form alone.
    float amount;
    float k;
    float tanhK;

    template <typename V>
    V operator()(V x) const noexcept
    {
        // Written as a negated comparison so that a NaN amount also returns x unchanged.
        if (!(amount > 0.000001f))
            return x;
        // Dividing by tanh(k) keeps -1, 0 and 1 in place at any amount and lifts what lies
        // between. With d = 0.5, k is 3 and x = 0.2 gives tanh(0.6) / tanh(3) = 0.540, blended to
        // 0.370.
        return x + (fast::tanh(V(k) * x) / V(tanhK) - x) * V(amount);
    }
};

// exactLerp in lanes: a + (b - a) t landing on b at t = 1 and never past it.
template <typename V>
V exactLerpLanes(V a, V b, V t) noexcept
{
    using L = fast::Lanes<V>;
    // True where a and b have opposite signs or one is 0. There b - a adds their magnitudes and
    // could overflow, so these lanes take the weighted sum instead.
    const auto straddles = ((a <= V(0.0f)) & (b >= V(0.0f))) | ((a >= V(0.0f)) & (b <= V(0.0f)));
    const V x = a + t * (b - a);
    // Rounding in a + t * (b - a) can step past b. This stops it there, from below when b > a and
    // from above otherwise.
    const V bounded = L::select(b > a, L::select(x < b, x, b), L::select(x > b, x, b));
    const V blended = L::select(straddles, t * b + (V(1.0f) - t) * a, bounded);
    // At t = 1 the result is b to the bit, whatever the rounding of either form.
    return L::select(t == V(1.0f), b, blended);
}
// For plain floats overload resolution prefers this over the template, so scalar code gets
// exactLerp itself.
inline float exactLerpLanes(float a, float b, float t) noexcept
{
    return exactLerp(a, b, t);
}

// The sign of x as +-1 (0 counts as positive).
template <typename V>
V signOf(V x) noexcept
{
    return fast::Lanes<V>::select(x >= V(0.0f), V(1.0f), V(-1.0f));
}

// e *= e^(-period / time) while e > 0, ending at 0 below 1e-6.
template <typename V>
V decayed(V e, V time, float period) noexcept
{
    using L = fast::Lanes<V>;
    V next = e * expNegative(V(0.0f - period) / time);
    // An exponential alone would linger at tiny values. The cut gives a true 0, which the sample
    // counter in processImpactVoice tests for; from 1 it comes after about 13.8 decay times.
    next = L::select(next < V(0.000001f), V(0.0f), next);
    return L::select(e > V(0.0f), next, e);
}

// IMPACT VOICE's knobs and rates for one sample.
struct ImpactSettings
{
    // The fields are filled by position in processImpactVoice, so their order has to match that
    // initialiser. Tone and decay are the knobs before their CVs, which impactLanes adds per
    // channel.
    float tone;
    float decay;
    float snap;
    float bodyLevel;
    float level;
    Drive drive;
    float period;
    float maxCutoff;
    float rate;
};

// IMPACT VOICE's per-channel values of one sample: inputs, the wrapped phases and the state carried.
// Left uninitialised: a sample fills the channels it runs (fast::laneChannels), spare lanes with 0.
struct ImpactLanes
{
    // Pitch is in octaves with TUNE already added, and elapsed is in seconds since the strike.
    ChannelValues pitch, toneCv, decayCv, noise, elapsed;
    // Frequency is in Hz before the sweep; sweep is the factor that multiplies it for the body
    // phase alone.
    ChannelValues bodyPhase, secondPhase, frequency, sweep;
    // Copied in from the channel state before the lanes run. All but accent are changed there and
    // copied back afterwards.
    ChannelValues bodyEnvelope, noiseEnvelope, noiseLow, accent;

    // An array added to this struct belongs in the list below too. Otherwise a vector group that
    // runs past the last channel would read it uninitialised.
    void clear(std::size_t c) noexcept
    {
        for (ChannelValues* a : { &pitch, &toneCv, &decayCv, &noise, &elapsed, &bodyPhase, &secondPhase, &frequency,
                                  &sweep, &bodyEnvelope, &noiseEnvelope, &noiseLow, &accent })
            (*a)[c] = 0.0f;
    }
};

// IMPACT VOICE from channel c: the model's tone and noise, the three outputs and the envelopes' decay.
template <typename V>
void impactLanes(int m, const ImpactSettings& k, ImpactLanes& s, PortSignals& out, std::size_t c, fast::LaneTag<V> tag) noexcept
{
    // Each volt of CV adds a tenth of the knob's range: 0.5 with 3 V gives 0.8.
    const V t = fast::limit(V(k.tone) + V(0.1f) * fast::load(&s.toneCv[c], tag), 0.0f, 1.0f);
    // 5 V of CV doubles the decay time, -5 V halves it, within 5 ms to 5 s.
    const V decay = fast::limit(V(k.decay) * fast::exp2(V(0.2f) * fast::load(&s.decayCv[c], tag)), 0.005f, 5.0f);
    const V p1 = fast::load(&s.bodyPhase[c], tag);
    const V p2 = fast::load(&s.secondPhase[c], tag);
    const V r = fast::load(&s.noise[c], tag);
    // Squaring the tone gives the low end finer steps: 0 gives 350 Hz, 0.5 gives 4850 Hz and 1
    // gives 18350 Hz, unless the sample rate's limit is lower.
    const V cutoff = fast::limit(V(350.0f) + V(18000.0f) * t * t, 50.0f, k.maxCutoff);
    const V lp = fast::load(&s.noiseLow[c], tag) + (r - fast::load(&s.noiseLow[c], tag)) * lowPassCoefficient(cutoff, k.rate);
    fast::store(lp, &s.noiseLow[c]);
    const V hp = r - lp;
    // Tone 0 gives the low-passed noise, tone 1 the rest above it, and between them a blend of
    // both.
    const V colored = exactLerpLanes(lp, hp, t);

    const V sA = fast::sinTurns(p1);
    V tonal = V(0.0f);
    V noise = V(0.0f);
    // The noise fades faster than the body unless a model sets its own time below.
    V noiseDecay = V(0.72f) * decay;
    switch (m)
    {
        case 0:
            tonal = sA + V(0.18f) * fast::sinTurns(V(2.0f) * p1);
            noise = hp;
            // 12 ms at snap 0 and 40 ms at snap 1, independent of the decay knob: a short click on
            // the strike.
            noiseDecay = V(0.012f + 0.028f * k.snap);
            break;
        case 1:
            tonal = V(0.67f) * sA + V(0.33f) * fast::sinTurns(p2);
            noise = colored;
            break;
        // Noise alone: tonal stays 0, so the body output is silent for this model.
        case 2:
        {
            const V e = fast::load(&s.elapsed[c], tag);
            // Four bursts at 0, 12, 24 and 38 ms over a floor of 0.22 that carries the tail. At 12
            // ms the first has fallen to 0.008, so the sum is 0.008 + 0.85 + 0.22 = 1.08. The
            // times count from the strike, which sets the channel's sample counter to 0.
            V b = burst(e) + V(0.85f) * burst(e - V(0.012f)) + V(0.72f) * burst(e - V(0.024f)) + V(0.6f) * burst(e - V(0.038f)) + V(0.22f);
            b = fast::Lanes<V>::select(b < V(1.5f), b, V(1.5f));
            noise = colored * b;
            break;
        }
        case 3:
            // The product of two square waves: +0.7 where their signs agree and -0.7 where they
            // differ, which brings out sum and difference tones.
            tonal = V(0.7f) * signOf(sA) * signOf(fast::sinTurns(p2));
            noise = V(0.6f) * hp;
            noiseDecay = V(0.24f) * decay;
            break;
        case 4:
            // The second oscillator shifts the body's phase by up to 1 radian at tone 0 and 5 at
            // tone 1. The shift is in radians, so p1 is scaled by 2 pi and fast::sin is used
            // instead of sinTurns.
            tonal = V(0.85f) * fast::sin(V(twoPi) * p1 + (V(1.0f) + V(4.0f) * t) * fast::sinTurns(p2));
            noise = V(0.3f) * colored;
            break;
        default:
            tonal = sA + V(0.24f) * fast::sinTurns(V(2.0f) * p1);
            noise = V(0.18f) * lp;
            noiseDecay = V(0.18f) * decay;
            break;
    }
    const V accent = fast::load(&s.accent[c], tag);
    const V bodyEnvelope = fast::load(&s.bodyEnvelope[c], tag);
    const V noiseEnvelope = fast::load(&s.noiseEnvelope[c], tag);
    // Uses the envelope before this sample's decay, so the sample of the strike sounds at the full
    // level of 1.
    const V bodyOut = V(5.0f) * accent * bodyEnvelope * tonal * V(k.bodyLevel);
    const V noiseOut = V(5.0f) * accent * V(k.snap) * noiseEnvelope * noise;
    // The factor 0.2 brings the 5 V scale to 1, the range in which Drive keeps its end points. The
    // main output multiplies by 5 again.
    const V mix = k.drive(V(0.2f * k.level) * (bodyOut + noiseOut));
    fast::store(V(5.0f) * mix, &out[imMain].values[c]);
    // The two separate outputs are taken ahead of the drive, so they stay undistorted and do not
    // add up to the main output once drive is on.
    fast::store(bodyOut * V(k.level), &out[imBody].values[c]);
    fast::store(noiseOut * V(k.level), &out[imNoise].values[c]);

    fast::store(decayed(bodyEnvelope, decay, k.period), &s.bodyEnvelope[c]);
    // At the shortest decay of 5 ms, model 3 would get 1.2 ms and model 5 only 0.9 ms; both are
    // raised to 3 ms.
    const V noiseTime = fast::Lanes<V>::select(noiseDecay > V(0.003f), noiseDecay, V(0.003f));
    fast::store(decayed(noiseEnvelope, noiseTime, k.period), &s.noiseEnvelope[c]);
}

// KINETIC SKIN's knobs and rates for one sample.
struct SkinSettings
{
    // Filled by position in processKineticSkin, so the order of the fields has to match that
    // initialiser.
    float decay;
    float gain;
    Drive drive;
    // The extra factor per sample while the choke is held; a channel that is not choked gets 1
    // instead.
    float chokeDamping;
    float period;
    float rate;
};

// KINETIC SKIN's per-channel values of one sample (active 1 or 0); filled like ImpactLanes.
struct SkinLanes
{
    // Pitch enters as volts and is overwritten with a frequency ratio before the phases advance.
    // Damping is a factor per sample and elapsed is in seconds.
    ChannelValues tension, material, couple, decayCv, pitch, elapsed, damping, active, noise, phaseA, phaseB;
    ChannelValues amplitudeA, amplitudeB, exciter, exciterLow;

    // Each array of the struct has to be listed here, or spare lanes would feed uninitialised
    // values into the vector code.
    void clear(std::size_t c) noexcept
    {
        for (ChannelValues* a : { &tension, &material, &couple, &decayCv, &pitch, &elapsed, &damping, &active, &noise,
                                  &phaseA, &phaseB, &amplitudeA, &amplitudeB, &exciter, &exciterLow })
            (*a)[c] = 0.0f;
    }
};

// KINETIC SKIN from channel c: the coupled membranes' exchange and decay, the noise exciter and the
// four outputs of the sounding voices (0 V from the others).
template <typename V>
void skinLanes(const SkinSettings& k, SkinLanes& s, PortSignals& out, std::size_t c, fast::LaneTag<V> tag) noexcept
{
    using L = fast::Lanes<V>;
    const auto sounding = fast::load(&s.active[c], tag) != V(0.0f);
    if (!fast::anyLane(sounding))
        return; // silent voices leave their outputs at 0 V and their state as it is
    const V material = fast::load(&s.material[c], tag);
    const V couple = fast::load(&s.couple[c], tag);
    // One volt doubles the time here, against five volts in the other two voices.
    const V decay = fast::limit(V(k.decay) * fast::exp2(fast::load(&s.decayCv[c], tag)), 0.01f, 20.0f);
    const V q = fast::load(&s.damping[c], tag);
    const V period = V(0.0f - k.period);
    // The share of the difference that is kept per sample. A negative couple counts as no
    // coupling: its exponential would exceed 1 and drive the two amplitudes apart. Couple 1 at 48
    // kHz passes on about 0.09 percent per sample.
    const V coupling = L::select(couple < V(0.0f), V(1.0f), expNegative(V(-45.0f) * couple / V(k.rate)));
    const V a = fast::load(&s.amplitudeA[c], tag);
    const V b = fast::load(&s.amplitudeB[c], tag);
    // What leaves A arrives in B, so the exchange keeps their sum: 1 and 0 with a share of 0.1
    // become 0.9 and 0.1.
    const V exchange = (V(1.0f) - coupling) * (a - b);
    const V amplitudeA = (a - exchange) * expNegative(period / decay) * q;
    // Material sets how long B rings beside A, from 0.55 times A's decay at 0 to 1.45 times at 1.
    const V amplitudeB = (b + exchange) * expNegative(period / ((V(0.55f) + V(0.9f) * material) * decay)) * q;
    // 4 to 49 ms by material alone. The decay knob has no part in it, but the choke does.
    const V exciterLevel = fast::load(&s.exciter[c], tag) * (expNegative(period / (V(0.004f) + V(0.045f) * material)) * q);

    const V w = fast::load(&s.noise[c], tag);
    const V low = fast::load(&s.exciterLow[c], tag);
    const V exciterLow = low + (w - low) * lowPassCoefficient(V(400.0f) + V(7000.0f) * material, k.rate);
    // Subtracting the low-passed noise leaves its high part; a higher material raises the cutoff
    // and thins the sound.
    const V exciter = exciterLevel * (w - exciterLow);
    const V skinA = fast::sinTurns(fast::load(&s.phaseA[c], tag)) * amplitudeA;
    const V skinB = fast::sinTurns(fast::load(&s.phaseB[c], tag)) * amplitudeB;
    const V main = k.drive(skinA + V(0.82f) * skinB + V(0.55f) * exciter);
    const V gain = V(k.gain);
    // A group can mix sounding and silent channels, and all its lanes are computed. The select
    // puts 0 V on the silent ones.
    fast::store(L::select(sounding, fast::safe(main * gain, 10.0f), V(0.0f)), &out[skMain].values[c]);
    fast::store(L::select(sounding, fast::safe(skinA * gain, 10.0f), V(0.0f)), &out[skSkinA].values[c]);
    fast::store(L::select(sounding, fast::safe(skinB * gain, 10.0f), V(0.0f)), &out[skSkinB].values[c]);
    fast::store(L::select(sounding, fast::safe(exciter * gain, 10.0f), V(0.0f)), &out[skExciter].values[c]);
    // Stored for silent lanes of the group as well. Their state is still unchanged, as
    // processKineticSkin copies back the active channels alone.
    fast::store(amplitudeA, &s.amplitudeA[c]);
    fast::store(amplitudeB, &s.amplitudeB[c]);
    fast::store(exciterLevel, &s.exciter[c]);
    fast::store(exciterLow, &s.exciterLow[c]);
}

// ALLOY SWARM's knobs and rates for one sample.
struct AlloySettings
{
    float decay;
    float strike;
    float inharmonicity;
    float damping;
    // Kept here because the metal's cutoff depends on no CV, so one value serves all channels. The
    // noise cutoff follows spread and is worked out per lane.
    float metalCoefficient;
    float noiseLevel;
    float gain;
    Drive drive;
    float period;
    float rate;
};

// ALLOY SWARM's per-channel values of one sample (active 1 or 0); filled like ImpactLanes.
struct AlloyLanes
{
    // Pitch enters as octaves and is overwritten with a frequency ratio before the phases advance.
    ChannelValues spread, decayCv, pitch, damping, active, noise, firstPhase, secondPhase;
    ChannelValues metalAmplitude, noiseAmplitude, metalLow, noiseLow;

    // Has to name each array of the struct, so that no spare lane is read uninitialised.
    void clear(std::size_t c) noexcept
    {
        for (ChannelValues* a : { &spread, &decayCv, &pitch, &damping, &active, &noise, &firstPhase, &secondPhase,
                                  &metalAmplitude, &noiseAmplitude, &metalLow, &noiseLow })
            (*a)[c] = 0.0f;
    }
};

// ALLOY SWARM from channel c: the metal and noise of the sounding voices (0 V from the others) and
// their amplitudes' decay.
template <typename V>
void alloyLanes(const AlloySettings& k, AlloyLanes& s, PortSignals& out, std::size_t c, fast::LaneTag<V> tag) noexcept
{
    using L = fast::Lanes<V>;
    const auto sounding = fast::load(&s.active[c], tag) != V(0.0f);
    if (!fast::anyLane(sounding))
        return; // silent voices leave their outputs at 0 V and their state as it is
    const V spread = fast::load(&s.spread[c], tag);
    const V decay = fast::limit(V(k.decay) * fast::exp2(V(0.2f) * fast::load(&s.decayCv[c], tag)), 0.008f, 12.0f);
    const V theta1 = V(twoPi) * fast::load(&s.firstPhase[c], tag);
    const V theta2 = V(twoPi) * fast::load(&s.secondPhase[c], tag);
    const V sA = fast::sin(theta1);
    const V sB = fast::sin(theta2);
    // The depth in radians by which the second oscillator modulates the others: 0.4 at
    // inharmonicity 0 and 4 at 1.
    const V index = V(0.4f + 3.6f * k.inharmonicity) * sB;
    const V metal = V(0.26f) * sA + V(0.22f) * sB + V(0.2f) * fast::sin(V(2.0f) * theta1 + index)
        + V(0.17f) * fast::sin(V(3.0f) * theta2 - V(0.37f) * index) + V(0.28f) * sA * fast::sin(V(1.5f) * theta2);
    const V metalLow = fast::load(&s.metalLow[c], tag) + (metal - fast::load(&s.metalLow[c], tag)) * V(k.metalCoefficient);
    // Damping moves the sound toward its low-passed form, at most 82 percent of the way, so some
    // of the bright part remains at full damping.
    const V damped = exactLerpLanes(metal, metalLow, V(0.82f * k.damping));

    const V r = fast::load(&s.noise[c], tag);
    // Spread moves the cutoff from 800 to 12800 Hz; the noise used is what lies above it.
    const V noiseLow = fast::load(&s.noiseLow[c], tag)
        + (r - fast::load(&s.noiseLow[c], tag)) * lowPassCoefficient(V(800.0f) + V(12000.0f) * spread, k.rate);
    const V hp = r - noiseLow;

    const V metalAmplitude = fast::load(&s.metalAmplitude[c], tag);
    const V noiseAmplitude = fast::load(&s.noiseAmplitude[c], tag);
    const V metalOut = damped * metalAmplitude;
    const V noiseOut = noiseAmplitude * hp * V(k.noiseLevel);
    // A softer strike lowers the noise in the mix, to 0.35 at strike 0. The separate noise output
    // does not carry this weight.
    const V main = k.drive(metalOut + noiseOut * V(0.35f + 0.65f * k.strike));
    fast::store(L::select(sounding, fast::safe(main * V(k.gain), 10.0f), V(0.0f)), &out[alMain].values[c]);
    fast::store(L::select(sounding, fast::safe(metalOut * V(k.gain), 10.0f), V(0.0f)), &out[alMetal].values[c]);
    fast::store(L::select(sounding, fast::safe(noiseOut * V(k.gain), 10.0f), V(0.0f)), &out[alNoise].values[c]);

    const V q = fast::load(&s.damping[c], tag);
    // The noise lasts 0.16 to 0.62 of the metal's decay as strike rises, and the select below
    // keeps it at 4 ms or longer.
    const V noiseTime = (V(0.16f + 0.46f * k.strike)) * decay;
    fast::store(metalAmplitude * (expNegative(V(0.0f - k.period) / decay) * q), &s.metalAmplitude[c]);
    fast::store(noiseAmplitude * (expNegative(V(0.0f - k.period) / L::select(noiseTime > V(0.004f), noiseTime, V(0.004f))) * q),
                &s.noiseAmplitude[c]);
    fast::store(metalLow, &s.metalLow[c]);
    fast::store(noiseLow, &s.noiseLow[c]);
}
} // namespace

// Plain loops handle triggers, noise draws and 64-bit phases, and vector lanes do the rest. State
// is copied into the lanes and back each sample. The strike has to come before the copy, and the
// frequencies before the phases, which in turn come before impactLanes.
void processImpactVoice(ModuleContext& x) noexcept
{
    ImpactVoiceState& state = x.slot.state<ImpactVoiceState>();
    const int m = roundClamped(x.parameter(imModel), 0, 5);
    const ImpactModel& model = impactModels[m];
    const std::size_t n = channelsOf(x.in, 0, 1, 2, 3, 4, 5);
    setChannels(x.out, 0, 3, n);
    const double sampleRate = x.engine.sampleRate();
    const auto rate = static_cast<float>(sampleRate);
    const float period = x.engine.samplePeriod();
    const float maxFrequency = static_cast<float>(0.35 * sampleRate);
    const float maxCutoff = static_cast<float>(0.42 * sampleRate);
    const float snap = x.parameter(imSnap);
    // Semitones to octaves, so that TUNE adds directly to the pitch input's volts.
    const float tune = x.parameter(imTune) / 12.0f;
    const ImpactSettings settings { x.parameter(imTone), x.parameter(imDecay), snap, x.parameter(imBodyLevel),
                                    x.parameter(imLevel), Drive(std::clamp(x.parameter(imDrive), 0.0f, 1.0f)),
                                    period, maxCutoff, rate };

    ImpactLanes lanes;
    for (std::size_t c = 0; c < n; ++c)
    {
        ImpactChannel& v = state.channels[c];
        if (risingEdge(x.input(imTrigger, c), v.previousTrigger))
        {
            // Both oscillators restart at 0, so the tone of a strike does not depend on where the
            // last one stopped.
            v.bodyPhase = v.secondPhase = 0.0;
            v.bodyEnvelope = v.noiseEnvelope = 1.0f;
            v.samples = 0;
            // Held until the next strike; later changes of the accent input do not alter a ringing
            // voice.
            v.accent = accentOf(x, imAccent, c);
        }
        // Comes after the trigger, so a choke wins over a strike in the same sample. It cuts at
        // once, while the other two voices fade out.
        if (x.input(imChoke, c) >= 1.0f)
            v.bodyEnvelope = v.noiseEnvelope = 0.0f;
        lanes.pitch[c] = tune + x.input(imPitch, c);
        lanes.toneCv[c] = x.input(imToneCv, c);
        lanes.decayCv[c] = x.input(imDecayCv, c);
        // Drawn for silent channels too, so the noise a channel gets depends on the channel count.
        const std::uint32_t word = nextRandom(x.slot.randomState);
        // The low 24 bits, which a float holds exactly, are mapped to -1 up to just below 1: 0
        // gives -1 and 8388608 gives 0.
        lanes.noise[c] = static_cast<float>(word & 0xFFFFFFu) / 8388608.0f - 1.0f;
        lanes.bodyEnvelope[c] = v.bodyEnvelope;
        lanes.noiseEnvelope[c] = v.noiseEnvelope;
        lanes.noiseLow[c] = v.noiseLow;
        lanes.accent[c] = v.accent;
        lanes.elapsed[c] = static_cast<float>(v.samples) * period;
    }
    for (std::size_t c = n; c < fast::laneChannels(n); ++c)
        lanes.clear(c);
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        const V e = fast::load(&lanes.bodyEnvelope[c], tag);
        const V f = fast::limit(V(model.baseHz) * fast::exp2(fast::load(&lanes.pitch[c], tag)), 20.0f, maxFrequency);
        fast::store(f, &lanes.frequency[c]);
        // Squaring the envelope makes the pitch fall back in half the body's decay time.
        fast::store(V(1.0f) + V(model.sweep * snap) * e * e, &lanes.sweep[c]);
    });
    for (std::size_t c = 0; c < n; ++c)
    {
        ImpactChannel& v = state.channels[c];
        const double f = static_cast<double>(period) * static_cast<double>(lanes.frequency[c]);
        lanes.bodyPhase[c] = wrap(v.bodyPhase, f * static_cast<double>(lanes.sweep[c]));
        lanes.secondPhase[c] = wrap(v.secondPhase, f * static_cast<double>(model.ratio));
    }
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) { impactLanes(m, settings, lanes, x.out, c, tag); });
    clearLanesPast(x.out, 0, 3, n);
    for (std::size_t c = 0; c < n; ++c)
    {
        ImpactChannel& v = state.channels[c];
        v.bodyEnvelope = lanes.bodyEnvelope[c];
        v.noiseEnvelope = lanes.noiseEnvelope[c];
        v.noiseLow = lanes.noiseLow[c];
        // The time since the strike stands still once both envelopes have reached 0.
        if ((v.bodyEnvelope > 0.0f || v.noiseEnvelope > 0.0f) && v.samples < counterLimit)
            ++v.samples;
    }
}

// Strikes and inputs are gathered first, then pitch, phases and skinLanes follow in that order.
// The last loop takes the state back, ends faded voices and drives END.
void processKineticSkin(ModuleContext& x) noexcept
{
    KineticSkinState& state = x.slot.state<KineticSkinState>();
    const std::size_t n = channelsOf(x.in, 0, 1, 2, 3, 4, 5, 6, 7, 8);
    setChannels(x.out, 0, 5, n);
    const double sampleRate = x.engine.sampleRate();
    const float rate = static_cast<float>(sampleRate);
    const float period = x.engine.samplePeriod();
    const std::uint32_t endLength = pulseSamples(sampleRate, 0.001);
    // The choke factor fades a voice by e every 6 ms on top of its own decay: at 48 kHz that is
    // e^(-1/288) = 0.9965 per sample.
    const SkinSettings settings { x.parameter(skDecay), x.parameter(skLevel) * 5.0f,
                                  Drive(std::clamp(x.parameter(skDrive), 0.0f, 1.0f)), expNegative(-period / 0.006f),
                                  period, rate };
    const float bendKnob = x.parameter(skBend);

    SkinLanes lanes;
    for (std::size_t c = 0; c < n; ++c)
    {
        SkinChannel& v = state.channels[c];
        // Evaluated apart from the choke test, since previousTrigger is touched nowhere else here.
        // Behind a short-circuit, a choked channel would keep an old trigger value.
        const bool edge = risingEdge(x.input(skTrigger, c), v.previousTrigger);
        const bool choked = x.input(skChoke, c) >= 1.0f;
        const float strike = std::clamp(x.parameter(skStrike) + 0.1f * x.input(skStrikeCv, c), 0.0f, 1.0f);
        lanes.tension[c] = std::clamp(x.parameter(skTension) + 0.1f * x.input(skTensionCv, c), 0.0f, 1.0f);
        lanes.material[c] = std::clamp(x.parameter(skMaterial) + 0.1f * x.input(skMaterialCv, c), 0.0f, 1.0f);
        // Limited from above alone; skinLanes reads a negative value as no coupling.
        lanes.couple[c] = std::min(x.parameter(skCouple) + 0.1f * x.input(skCoupleCv, c), 1.0f);
        lanes.decayCv[c] = x.input(skDecayCv, c);
        if (edge && !choked)
        {
            const float accent = accentOf(x, skAccent, c);
            // The square roots share out the strike's energy: for strike 0.25 the amplitudes are
            // 0.866 and 0.5, whose squares add up to 1.
            v.amplitudeA = std::sqrt(1.0f - strike) * accent;
            v.amplitudeB = std::sqrt(strike) * accent;
            v.exciter = (0.25f + 0.75f * lanes.material[c]) * accent;
            // A quarter turn is the sine's peak, so membrane A starts with a sharp attack. B
            // starts there too at strike 0 and at a zero crossing at strike 1.
            v.phaseA = 0.25;
            v.phaseB = 0.25 + 0.25 * static_cast<double>(strike);
            v.samples = 0;
            // A new strike cuts off an END pulse still running from the previous one.
            v.endCounter = 0;
            // An accent near 0 silences the voice without an END pulse, as the counter was just
            // set to 0.
            v.active = accent > 0.0001f ? 1 : 0;
        }
        lanes.pitch[c] = x.input(skPitch, c);
        lanes.elapsed[c] = static_cast<float>(v.samples) / rate;
        lanes.damping[c] = choked ? settings.chokeDamping : 1.0f;
        lanes.active[c] = v.active == 1 ? 1.0f : 0.0f;
        // Silent channels draw nothing and so leave the slot's random word where it is.
        lanes.noise[c] = v.active == 1 ? nextBipolar(x.slot.randomState) : 0.0f;
        lanes.amplitudeA[c] = v.amplitudeA;
        lanes.amplitudeB[c] = v.amplitudeB;
        lanes.exciter[c] = v.exciter;
        lanes.exciterLow[c] = v.exciterLow;
    }
    for (std::size_t c = n; c < fast::laneChannels(n); ++c)
        lanes.clear(c);
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        // The bend is in semitones and fades by e every 25 ms. A bend of 12 starts one octave up,
        // at a ratio of 2, and is at about 1.29 after 25 ms.
        const V bend = V(bendKnob) * expNegative(V(0.0f) - fast::load(&lanes.elapsed[c], tag) / V(0.025f));
        fast::store(fast::exp2(fast::load(&lanes.pitch[c], tag) + bend / V(12.0f)), &lanes.pitch[c]);
    });
    for (std::size_t c = 0; c < n; ++c)
    {
        SkinChannel& v = state.channels[c];
        if (v.active != 1)
            continue;
        // The limits rise from 0.3 through 0.35 to 0.42 of the sample rate, so both membranes stay
        // below half of it.
        const double f = std::clamp(static_cast<double>(x.parameter(skPitchHz)) * static_cast<double>(lanes.pitch[c]), 10.0,
                                    0.3 * sampleRate);
        const double fA = std::clamp(f * static_cast<double>(0.75f + 0.5f * lanes.tension[c]), 10.0, 0.35 * sampleRate);
        // B lies 1.35 to 3.7 times above A. With material and tension at 0.5 the factor is 2.525,
        // so A at 200 Hz puts B at 505 Hz.
        const double fB = std::clamp(fA * static_cast<double>(1.35f + 2.2f * lanes.material[c] + 0.15f * lanes.tension[c]),
                                     10.0, 0.42 * sampleRate);
        lanes.phaseA[c] = wrap(v.phaseA, fA / sampleRate);
        lanes.phaseB[c] = wrap(v.phaseB, fB / sampleRate);
        // The display follows the first channel and keeps its last value once that voice is
        // silent.
        if (c == 0)
            x.engine.setDisplayValue(x.slotIndex, static_cast<float>(fA));
    }
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) { skinLanes(settings, lanes, x.out, c, tag); });
    clearLanesPast(x.out, 0, 4, n);
    for (std::size_t c = 0; c < n; ++c)
    {
        SkinChannel& v = state.channels[c];
        if (v.active == 1)
        {
            v.amplitudeA = lanes.amplitudeA[c];
            v.amplitudeB = lanes.amplitudeB[c];
            v.exciter = lanes.exciter[c];
            v.exciterLow = lanes.exciterLow[c];
            if (v.samples < counterLimit)
                ++v.samples;
            // Ends the voice at a sum of 0.0001 and clears the remainder, so that later samples
            // skip its noise and phases.
            if (v.amplitudeA + v.amplitudeB + v.exciter < 0.0001f)
            {
                v.active = 0;
                v.endCounter = endLength;
                v.amplitudeA = v.amplitudeB = v.exciter = 0.0f;
            }
        }
        // Read before the countdown, so the pulse starts in the sample that ends the voice and
        // lasts exactly endLength samples.
        x.out[skEnd].values[c] = v.endCounter > 0 ? 10.0f : 0.0f;
        if (v.endCounter > 0)
            --v.endCounter;
    }
}

// Runs in the same order as processKineticSkin, with the metal's amplitude also bending the pitch.
// That amplitude is read after the strike has set it, so the bend begins with the attack.
void processAlloySwarm(ModuleContext& x) noexcept
{
    AlloySwarmState& state = x.slot.state<AlloySwarmState>();
    const std::size_t n = channelsOf(x.in, 0, 1, 2, 3, 4, 5);
    setChannels(x.out, 0, 4, n);
    const double sampleRate = x.engine.sampleRate();
    const float rate = static_cast<float>(sampleRate);
    const float period = x.engine.samplePeriod();
    const std::uint32_t endLength = pulseSamples(sampleRate, 0.001);
    const float chokeDamping = expNegative(-period / 0.003f);
    const float strike = std::clamp(x.parameter(alStrike), 0.0f, 1.0f);
    const float inharmonicity = std::clamp(x.parameter(alInharmonicity), 0.0f, 1.0f);
    const float damping = std::clamp(x.parameter(alDamping), 0.0f, 1.0f);
    // Full damping gives 900 Hz, half gives 8650 Hz and none 16400 Hz, as far as the sample rate
    // allows.
    const float cutoff = std::clamp(900.0f + 15500.0f * (1.0f - damping), 100.0f, static_cast<float>(0.42 * sampleRate));
    const AlloySettings settings { x.parameter(alDecay), strike, inharmonicity, damping, lowPassCoefficient(cutoff, rate),
                                   std::clamp(x.parameter(alNoiseLevel), 0.0f, 1.0f),
                                   std::clamp(x.parameter(alLevel), 0.0f, 1.0f) * 5.0f,
                                   Drive(std::clamp(x.parameter(alDrive), 0.0f, 1.0f)), period, rate };

    AlloyLanes lanes;
    for (std::size_t c = 0; c < n; ++c)
    {
        AlloyChannel& v = state.channels[c];
        const bool edge = risingEdge(x.input(alTrigger, c), v.previousTrigger);
        const bool choked = x.input(alChoke, c) >= 1.0f;
        if (edge && !choked)
        {
            const float accent = accentOf(x, alAccent, c);
            v.metalAmplitude = v.noiseAmplitude = accent;
            // The two phases start mirrored around the sine's peak, both at a height of 0.707 for
            // strike 0, and meet on the peak for strike 1.
            v.firstPhase = 0.125 + 0.125 * static_cast<double>(strike);
            v.secondPhase = 0.375 - 0.125 * static_cast<double>(strike);
            v.active = accent > 0.0001f ? 1 : 0;
            v.endCounter = 0;
            // Clears what the filters hold from the last strike, so it does not leak into the new
            // attack.
            v.metalLow = v.noiseLow = 0.0f;
        }
        lanes.spread[c] = std::clamp(x.parameter(alSpread) + 0.1f * x.input(alSpreadCv, c), 0.0f, 1.0f);
        lanes.decayCv[c] = x.input(alDecayCv, c);
        // A hard strike starts up to 0.22 octaves sharp, a ratio of 1.165, and settles as the
        // metal fades.
        lanes.pitch[c] = x.input(alPitch, c) + 0.22f * strike * v.metalAmplitude;
        lanes.damping[c] = choked ? chokeDamping : 1.0f;
        lanes.active[c] = v.active == 1 ? 1.0f : 0.0f;
        lanes.noise[c] = 0.0f;
        if (v.active == 1)
        {
            std::uint32_t word = nextRandom(x.slot.randomState);
            // Zero is a fixed point of xorshift: from it each further word would be 0 and the
            // noise would freeze, so the slot is seeded again.
            if (word == 0)
                word = x.slot.randomState = slotRandomSeed;
            lanes.noise[c] = static_cast<float>(word & 0xFFFFFFu) * 1.192093e-07f - 1.0f;
        }
        lanes.metalAmplitude[c] = v.metalAmplitude;
        lanes.noiseAmplitude[c] = v.noiseAmplitude;
        lanes.metalLow[c] = v.metalLow;
        lanes.noiseLow[c] = v.noiseLow;
    }
    for (std::size_t c = n; c < fast::laneChannels(n); ++c)
        lanes.clear(c);
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        fast::store(fast::exp2(fast::load(&lanes.pitch[c], tag)), &lanes.pitch[c]);
    });
    for (std::size_t c = 0; c < n; ++c)
    {
        AlloyChannel& v = state.channels[c];
        const double f = std::clamp(static_cast<double>(x.parameter(alPitchHz)) * static_cast<double>(lanes.pitch[c]), 20.0,
                                    0.28 * sampleRate);
        // Updated for a silent voice as well, so the display follows the pitch knob and input
        // between strikes.
        if (c == 0)
            x.engine.setDisplayValue(x.slotIndex, static_cast<float>(f));
        if (v.active == 1)
        {
            // From 1.24 to 4.32 times the first frequency; spread 0.5 without inharmonicity gives
            // 2.545.
            const double ratio = static_cast<double>(1.24f + 2.61f * lanes.spread[c] + 0.47f * inharmonicity);
            lanes.firstPhase[c] = wrap(v.firstPhase, f / sampleRate);
            lanes.secondPhase[c] = wrap(v.secondPhase, ratio * f / sampleRate);
        }
    }
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) { alloyLanes(settings, lanes, x.out, c, tag); });
    clearLanesPast(x.out, 0, 3, n);
    for (std::size_t c = 0; c < n; ++c)
    {
        AlloyChannel& v = state.channels[c];
        if (v.active == 1)
        {
            // Silent channels are left out, so their stored state does not change until the next
            // strike.
            v.metalAmplitude = lanes.metalAmplitude[c];
            v.noiseAmplitude = lanes.noiseAmplitude[c];
            v.metalLow = lanes.metalLow[c];
            v.noiseLow = lanes.noiseLow[c];
            // Both parts have to fade before the voice ends, since the noise may die long before
            // the metal.
            if (v.metalAmplitude < 0.00001f && v.noiseAmplitude < 0.00001f)
            {
                v.metalAmplitude = v.noiseAmplitude = 0.0f;
                v.active = 0;
                v.endCounter = endLength;
            }
        }
        x.out[alEnd].values[c] = v.endCounter > 0 ? 10.0f : 0.0f;
        if (v.endCounter > 0)
            --v.endCounter;
    }
}

} // namespace kelto::morva
