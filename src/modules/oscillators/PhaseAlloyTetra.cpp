// PHASE ALLOY and TETRA FOUNDRY, one voice per channel. Controls are read raw every sample;
// frequencies are limited to 0.01 Hz .. 0.45 x sample rate; a rising sync edge zeroes every phase.
#include "modules/oscillators/PhaseAlloyTetra.h"

#include "engine/RackEngine.h"
#include "modules/oscillators/OscillatorMath.h"
#include "modules/utilities/SignalMath.h"
#include "modules/shared/FastMath.h"

#include <cmath>

namespace kelto::morva
{

using osc::finite;
using osc::lerp;
using osc::limit;
using osc::safe;

namespace
{
enum AlloyIn { alloyPitch = 0, alloySync, alloyFm, alloyIndexCv, alloyRatioCv, alloyFoldCv, alloyLevelCv };
enum AlloyOut { alloyMain = 0, alloyCarrier, alloyModulator, alloySub };
enum AlloyParameter { alloyCoarse = 0, alloyFine, alloyRatio, alloyIndex, alloyFold, alloyFeedback, alloyShape, alloyLevel };

enum TetraIn { tetraPitch = 0, tetraSync, tetraFm, tetraSpanCv, tetraShapeCv, tetraFoldCv, tetraRotateCv, tetraLevelCv };
enum TetraOut { tetraScan = 0, tetraSum, tetraCoreA };
enum TetraParameter { tetraCoarse = 0, tetraFine, tetraSpan, tetraCurve, tetraShape, tetraFold, tetraRotate, tetraFmDepth, tetraLevel };

// Output gain 5 x L x level, L from the level CV only when it is patched.
float outputGain(const ModuleContext& x, std::size_t levelCvPort, std::size_t channel, float level) noexcept
{
    const float l = x.in[levelCvPort].connected != 0 ? limit(x.input(levelCvPort, channel) * 0.1f, 0.0f, 1.0f) : 1.0f;
    return 5.0f * l * level;
}

double wrap(double phase) noexcept
{
    return phase - std::floor(phase);
}
} // namespace

void processPhaseAlloy(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, alloyPitch, alloySync, alloyFm, alloyIndexCv, alloyRatioCv, alloyFoldCv, alloyLevelCv);
    setChannels(x.out, alloyMain, 4, n);
    const double sampleRate = x.engine.sampleRate();
    const double period = 1.0 / sampleRate;
    const double maxHz = 0.45 * sampleRate;
    const double tune = (static_cast<double>(x.parameter(alloyCoarse)) + static_cast<double>(x.parameter(alloyFine))) / 12.0;
    const float shape = limit(x.parameter(alloyShape), 0.0f, 1.0f);
    const float feedback = osc::pi * x.parameter(alloyFeedback);
    auto& voices = x.slot.state<PhaseAlloyState>().voices;
    for (std::size_t v = 0; v < n; ++v)
    {
        PhaseAlloyVoice& voice = voices[v];
        if (risingEdge(x.input(alloySync, v), voice.previousSync))
        {
            voice.carrierPhase = 0.0;
            voice.modulatorPhase = 0.0;
            voice.subPhase = 0.0;
        }
        const double volts = static_cast<double>(x.input(alloyPitch, v)) + tune + static_cast<double>(x.input(alloyFm, v)) * 0.1;
        const double fc = limit(osc::middleCDouble * std::exp2(volts), 0.01, maxHz);
        const double ratio = limit(static_cast<double>(x.parameter(alloyRatio)) * std::exp2(static_cast<double>(x.input(alloyRatioCv, v))),
                                   0.0625, 32.0);
        const double fm = limit(fc * ratio, 0.01, maxHz);
        const float index = limit(x.parameter(alloyIndex) + x.input(alloyIndexCv, v), 0.0f, 16.0f);

        const auto pm = static_cast<float>(voice.modulatorPhase);
        const float m = lerp(fast::sinTurns(pm), 1.0f - 4.0f * std::fabs(pm - 0.5f), shape);
        const float previous = std::isfinite(voice.previousOutput) ? std::clamp(voice.previousOutput, -1.0f, 1.0f) : 0.0f;
        const float c = fast::sin(osc::twoPi * static_cast<float>(voice.carrierPhase) + index * m + feedback * previous);
        const float fold = limit(x.parameter(alloyFold) + x.input(alloyFoldCv, v) * 0.1f, 0.0f, 1.0f);
        const float y = lerp(c, fast::sin(osc::pi * c * (0.5f + 2.5f * fold)), fold);
        voice.previousOutput = y;

        const float g = outputGain(x, alloyLevelCv, v, x.parameter(alloyLevel));
        x.out[alloyMain].values[v] = safe(g * y, 10.0f);
        x.out[alloyCarrier].values[v] = finite(g * c);
        x.out[alloyModulator].values[v] = finite(g * m);
        x.out[alloySub].values[v] = finite(g * fast::sinTurns(static_cast<float>(voice.subPhase)));
        if (v == 0)
            x.engine.setDisplayValue(x.slotIndex, static_cast<float>(fc));

        voice.carrierPhase = wrap(voice.carrierPhase + fc * period);
        voice.modulatorPhase = wrap(voice.modulatorPhase + fm * period);
        voice.subPhase = wrap(voice.subPhase + 0.5 * fc * period);
    }
}

void processTetraFoundry(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, tetraPitch, tetraSync, tetraFm, tetraSpanCv, tetraShapeCv, tetraFoldCv, tetraRotateCv,
                                     tetraLevelCv);
    setChannels(x.out, tetraScan, 6, n);
    const double sampleRate = x.engine.sampleRate();
    const double period = 1.0 / sampleRate;
    const double maxHz = 0.45 * sampleRate;
    const double tune = (static_cast<double>(x.parameter(tetraCoarse)) + static_cast<double>(x.parameter(tetraFine))) / 12.0;
    const float fmDepth = x.parameter(tetraFmDepth) * 0.2f;
    // Curved positions sign(p) |p|^e; the outer cores stay at +-1 whatever the curve.
    const float exponent = std::exp2(limit(x.parameter(tetraCurve), -1.0f, 1.0f));
    std::array<float, 4> curved {};
    for (std::size_t k = 0; k < 4; ++k)
    {
        const float p = tetraPositions[k];
        curved[k] = std::copysign(std::pow(std::fabs(p), exponent), p);
    }
    auto& voices = x.slot.state<TetraFoundryState>().voices;
    for (std::size_t v = 0; v < n; ++v)
    {
        TetraFoundryVoice& voice = voices[v];
        if (risingEdge(x.input(tetraSync, v), voice.previousSync))
            voice.phases.fill(0.0);
        const double volts = static_cast<double>(x.input(tetraPitch, v)) + tune
            + static_cast<double>(x.input(tetraFm, v) * fmDepth);
        const double f0 = limit(osc::middleCDouble * std::exp2(volts), 0.01, maxHz);
        const float span = limit(x.parameter(tetraSpan) + x.input(tetraSpanCv, v) * 3.6f, 0.0f, 48.0f);
        const float shape = limit(x.parameter(tetraShape) + x.input(tetraShapeCv, v) * 0.1f, 0.0f, 1.0f);
        const float fold = limit(x.parameter(tetraFold) + x.input(tetraFoldCv, v) * 0.1f, 0.0f, 1.0f);
        float rotation = x.parameter(tetraRotate) + x.input(tetraRotateCv, v) * 0.1f;
        rotation = std::isfinite(rotation) ? rotation - std::floor(rotation) : 0.0f;
        const float g = outputGain(x, tetraLevelCv, v, x.parameter(tetraLevel));
        const float foldScale = 0.5f + 2.5f * fold;

        std::array<float, 4> core {};
        for (std::size_t k = 0; k < 4; ++k)
        {
            const double fk = limit(f0 * std::exp2(static_cast<double>(span * curved[k] / 24.0f)), 0.01, maxHz);
            const double dt = fk * period;
            voice.phases[k] = wrap(voice.phases[k] + dt);
            const auto p = static_cast<float>(voice.phases[k]);
            const float d = std::clamp(static_cast<float>(dt), 0.000001f, 0.5f);
            const float saw = 2.0f * p - 1.0f - osc::polyStep(p, d);
            const float w = lerp(fast::sinTurns(p), saw, shape);
            core[k] = lerp(w, fast::sin(osc::pi * w * foldScale), fold);
            x.out[tetraCoreA + k].values[v] = safe(g * core[k], 10.0f);
        }
        const float position = 4.0f * rotation;
        const float whole = std::floor(position);
        const auto i = static_cast<std::size_t>(static_cast<int>(whole) & 3);
        const std::size_t j = (i + 1) & 3;
        x.out[tetraScan].values[v] = safe(g * lerp(core[i], core[j], position - whole), 10.0f);
        x.out[tetraSum].values[v] = safe(g * (core[0] + core[1] + core[2] + core[3]) / 4.0f, 10.0f);
        if (v == 0)
            x.engine.setDisplayValue(x.slotIndex, static_cast<float>(f0));
    }
}

} // namespace kelto::morva
