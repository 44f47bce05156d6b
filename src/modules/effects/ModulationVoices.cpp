// Modulated short-delay voices, per sample. Delays are smoothed over 2 ms in samples; the wet
// tap is 4-point Lagrange (linear below 2 samples), the feedback tap linear. Line writes are
// limited to +-12, results to +-20 V.
#include "modules/effects/ModulationVoices.h"

#include "dsp/ExactSineLanes.h"
#include "modules/effects/ChoirVoices.h"
#include "modules/effects/ModulationWaves.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::detail
{
namespace
{

constexpr double twoPi = 6.283185307179586;

// Input order shared by the three types.
enum : std::size_t
{
    inLeft,
    inRight,
    inRateCv,
    inDepthCv,
    inCharacterCv,
    inMixCv,
    inReset
};

// What one sample of a type runs with (v = smoothed parameter values).
struct VoiceSettings
{
    std::size_t voiceCount = 1;
    int enabledVoices = 1; // VELVET CHOIR
    double baseMs = 0.0;
    double requestedMs = 0.0;
    double marginMs = 0.25;
    double feedback = 0.0;
    double ensemble = 0.0;
    double rightOffset = 0.0;
    float shape = 0.0f;
    double wander = 0.0;
    double tone = 0.0;
    double lowCut = 60.0;
    double mix = 0.0;
    double level = 1.0;
    double width = 1.0;
    double polarityTarget = 1.0;
};

VoiceSettings settingsFor(ModuleType type, const std::array<float, 16>& v, const std::array<float, 32>& parameters,
                          const std::array<float, 8>& in) noexcept
{
    VoiceSettings s;
    const double depthCv = in[inDepthCv];
    const double characterCv = in[inCharacterCv];
    switch (type)
    {
        case ModuleType::chromeCurrent:
            // rate, delay, depth, feedback, tone, stereo, mix, lowCut, shape, polarity, level
            s.baseMs = std::clamp(static_cast<double>(v[1]) + 0.25 * depthCv, 0.05, 12.0);
            s.requestedMs = static_cast<double>(v[2]) * s.baseMs * 0.95;
            s.marginMs = 0.05;
            s.feedback = std::clamp(static_cast<double>(v[3]) + 0.05 * characterCv, -0.92, 0.92);
            s.tone = v[4];
            s.rightOffset = static_cast<double>(v[5]) / 360.0;
            s.mix = v[6];
            s.lowCut = v[7];
            s.shape = std::clamp(v[8], 0.0f, 1.0f);
            s.polarityTarget = parameters[9] >= 0.5f ? -1.0 : 1.0;
            s.level = v[10];
            break;
        case ModuleType::velvetChoir:
            // rate, delay, depth, voices, spread, tone, feedback, mix, width, level, wander
            s.voiceCount = 4;
            s.enabledVoices = roundedSelector(parameters[3], 1, 4);
            s.baseMs = v[1];
            s.requestedMs = std::clamp(static_cast<double>(v[2]) + 0.4 * depthCv, 0.0, 16.0);
            s.rightOffset = static_cast<double>(v[4]) * 0.5;
            s.tone = v[5];
            s.feedback = std::clamp(static_cast<double>(v[6]) + 0.04 * characterCv, 0.0, 0.6);
            s.mix = v[7];
            s.width = v[8];
            s.level = v[9];
            s.wander = v[10];
            break;
        default:
            // DRIFT ENSEMBLE: rate, depth, delay, ensemble, wander, stereo, shape, mix, level, tone
            s.voiceCount = 3;
            s.requestedMs = std::clamp(static_cast<double>(v[1]) + 0.4 * depthCv, 0.0, 16.0);
            s.baseMs = v[2];
            s.ensemble = std::clamp(static_cast<double>(v[3]) + 0.1 * characterCv, 0.0, 1.0);
            s.wander = v[4];
            s.rightOffset = static_cast<double>(v[5]) / 360.0;
            s.shape = std::clamp(v[6], 0.0f, 1.0f);
            s.mix = v[7];
            s.level = v[8];
            s.tone = v[9];
            break;
    }
    s.mix = std::clamp(s.mix + 0.1 * in[inMixCv], 0.0, 1.0);
    return s;
}

double towards(double value, double target, double maxStep) noexcept
{
    return value + std::clamp(target - value, -maxStep, maxStep);
}

// The two taps of a voice at distance d >= 1: the feedback tap as EffectRing::readLinear takes it, and
// the wet tap, from d = 2 the 4-point Lagrange read over the samples floor(d) - 1 .. floor(d) + 2 ago
// (below, the feedback tap). They share the two middle samples.
struct VoiceTaps
{
    double wet = 0.0;
    double feedback = 0.0;
};

VoiceTaps voiceTaps(const EffectRing& line, double d) noexcept
{
    const double whole = std::floor(d);
    const double f = d - whole;
    const auto i = static_cast<std::size_t>(whole);
    const double x0 = line.read(i);
    const double x1 = line.read(i + 1);
    const double feedback = static_cast<float>((1.0 - f) * x0 + f * x1);
    if (!(d >= 2.0))
        return {feedback, feedback};
    const double xm1 = line.read(i - 1);
    const double x2 = line.read(i + 2);
    const double wet = -f * (f - 1.0) * (f - 2.0) / 6.0 * xm1 + (f + 1.0) * (f - 1.0) * (f - 2.0) / 2.0 * x0 -
                       (f + 1.0) * f * (f - 2.0) / 2.0 * x1 + (f + 1.0) * f * (f - 1.0) / 6.0 * x2;
    return {wet, feedback};
}

// x - floor(x) for a phase of 0..2, as a phase that grows by less than a turn per sample has.
double belowOneTurn(double x) noexcept { return x >= 1.0 ? x - 1.0 : x; }

double denormalToZero(double x) noexcept { return std::fabs(x) < 1e-24 ? 0.0 : x; }

// The LFO of each channel and voice with the wander mixed in, and the plain wave at the LFO phase (for
// the motion result).
struct VoiceLfos
{
    std::array<std::array<double, 4>, 2> values{};
    float wave = 0.0f;
};

double voiceOffsetOf(ModuleType type, std::size_t voice) noexcept
{
    return type == ModuleType::driftEnsemble ? static_cast<double>(voice) / 3.0 : 0.0;
}

double withWander(double lfo, double wander, double n) noexcept
{
    return (lfo + n * wander * 0.25) / (1.0 + wander * 0.25);
}

// The wander's sine of each channel and voice, sin(2 pi (phase + 0.271 voice + 0.173 channel)), at index
// channel * voices + voice, in double lanes (relative error below 2^-40).
std::array<double, 8> wanderSines(double phase, std::size_t voices) noexcept
{
    using D = fast::DoubleLanes;
    alignas(32) std::array<double, 8> sines{};
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t vi = 0; vi < voices; ++vi)
            sines[c * voices + vi] = phase + static_cast<double>(vi) * 0.271 + static_cast<double>(c) * 0.173;
    for (std::size_t i = 0; i < 2 * voices; i += D::size)
        osc::sinTurnsDouble(D::load_aligned(&sines[i])).store_aligned(&sines[i]);
    return sines;
}

// CHROME CURRENT and DRIFT ENSEMBLE (up to three voices): modulationWave at each voice's phase and at
// the LFO's own, all at once.
VoiceLfos waveLfos(ModuleType type, const ModulationState& st, const VoiceSettings& s) noexcept
{
    const std::size_t voices = s.voiceCount;
    const std::size_t plain = 2 * voices; // the LFO's own phase follows the voices'
    std::array<double, modulationWaveLanes> phases {};
    std::array<float, modulationWaveLanes> waves {};
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t vi = 0; vi < voices; ++vi)
            phases[c * voices + vi] =
                st.lfoPhase + static_cast<double>(c) * s.rightOffset + voiceOffsetOf(type, vi);
    phases[plain] = st.lfoPhase;
    modulationWaves(phases.data(), waves.data(), plain + 1, s.shape);
    const bool wandering = s.wander > 0.0;
    const std::array<double, 8> wander = wandering ? wanderSines(st.wanderPhase, voices) : std::array<double, 8>{};
    VoiceLfos lfos;
    for (std::size_t i = 0; i < plain; ++i)
    {
        const double lfo = waves[i];
        lfos.values[i / voices][i % voices] = wandering ? withWander(lfo, s.wander, wander[i]) : lfo;
    }
    lfos.wave = waves[plain];
    return lfos;
}

// CHROME CURRENT and DRIFT ENSEMBLE: each channel's voices one by one, each tap divided by the divisor.
VoiceSums waveVoices(ModuleType type, ModulationSlot& slot, const VoiceSettings& s, double effectiveMs,
                     const std::array<double, 4>& gains, double divisor, double sr) noexcept
{
    ModulationState& st = slot.state;
    const VoiceLfos lfos = waveLfos(type, st, s);
    const double lineLimit = static_cast<double>(slot.lines[0].length) - 4.0;
    VoiceSums sums;
    sums.wave = lfos.wave;
    for (std::size_t c = 0; c < 2; ++c)
    {
        const EffectRing& line = slot.lines[c];
        for (std::size_t vi = 0; vi < s.voiceCount; ++vi)
        {
            double d = sr * (s.baseMs + lfos.values[c][vi] * effectiveMs) * 0.001;
            if (!(d >= 1.0))
                d = 1.0;
            double& smoothed = st.smoothedDelays[c][vi];
            if (st.initialised)
                smoothed += (d - smoothed) * st.delaySmoothing;
            else
                smoothed = d;
            if (gains[vi] == 0.0)
                continue;
            const double distance = limitDistance(smoothed, 1.0, lineLimit);
            const VoiceTaps taps = voiceTaps(line, distance);
            sums.wet[c] += gains[vi] * taps.wet / divisor;
            sums.feedback[c] += gains[vi] * taps.feedback / divisor;
        }
    }
    return sums;
}

// VELVET CHOIR: its eight voices in lanes.
VoiceSums choirVoices(ModulationState& st, const std::array<EffectRing, 2>& lines, const VoiceSettings& s,
                      double effectiveMs, double sr, float spread) noexcept
{
    return runChoirVoices(st, lines, {s.baseMs, effectiveMs, s.wander, sr, spread, s.enabledVoices});
}

} // namespace

std::size_t modulationLineLength(double sr) noexcept
{
    return static_cast<std::size_t>(std::ceil(0.1 * sr)) + 16;
}

std::array<float, 8> runModulationVoices(ModulationSlot& slot, const std::array<float, 32>& parameters,
                                         const std::array<float, 8>& in, double sr) noexcept
{
    ModulationState& st = slot.state;
    const auto type = static_cast<ModuleType>(slot.type);
    const bool choir = type == ModuleType::velvetChoir;
    const bool filteredWet = type != ModuleType::chromeCurrent;
    const double inL = in[inLeft];
    const double inR = in[inRight];

    // 2. Reset edge restarts both phases.
    if (armedEdge(st.resetArmed, in[inReset]))
    {
        st.lfoPhase = 0.0;
        st.wanderPhase = 0.0;
    }

    // 3. Settings; the depth never swings the delay below the margin.
    const VoiceSettings s = settingsFor(type, slot.header.values, parameters, in);
    const double effectiveMs = std::min(s.requestedMs, std::max(0.0, s.baseMs - s.marginMs));

    // 4. Coefficients on the first sample and every 16th after (the curves again only for a new argument).
    if (st.coefficientCounter == 0)
    {
        const auto exp = [](double x) { return std::exp(x); };
        st.toneHz = std::min(s.tone, 0.42 * sr);
        st.toneCoefficient = 1.0 - st.toneCurve.of(-twoPi * st.toneHz / sr, exp);
        st.lowCutCoefficient = st.lowCutCurve.of(
            type == ModuleType::chromeCurrent ? -twoPi * s.lowCut / sr : -376.99111843077515 / sr, exp);
        st.delaySmoothing = 1.0 - st.smoothingCurve.of(-1.0 / (0.002 * sr), exp);
        st.polarityStep = 2.0 / (0.01 * sr);
        st.fadeStep = 1.0 / (0.01 * sr);
    }
    st.coefficientCounter = (st.coefficientCounter + 1) & 15u;

    // 5. Polarity slews over 10 ms per full flip (choir voices fade over 10 ms with their taps).
    st.polarity = st.initialised ? towards(st.polarity, s.polarityTarget, st.polarityStep) : s.polarityTarget;
    std::array<double, 4> gains{1.0, 0.0, 0.0, 0.0};
    double divisor = 1.0;
    if (type == ModuleType::driftEnsemble)
    {
        gains = {1.0, s.ensemble / 2.0, s.ensemble / 2.0, 0.0};
        divisor = std::max(1.0, 1.0 + s.ensemble);
    }

    // 6. Voices per channel: modulated read positions, wet and feedback taps.
    const VoiceSums sums = choir ? choirVoices(st, slot.lines, s, effectiveMs, sr, slot.header.values[4])
                                 : waveVoices(type, slot, s, effectiveMs, gains, divisor, sr);
    std::array<double, 2> wet = sums.wet;
    for (std::size_t c = 0; c < 2; ++c)
    {
        const double fbSum = sums.feedback[c];
        double& lp = st.toneLowpass[c];
        lp = denormalToZero(lp + (fbSum - lp) * st.toneCoefficient);
        const double r = st.lowCutCoefficient;
        st.lowCutOutput[c] = denormalToZero(r * st.lowCutOutput[c] + (lp - st.previousLowpass[c]) * (1.0 + r) / 2.0);
        st.previousLowpass[c] = lp;
        st.feedbackSignal[c] = st.lowCutOutput[c];
        if (filteredWet)
        {
            st.wetLowpass[c] += (wet[c] - st.wetLowpass[c]) * st.toneCoefficient;
            wet[c] = st.wetLowpass[c];
        }
    }

    // 7. Line writes with feedback (the choir cross-mixes the two sides).
    const double fL = choir ? 0.65 * st.feedbackSignal[0] + 0.35 * st.feedbackSignal[1] : st.feedbackSignal[0];
    const double fR = choir ? 0.65 * st.feedbackSignal[1] + 0.35 * st.feedbackSignal[0] : st.feedbackSignal[1];
    const std::array<double, 2> writes{inL + s.feedback * fL, inR + s.feedback * fR};
    for (std::size_t c = 0; c < 2; ++c)
    {
        double value = std::isfinite(writes[c]) ? writes[c] : 0.0;
        if (std::fabs(value) > 12.0)
            slot.header.flags |= 1u << 2;
        slot.lines[c].write(static_cast<float>(std::clamp(value, -12.0, 12.0)));
    }

    // 8. Choir width.
    if (choir)
    {
        const double mid = (wet[0] + wet[1]) / 2.0;
        const double side = (wet[0] - wet[1]) / 2.0 * s.width;
        wet = {mid + side, mid - side};
    }

    // 9. Results.
    const double polarity = st.polarity;
    const std::array<double, 4> audio{(inL * (1.0 - s.mix) + polarity * wet[0] * s.mix) * s.level,
                                      (inR * (1.0 - s.mix) + polarity * wet[1] * s.mix) * s.level,
                                      polarity * wet[0] * s.level, polarity * wet[1] * s.level};
    std::array<float, 8> out{};
    for (std::size_t k = 0; k < 4; ++k)
    {
        if (!(std::fabs(audio[k]) <= 20.0))
            slot.header.flags |= 1u << 2;
        out[k] = limit20(audio[k]);
    }
    const float motion = 5.0f * sums.wave;
    out[4] = motion;

    // 10. Flags: bit 2 kept through the block, bit 5 depth limited by the margin.
    std::uint32_t flags = slot.header.flags & (1u << 2);
    if (effectiveMs + 0.000001 < s.requestedMs)
        flags |= 1u << 5;
    slot.header.flags = flags;

    // 11. Advance the LFO and the wander.
    const double octaves = st.rateCvCurve.of(in[inRateCv], [](double cv) { return std::exp2(0.2 * cv); });
    double rate = static_cast<double>(slot.header.values[0]) * octaves;
    rate = std::isfinite(rate) ? std::clamp(rate, 0.005, 20.0) : 0.005;
    st.lfoPhase = belowOneTurn(st.lfoPhase + rate / sr);
    st.wanderPhase = belowOneTurn(st.wanderPhase + 0.371 * rate / sr);
    st.initialised = true;

    // 12. Reading fields.
    auto& f = slot.header.readingFields;
    const auto& v = slot.header.values;
    f[0] = static_cast<float>(rate);
    f[10] = out[2];
    f[11] = out[3];
    switch (type)
    {
        case ModuleType::chromeCurrent:
            f[1] = static_cast<float>(st.smoothedDelays[0][0] / sr * 1000.0);
            f[2] = static_cast<float>(st.smoothedDelays[1][0] / sr * 1000.0);
            f[3] = static_cast<float>(s.feedback);
            f[4] = static_cast<float>(st.toneHz);
            f[5] = v[2];
            f[6] = static_cast<float>(s.mix);
            f[7] = v[5];
            f[8] = s.shape;
            f[9] = motion;
            f[12] = static_cast<float>(s.level);
            f[13] = v[7];
            break;
        case ModuleType::velvetChoir:
            f[1] = static_cast<float>(s.baseMs);
            f[2] = static_cast<float>(effectiveMs);
            f[3] = static_cast<float>(st.voiceGains[0] + st.voiceGains[1] + st.voiceGains[2] + st.voiceGains[3]);
            f[4] = v[4];
            f[5] = static_cast<float>(st.toneHz);
            f[6] = static_cast<float>(s.feedback);
            f[7] = static_cast<float>(s.mix);
            f[8] = v[8];
            f[9] = static_cast<float>(s.wander);
            f[12] = static_cast<float>(st.lfoPhase);
            f[13] = static_cast<float>(s.level);
            break;
        default:
            f[1] = static_cast<float>(s.baseMs);
            f[2] = static_cast<float>(effectiveMs);
            f[3] = static_cast<float>(s.ensemble);
            f[4] = static_cast<float>(s.wander);
            f[5] = v[5];
            f[6] = s.shape;
            f[7] = static_cast<float>(s.mix);
            f[8] = static_cast<float>(s.level);
            f[9] = static_cast<float>(st.toneHz);
            f[12] = static_cast<float>(st.lfoPhase);
            f[13] = motion;
            break;
    }
    return out;
}

} // namespace kelto::morva::detail
