#include "modules/filters/LadderDiode.h"

#include "engine/ModuleReadings.h"
#include "engine/RackEngine.h"
#include "modules/filters/FilterLanes.h"
#include "modules/filters/FilterMath.h"
#include "modules/shared/FastMath.h"

#include <algorithm>
#include <array>

namespace kelto::morva
{
namespace
{
using filters::controlLanes;
using filters::loadChannels;
using filters::safeLanes;

enum LadderInput : std::size_t { ladderAudio, ladderCutoffCv, ladderResonanceCv, ladderDriveCv };
enum LadderOutput : std::size_t { ladderTwoPole, ladderFourPole, ladderSaturated };
enum DiodeInput : std::size_t { diodeAudio, diodeCutoffCv, diodeResonanceCv, diodeCharacterCv };
enum DiodeOutput : std::size_t { diodeLowpass, diodeBandpass, diodeHighpass };

// Resonance and drive: the knob plus a tenth of the CV, limited to 0..1.
template <typename V>
V unitControl(float knob, V cv) noexcept
{
    return controlLanes(knob, 0.1f, cv, 0.0f, 1.0f);
}

template <typename V>
V diodeCharacter(float knob, V cv) noexcept
{
    return controlLanes(knob, 0.1f, cv, -1.0f, 1.0f);
}

// One stage of the ladder: a one-pole step bent by a soft tanh, tiny values flushed to 0.
template <typename V>
V ladderStage(V stored, V input, V a) noexcept
{
    using L = fast::Lanes<V>;
    const V next = stored + a * (input - stored);
    const V y = fast::tanh(V(0.22f) * next) * V(1.0f / 0.22f);
    return safeLanes(L::select(filters::magnitudeLanes(y) < V(1e-20f), V(0.0f), y), 10.0f);
}

} // namespace

void processLadderMorva(ModuleContext& x) noexcept
{
    LadderMorvaState& s = x.slot.state<LadderMorvaState>();
    s.controls.advance(x.slot.parameters, x.engine.rampLength());
    const auto& p = s.controls.values;

    const std::size_t n = channelsOf(x.in, ladderAudio, ladderCutoffCv, ladderResonanceCv, ladderDriveCv);
    setChannels(x.out, ladderTwoPole, 3, n);

    const double sampleRate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();
    const float maxHz = static_cast<float>(0.42 * sampleRate);
    const float level = std::clamp(p[4], 0.0f, 1.0f);
    const bool knobsKept = s.knobKeys.keep({ p[0], p[3], period });
    const PolySignal& audio = x.in[ladderAudio];
    const PolySignal& cutoffCv = x.in[ladderCutoffCv];
    const PolySignal& resonanceCv = x.in[ladderResonanceCv];
    const PolySignal& driveCv = x.in[ladderDriveCv];

    // The input stage, then each one-pole stage for all channels in turn: the lane groups of one pass
    // are independent of each other, so that their long tanh chains overlap.
    std::array<float, polyChannelCount> signal {};
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        const std::array<V, 1> cv { loadChannels(cutoffCv, c, tag) };
        if (!s.channelKeys.keep(cv, c) || !knobsKept)
        {
            const V cutoff = filters::exponentialFrequency(p[0], cv[0], p[3], 10.0f, maxHz);
            fast::store(cutoff, &s.cutoff[c]);
            fast::store(filters::clampLanes(filters::onePoleCoefficient(cutoff, period), 0.0001f, 0.96f),
                        &s.coefficient[c]);
        }
        const V resonance = unitControl(p[1], loadChannels(resonanceCv, c, tag));
        const V drive = unitControl(p[2], loadChannels(driveCv, c, tag));
        const V fourth = fast::load(&s.stages[3][c], tag);
        const V u = fast::tanh(V(0.2f) * (V(1.0f) + V(7.0f) * drive)
                               * (loadChannels(audio, c, tag) - V(0.92f) * resonance * fourth));
        fast::store(V(5.0f) * u, &signal[c]);
        fast::store(safeLanes(V(level) * V(5.0f) * u, 10.0f), &x.out[ladderSaturated].values[c]);
    });
    for (std::size_t stage = 0; stage < 4; ++stage)
        fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
            using V = typename decltype(tag)::type;
            const V stored = fast::load(&s.stages[stage][c], tag);
            const V y = ladderStage(stored, fast::load(&signal[c], tag), fast::load(&s.coefficient[c], tag));
            fast::store(filters::withinChannels(y, stored, c, n), &s.stages[stage][c]);
            fast::store(y, &signal[c]);
            if (stage == 1 || stage == 3)
                fast::store(safeLanes(V(level) * y, 10.0f), &x.out[stage == 1 ? ladderTwoPole : ladderFourPole].values[c]);
        });
    clearLanesPast(x.out, ladderTwoPole, 3, n);

    const float cutoff = s.cutoff[0];
    x.engine.setDisplayValue(x.slotIndex, cutoff);
    LadderResponseReading& r = x.slot.reading<LadderResponseReading>();
    r.cutoff = cutoff;
    r.resonance = unitControl(p[1], readChannel(resonanceCv, 0));
    r.drive = unitControl(p[2], readChannel(driveCv, 0));
    r.level = level;
    r.coefficient = s.coefficient[0];
    r.sampleRate = static_cast<float>(sampleRate);
    r.channels = static_cast<std::uint8_t>(n);
    r.valid = 1;
}

void processDiodeRidge(ModuleContext& x) noexcept
{
    DiodeRidgeState& s = x.slot.state<DiodeRidgeState>();
    s.controls.advance(x.slot.parameters, x.engine.rampLength());
    const auto& p = s.controls.values;

    const std::size_t n = channelsOf(x.in, diodeAudio, diodeCutoffCv, diodeResonanceCv, diodeCharacterCv);
    setChannels(x.out, diodeLowpass, 3, n);

    const double sampleRate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();
    const float maxHz = static_cast<float>(0.42 * sampleRate);
    const float drive = std::clamp(p[2], 0.0f, 1.0f);
    const float level = std::clamp(p[5], 0.0f, 1.0f);
    const bool knobsKept = s.knobKeys.keep({ p[0], p[1], p[2], p[3], p[4], period });
    const PolySignal& audio = x.in[diodeAudio];
    const PolySignal& cutoffCv = x.in[diodeCutoffCv];
    const PolySignal& resonanceCv = x.in[diodeResonanceCv];
    const PolySignal& characterCv = x.in[diodeCharacterCv];

    // The drive stage for all channels, then the filters: the lane groups of each pass overlap.
    std::array<float, polyChannelCount> driven {};
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        using L = fast::Lanes<V>;
        const std::array<V, 3> cv { loadChannels(cutoffCv, c, tag), loadChannels(resonanceCv, c, tag),
                                    loadChannels(characterCv, c, tag) };
        if (!s.channelKeys.keep(cv, c) || !knobsKept)
        {
            const V cutoff = filters::exponentialFrequency(p[0], cv[0], p[4], 10.0f, maxHz);
            const V k = V(2.0f) * (V(1.0f) - V(0.94f) * unitControl(p[1], cv[1]));
            const V damping = L::select(k < V(0.08f), V(0.08f), k);
            const V character = diodeCharacter(p[3], cv[2]);
            const V positive = V(1.0f) + V(drive) * (V(5.0f) + V(2.5f) * character);
            const V negative = V(1.0f) + V(drive) * (V(5.0f) - V(2.5f) * character);
            fast::store(cutoff, &s.cutoff[c]);
            fast::store(damping, &s.damping[c]);
            fast::store(positive, &s.positiveGain[c]);
            fast::store(negative, &s.negativeGain[c]);
            fast::store(fast::tanh(positive), &s.positiveNorm[c]);
            fast::store(fast::tanh(negative), &s.negativeNorm[c]);
            s.gains.store(filters::svfGains(cutoff, damping, period), c);
        }
        const V v = V(0.2f) * loadChannels(audio, c, tag);
        const auto rising = v >= V(0.0f);
        const V gain = L::select(rising, fast::load(&s.positiveGain[c], tag), fast::load(&s.negativeGain[c], tag));
        const V norm = L::select(rising, fast::load(&s.positiveNorm[c], tag), fast::load(&s.negativeNorm[c], tag));
        fast::store(V(5.0f) * fast::tanh(v * gain) / norm, &driven[c]);
    });
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        const V k = fast::load(&s.damping[c], tag);
        const auto step = filters::svfStep(s.gains.load(c, tag), k, fast::load(&driven[c], tag), s.band, s.low, c, n);
        fast::store(safeLanes(V(level) * step.low, 10.0f), &x.out[diodeLowpass].values[c]);
        fast::store(safeLanes(V(level) * step.band, 10.0f), &x.out[diodeBandpass].values[c]);
        fast::store(safeLanes(V(level) * step.high, 10.0f), &x.out[diodeHighpass].values[c]);
    });
    clearLanesPast(x.out, diodeLowpass, 3, n);

    const float cutoff = s.cutoff[0];
    x.engine.setDisplayValue(x.slotIndex, cutoff);
    DiodeResponseReading& r = x.slot.reading<DiodeResponseReading>();
    r.cutoff = cutoff;
    r.resonance = unitControl(p[1], readChannel(resonanceCv, 0));
    r.drive = drive;
    r.character = diodeCharacter(p[3], readChannel(characterCv, 0));
    r.level = level;
    r.sampleRate = static_cast<float>(sampleRate);
    r.channels = static_cast<std::uint8_t>(n);
    r.valid = 1;
}

} // namespace kelto::morva
