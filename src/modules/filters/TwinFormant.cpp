#include "modules/filters/TwinFormant.h"

#include "engine/ModuleReadings.h"
#include "engine/RackEngine.h"
#include "modules/filters/FilterMath.h"
#include "modules/shared/ShapeMath.h"
#include "modules/shared/FastMath.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{
namespace
{
using filters::safe;

enum TwinInput : std::size_t { twinAudio, twinCutoffCv, twinMorphCv, twinSpreadCv };
enum TwinOutput : std::size_t { twinA, twinB, twinMix };
enum FormantInput : std::size_t { formantAudio, formantPitch, formantVowelCv, formantFocusCv };
enum FormantOutput : std::size_t { formantSum, formantOdd, formantEven };

// Low-pass at 0, band-pass at 0.5, high-pass at 1.
inline float morphShape(const filters::SvfOutput& f, float m) noexcept
{
    return m < 0.5f ? exactLerp(f.low, f.band, 2.0f * m) : exactLerp(f.band, f.high, 2.0f * (m - 0.5f));
}

} // namespace

void processTwinMorph(ModuleContext& x) noexcept
{
    TwinMorphState& s = x.slot.state<TwinMorphState>();
    s.controls.advance(x.slot.parameters, x.engine.rampLength());
    const auto& p = s.controls.values;

    const std::size_t n = channelsOf(x.in, twinAudio, twinCutoffCv, twinMorphCv, twinSpreadCv);
    setChannels(x.out, twinA, 3, n);

    const double sampleRate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();
    const float maxHz = static_cast<float>(0.42 * sampleRate);
    const float resonance = std::clamp(p[1], 0.0f, 1.0f);
    const float drive = std::clamp(p[4], 0.0f, 1.0f);
    const float level = std::clamp(p[6], 0.0f, 1.0f);
    const float k = std::max(2.0f * (1.0f - 0.94f * resonance), 0.08f);

    for (std::size_t c = 0; c < n; ++c)
    {
        const float cutoff = filters::limitHz(p[0] * std::exp2(x.input(twinCutoffCv, c) * p[5]), 10.0f, maxHz);
        const float morph = std::clamp(p[2] + 0.1f * x.input(twinMorphCv, c), 0.0f, 1.0f);
        const float spread = std::clamp(p[3] + 0.1f * x.input(twinSpreadCv, c), 0.0f, 4.0f);
        const float u = 5.0f * fast::tanh(0.2f * x.input(twinAudio, c) * (1.0f + 6.0f * drive));
        const float fA = filters::limitHz(cutoff * std::exp2(-spread / 2.0f), 10.0f, maxHz);
        const float fB = filters::limitHz(cutoff * std::exp2(spread / 2.0f), 10.0f, maxHz);
        if (c == 0)
        {
            x.engine.setDisplayValue(x.slotIndex, cutoff);
            TwinResponseReading& r = x.slot.reading<TwinResponseReading>();
            r.cutoff = cutoff;
            r.frequencyA = fA;
            r.frequencyB = fB;
            r.resonance = resonance;
            r.morph = morph;
            r.spread = spread;
            r.drive = drive;
            r.level = level;
            r.sampleRate = static_cast<float>(sampleRate);
            r.channels = static_cast<std::uint8_t>(n);
            r.valid = 1;
        }
        const auto filterA = filters::svfStep(fA, k, u, period, s.band[0][c], s.low[0][c]);
        const auto filterB = filters::svfStep(fB, k, u, period, s.band[1][c], s.low[1][c]);
        const float a = morphShape(filterA, morph);
        const float b = morphShape(filterB, 1.0f - morph);
        x.out[twinA].values[c] = safe(level * a, 10.0f);
        x.out[twinB].values[c] = safe(level * b, 10.0f);
        x.out[twinMix].values[c] = safe(level * 0.5f * (a + b), 10.0f);
    }
}

void processFormantChamber(ModuleContext& x) noexcept
{
    FormantChamberState& s = x.slot.state<FormantChamberState>();
    s.controls.advance(x.slot.parameters, x.engine.rampLength());
    const auto& p = s.controls.values;

    const std::size_t n = channelsOf(x.in, formantAudio, formantPitch, formantVowelCv, formantFocusCv);
    setChannels(x.out, formantSum, 3, n);

    const double sampleRate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();
    const float maxHz = static_cast<float>(0.42 * sampleRate);
    const float spread = std::clamp(p[3], 0.55f, 1.45f);
    const float drive = std::clamp(p[4], 0.0f, 1.0f);
    const float level = std::clamp(p[6], 0.0f, 1.0f);

    for (std::size_t c = 0; c < n; ++c)
    {
        const float root = filters::limitHz(p[0] * std::exp2(x.input(formantPitch, c) * p[5]), 20.0f, 2000.0f);
        const float vowel = std::clamp(p[1] + 0.4f * x.input(formantVowelCv, c), 0.0f, 4.0f);
        const float focus = std::clamp(p[2] + 0.05f * x.input(formantFocusCv, c), 0.05f, 0.98f);
        const auto f = formantFrequencies(root, vowel, spread, maxHz);
        if (c == 0)
        {
            x.engine.setDisplayValue(x.slotIndex, root);
            FormantResponseReading& r = x.slot.reading<FormantResponseReading>();
            r.root = root;
            r.first = f[0];
            r.second = f[1];
            r.third = f[2];
            r.vowel = vowel;
            r.focus = focus;
            r.spread = spread;
            r.drive = drive;
            r.level = level;
            r.sampleRate = static_cast<float>(sampleRate);
            r.channels = static_cast<std::uint8_t>(n);
            r.valid = 1;
        }
        const float u = 5.0f * fast::tanh(0.2f * x.input(formantAudio, c) * (1.0f + 6.0f * drive));
        const float k = std::max(2.0f * (1.0f - focus), 0.06f);
        float band[3];
        for (std::size_t j = 0; j < 3; ++j)
            band[j] = filters::svfStep(f[j], k, u, period, s.band[j][c], s.low[j][c]).band;
        x.out[formantSum].values[c] = safe(level * 0.44f * (0.72f * band[0] + band[1] + 0.58f * band[2]), 10.0f);
        x.out[formantOdd].values[c] = safe(level * 0.5f * (band[0] + band[2]), 10.0f);
        x.out[formantEven].values[c] = safe(level * band[1], 10.0f);
    }
}

} // namespace kelto::morva
