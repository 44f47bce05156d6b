#include "modules/filters/LadderDiode.h"

#include "engine/ModuleReadings.h"
#include "engine/RackEngine.h"
#include "modules/filters/FilterMath.h"
#include "modules/shared/FastMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelto::morva
{
namespace
{
using filters::safe;

enum LadderInput : std::size_t { ladderAudio, ladderCutoffCv, ladderResonanceCv, ladderDriveCv };
enum LadderOutput : std::size_t { ladderTwoPole, ladderFourPole, ladderSaturated };
enum DiodeInput : std::size_t { diodeAudio, diodeCutoffCv, diodeResonanceCv, diodeCharacterCv };
enum DiodeOutput : std::size_t { diodeLowpass, diodeBandpass, diodeHighpass };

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

    for (std::size_t c = 0; c < n; ++c)
    {
        const float cutoff = filters::limitHz(p[0] * std::exp2(x.input(ladderCutoffCv, c) * p[3]), 10.0f, maxHz);
        const float resonance = std::clamp(p[1] + 0.1f * x.input(ladderResonanceCv, c), 0.0f, 1.0f);
        const float drive = std::clamp(p[2] + 0.1f * x.input(ladderDriveCv, c), 0.0f, 1.0f);
        const float u = fast::tanh(0.2f * (1.0f + 7.0f * drive)
                                  * (x.input(ladderAudio, c) - 0.92f * resonance * s.stages[3][c]));
        const float a = std::clamp(1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * cutoff * period), 0.0001f, 0.96f);
        if (c == 0)
        {
            x.engine.setDisplayValue(x.slotIndex, cutoff);
            LadderResponseReading& r = x.slot.reading<LadderResponseReading>();
            r.cutoff = cutoff;
            r.resonance = resonance;
            r.drive = drive;
            r.level = level;
            r.coefficient = a;
            r.sampleRate = static_cast<float>(sampleRate);
            r.channels = static_cast<std::uint8_t>(n);
            r.valid = 1;
        }
        float input = 5.0f * u;
        for (std::size_t stage = 0; stage < 4; ++stage)
        {
            float& stored = s.stages[stage][c];
            const float next = stored + a * (input - stored);
            float y = fast::tanh(0.22f * next) / 0.22f;
            if (std::fabs(y) < 1e-20f)
                y = 0.0f;
            stored = safe(y, 10.0f);
            input = stored;
        }
        x.out[ladderTwoPole].values[c] = safe(level * s.stages[1][c], 10.0f);
        x.out[ladderFourPole].values[c] = safe(level * s.stages[3][c], 10.0f);
        x.out[ladderSaturated].values[c] = safe(level * 5.0f * u, 10.0f);
    }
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

    for (std::size_t c = 0; c < n; ++c)
    {
        const float cutoff = filters::limitHz(p[0] * std::exp2(x.input(diodeCutoffCv, c) * p[4]), 10.0f, maxHz);
        const float resonance = std::clamp(p[1] + 0.1f * x.input(diodeResonanceCv, c), 0.0f, 1.0f);
        const float character = std::clamp(p[3] + 0.1f * x.input(diodeCharacterCv, c), -1.0f, 1.0f);
        if (c == 0)
        {
            x.engine.setDisplayValue(x.slotIndex, cutoff);
            DiodeResponseReading& r = x.slot.reading<DiodeResponseReading>();
            r.cutoff = cutoff;
            r.resonance = resonance;
            r.drive = drive;
            r.character = character;
            r.level = level;
            r.sampleRate = static_cast<float>(sampleRate);
            r.channels = static_cast<std::uint8_t>(n);
            r.valid = 1;
        }
        const float v = 0.2f * x.input(diodeAudio, c);
        const float gain = v >= 0.0f ? 1.0f + drive * (5.0f + 2.5f * character)
                                     : 1.0f + drive * (5.0f - 2.5f * character);
        const float d = 5.0f * fast::tanh(v * gain) / fast::tanh(gain);
        const float k = std::max(2.0f * (1.0f - 0.94f * resonance), 0.08f);
        ChannelState& ch = x.slot.channels[c];
        const auto step = filters::svfStep(cutoff, k, d, period, ch.filterBand, ch.filterLow);
        x.out[diodeLowpass].values[c] = safe(level * step.low, 10.0f);
        x.out[diodeBandpass].values[c] = safe(level * step.band, 10.0f);
        x.out[diodeHighpass].values[c] = safe(level * step.high, 10.0f);
    }
}

} // namespace kelto::morva
