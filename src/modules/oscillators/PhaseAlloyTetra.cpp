// PHASE ALLOY and TETRA FOUNDRY, one voice per channel, four channels per vector lane group (one
// plain float for a single channel). Controls are read raw every sample; frequencies are limited to
// 0.01 Hz .. 0.45 x sample rate; a rising sync edge zeroes every phase.
#include "modules/oscillators/PhaseAlloyTetra.h"

#include "engine/RackEngine.h"
#include "modules/oscillators/OscillatorLanes.h"
#include "modules/oscillators/OscillatorMath.h"
#include "modules/utilities/SignalMath.h"
#include "modules/shared/FastMath.h"
#include "modules/shared/SimdLanes.h"

#include <cmath>

namespace kelto::morva
{

using osc::limit;

namespace
{
enum AlloyIn { alloyPitch = 0, alloySync, alloyFm, alloyIndexCv, alloyRatioCv, alloyFoldCv, alloyLevelCv };
enum AlloyOut { alloyMain = 0, alloyCarrier, alloyModulator, alloySub };
enum AlloyParameter { alloyCoarse = 0, alloyFine, alloyRatio, alloyIndex, alloyFold, alloyFeedback, alloyShape, alloyLevel };

enum TetraIn { tetraPitch = 0, tetraSync, tetraFm, tetraSpanCv, tetraShapeCv, tetraFoldCv, tetraRotateCv, tetraLevelCv };
enum TetraOut { tetraScan = 0, tetraSum, tetraCoreA };
enum TetraParameter { tetraCoarse = 0, tetraFine, tetraSpan, tetraCurve, tetraShape, tetraFold, tetraRotate, tetraFmDepth, tetraLevel };

constexpr auto middleC = static_cast<float>(osc::middleCDouble);

// Output gain 5 x L x level per channel (to the lanes' end), L from the level CV only when it is patched.
void outputGains(const ModuleContext& x, std::size_t levelCvPort, std::size_t n, float level, osc::Channels& gain) noexcept
{
    const PolySignal& cv = x.in[levelCvPort];
    for (std::size_t c = 0, end = osc::lanesEnd(n); c < end; ++c)
        gain[c] = 5.0f * (cv.connected != 0 ? limit(readChannel(cv, c) * 0.1f, 0.0f, 1.0f) : 1.0f) * level;
}

// The core wave: sine to polynomial-stepped saw by `shape`, then the sine fold by `fold`.
template <typename V>
V tetraCore(V phase, V step, V shape, V fold) noexcept
{
    const V d = osc::limitLanes(step, 0.000001f, 0.5f);
    const V saw = (V(2.0f) * phase - V(1.0f)) - osc::polyStepLanes(phase, d);
    const V w = osc::lerpLanes(fast::sinTurns(phase), saw, shape);
    return osc::lerpLanes(w, fast::sin(V(osc::pi) * w * (V(0.5f) + V(2.5f) * fold)), fold);
}

// The core that ring slot i (0..3) holds, as a lane-wise choice.
template <typename V>
V ringCore(V i, const std::array<V, 4>& core) noexcept
{
    using L = fast::Lanes<V>;
    return L::select(i == V(0.0f), core[0], L::select(i == V(1.0f), core[1], L::select(i == V(2.0f), core[2], core[3])));
}
} // namespace

// Four channels per lane group: the inputs are gathered per channel, frequencies and waves computed
// in float lanes, the phases advanced in double per channel after the outputs.
void processPhaseAlloy(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, alloyPitch, alloySync, alloyFm, alloyIndexCv, alloyRatioCv, alloyFoldCv, alloyLevelCv);
    setChannels(x.out, alloyMain, 4, n);
    const float period = x.engine.samplePeriod();
    const auto maxHz = static_cast<float>(0.45 * x.engine.sampleRate());
    const float tune = (x.parameter(alloyCoarse) + x.parameter(alloyFine)) / 12.0f;
    const float shape = limit(x.parameter(alloyShape), 0.0f, 1.0f);
    const float feedback = osc::pi * x.parameter(alloyFeedback);
    const float ratioKnob = x.parameter(alloyRatio);
    const float indexKnob = x.parameter(alloyIndex);
    const float foldKnob = x.parameter(alloyFold);
    auto& voices = x.slot.state<PhaseAlloyState>().voices;

    const std::size_t end = osc::lanesEnd(n);
    osc::Channels volts, ratioCv, indexCv, foldCv, gain, carrier, modulator, sub, previous;
    for (std::size_t v = 0; v < end; ++v)
    {
        PhaseAlloyVoice& voice = voices[v];
        if (v < n && risingEdge(x.input(alloySync, v), voice.previousSync))
        {
            voice.carrierPhase = 0.0;
            voice.modulatorPhase = 0.0;
            voice.subPhase = 0.0;
        }
        volts[v] = x.input(alloyPitch, v) + tune + x.input(alloyFm, v) * 0.1f;
        carrier[v] = static_cast<float>(voice.carrierPhase);
        modulator[v] = static_cast<float>(voice.modulatorPhase);
        sub[v] = static_cast<float>(voice.subPhase);
        previous[v] = voice.previousOutput;
    }
    osc::gather(x.in[alloyRatioCv], n, ratioCv);
    osc::gather(x.in[alloyIndexCv], n, indexCv);
    osc::gather(x.in[alloyFoldCv], n, foldCv);
    outputGains(x, alloyLevelCv, n, x.parameter(alloyLevel), gain);

    osc::Channels carrierStep, modulatorStep, frequency;
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        const V fc = osc::limitLanes(V(middleC) * fast::exp2(fast::load(&volts[c], tag)), 0.01f, maxHz);
        const V ratio = osc::limitLanes(V(ratioKnob) * fast::exp2(fast::load(&ratioCv[c], tag)), 0.0625f, 32.0f);
        const V fm = osc::limitLanes(fc * ratio, 0.01f, maxHz);
        const V index = osc::limitLanes(V(indexKnob) + fast::load(&indexCv[c], tag), 0.0f, 16.0f);

        const V pm = fast::load(&modulator[c], tag);
        const V triangle = V(1.0f) - V(4.0f) * osc::magnitudeLanes(pm - V(0.5f));
        const V m = osc::lerpLanes(fast::sinTurns(pm), triangle, V(shape));
        const V feedbackIn = osc::safeLanes(fast::load(&previous[c], tag), 1.0f);
        const V carrierWave = fast::sin(V(osc::twoPi) * fast::load(&carrier[c], tag) + index * m + V(feedback) * feedbackIn);
        const V fold = osc::limitLanes(V(foldKnob) + fast::load(&foldCv[c], tag) * V(0.1f), 0.0f, 1.0f);
        const V y = osc::lerpLanes(carrierWave, fast::sin(V(osc::pi) * carrierWave * (V(0.5f) + V(2.5f) * fold)), fold);
        fast::store(y, &previous[c]);

        const V g = fast::load(&gain[c], tag);
        fast::store(osc::safeLanes(g * y, 10.0f), &x.out[alloyMain].values[c]);
        fast::store(osc::finiteLanes(g * carrierWave), &x.out[alloyCarrier].values[c]);
        fast::store(osc::finiteLanes(g * m), &x.out[alloyModulator].values[c]);
        fast::store(osc::finiteLanes(g * fast::sinTurns(fast::load(&sub[c], tag))), &x.out[alloySub].values[c]);
        fast::store(fc, &frequency[c]);
        fast::store(fc * V(period), &carrierStep[c]);
        fast::store(fm * V(period), &modulatorStep[c]);
    });
    clearLanesPast(x.out, alloyMain, 4, n);
    x.engine.setDisplayValue(x.slotIndex, frequency[0]);

    for (std::size_t v = 0; v < n; ++v)
    {
        PhaseAlloyVoice& voice = voices[v];
        voice.previousOutput = previous[v];
        const auto step = static_cast<double>(carrierStep[v]);
        voice.carrierPhase = osc::advancePhase(voice.carrierPhase, step);
        voice.modulatorPhase = osc::advancePhase(voice.modulatorPhase, static_cast<double>(modulatorStep[v]));
        voice.subPhase = osc::advancePhase(voice.subPhase, 0.5 * step);
    }
}

namespace
{
// What TETRA FOUNDRY reads once per sample.
struct TetraSetup
{
    float period;
    float maxHz;
    float spanKnob;
    float shapeKnob;
    float foldKnob;
    float rotateKnob;
    std::array<float, 4> octavesPerSemitone; // curved core positions over 24
};

// The clamped base frequency for pitch volts.
template <typename V>
V tetraBase(V volts, const TetraSetup& s) noexcept
{
    return osc::limitLanes(V(middleC) * fast::exp2(volts), 0.01f, s.maxHz);
}

// The span in semitones.
template <typename V>
V coreSpan(V spanCv, const TetraSetup& s) noexcept
{
    return osc::limitLanes(V(s.spanKnob) + spanCv * V(3.6f), 0.0f, 48.0f);
}

// The phase step of a core at `octaves` per semitone of span.
template <typename V>
V tetraStep(V f0, V span, V octaves, const TetraSetup& s) noexcept
{
    return osc::limitLanes(f0 * fast::exp2(span * octaves), 0.01f, s.maxHz) * V(s.period);
}

// A knob plus a tenth of its CV, limited to 0..1 (shape and fold).
template <typename V>
V unitControl(float knob, V cv) noexcept
{
    return osc::limitLanes(V(knob) + cv * V(0.1f), 0.0f, 1.0f);
}

// SCAN and SUM of channel c (or of the channels in the lanes from c) from its cores.
template <typename V>
void storeScanAndSum(ModuleContext& x, std::size_t c, const std::array<V, 4>& core, V g, V rotateCv, const TetraSetup& s) noexcept
{
    using L = fast::Lanes<V>;
    // Ring position 4R of the rotation's fractional part R (0 when not finite); 4 is slot 0.
    const V rotation = V(s.rotateKnob) + rotateCv * V(0.1f);
    const V fraction = L::select((rotation - rotation) == V(0.0f), rotation - osc::floorLanes(rotation), V(0.0f));
    const V position = V(4.0f) * fraction;
    const V whole = osc::floorLanes(position);
    const V i = L::select(whole >= V(4.0f), whole - V(4.0f), whole);
    const V j = L::select(i >= V(3.0f), V(0.0f), i + V(1.0f));
    const V scan = osc::lerpLanes(ringCore(i, core), ringCore(j, core), position - whole);
    fast::store(osc::safeLanes(g * scan, 10.0f), &x.out[tetraScan].values[c]);
    fast::store(osc::safeLanes(g * (core[0] + core[1] + core[2] + core[3]) * V(0.25f), 10.0f), &x.out[tetraSum].values[c]);
}

// A single voice: its cores A..D run as the four vector lanes, with the same bits as one channel of
// the polyphonic form.
void tetraVoiceAlone(ModuleContext& x, TetraFoundryVoice& voice, float volts, float spanCv, float shapeCv, float foldCv,
                     float rotateCv, float g, const TetraSetup& s) noexcept
{
    using V = fast::FloatLanes;
    const float f0 = tetraBase(volts, s);
    x.engine.setDisplayValue(x.slotIndex, f0);
    std::array<float, 4> step {}, phase {}, value {};
    fast::storeLanes(tetraStep(V(f0), V(coreSpan(spanCv, s)), fast::loadLanes(s.octavesPerSemitone.data()), s), step.data());
    for (std::size_t k = 0; k < 4; ++k)
    {
        voice.phases[k] = osc::advancePhase(voice.phases[k], static_cast<double>(step[k]));
        phase[k] = static_cast<float>(voice.phases[k]);
    }
    const V core = tetraCore(fast::loadLanes(phase.data()), fast::loadLanes(step.data()), V(unitControl(s.shapeKnob, shapeCv)),
                             V(unitControl(s.foldKnob, foldCv)));
    fast::storeLanes(core, value.data());
    fast::storeLanes(osc::safeLanes(V(g) * core, 10.0f), step.data());
    for (std::size_t k = 0; k < 4; ++k)
        x.out[tetraCoreA + k].values[0] = step[k];
    storeScanAndSum(x, 0, value, g, rotateCv, s);
}
} // namespace

// A single voice runs its cores in lanes; more run four channels per lane group: frequencies first
// (five exp2 per channel), the double phases advanced per channel, then the cores, SCAN and SUM.
void processTetraFoundry(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, tetraPitch, tetraSync, tetraFm, tetraSpanCv, tetraShapeCv, tetraFoldCv, tetraRotateCv,
                                     tetraLevelCv);
    setChannels(x.out, tetraScan, 6, n);
    const float tune = (x.parameter(tetraCoarse) + x.parameter(tetraFine)) / 12.0f;
    const float fmDepth = x.parameter(tetraFmDepth) * 0.2f;
    // Curved positions sign(p) |p|^e: the outer cores stay at +-1 whatever the curve, the inner ones
    // at +-(1/3)^e.
    const float inner = fast::pow(1.0f / 3.0f, fast::exp2(limit(x.parameter(tetraCurve), -1.0f, 1.0f)));
    const TetraSetup s { x.engine.samplePeriod(),
                         static_cast<float>(0.45 * x.engine.sampleRate()),
                         x.parameter(tetraSpan),
                         x.parameter(tetraShape),
                         x.parameter(tetraFold),
                         x.parameter(tetraRotate),
                         { -1.0f / 24.0f, -inner / 24.0f, inner / 24.0f, 1.0f / 24.0f } };
    auto& voices = x.slot.state<TetraFoundryState>().voices;

    const std::size_t end = osc::lanesEnd(n);
    osc::Channels volts, spanCv, shapeCv, foldCv, rotateCv, gain;
    for (std::size_t v = 0; v < end; ++v)
    {
        if (v < n && risingEdge(x.input(tetraSync, v), voices[v].previousSync))
            voices[v].phases.fill(0.0);
        volts[v] = x.input(tetraPitch, v) + tune + x.input(tetraFm, v) * fmDepth;
    }
    osc::gather(x.in[tetraSpanCv], n, spanCv);
    osc::gather(x.in[tetraShapeCv], n, shapeCv);
    osc::gather(x.in[tetraFoldCv], n, foldCv);
    osc::gather(x.in[tetraRotateCv], n, rotateCv);
    outputGains(x, tetraLevelCv, n, x.parameter(tetraLevel), gain);
    if (n == 1)
    {
        tetraVoiceAlone(x, voices[0], volts[0], spanCv[0], shapeCv[0], foldCv[0], rotateCv[0], gain[0], s);
        return;
    }

    std::array<osc::Channels, 4> step;
    osc::Channels frequency;
    for (std::size_t c = 0; c < end; c += fast::laneCount)
    {
        using V = fast::FloatLanes;
        const V f0 = tetraBase(fast::loadLanes(&volts[c]), s);
        const V span = coreSpan(fast::loadLanes(&spanCv[c]), s);
        for (std::size_t k = 0; k < 4; ++k)
            fast::storeLanes(tetraStep(f0, span, V(s.octavesPerSemitone[k]), s), &step[k][c]);
        fast::storeLanes(f0, &frequency[c]);
    }
    x.engine.setDisplayValue(x.slotIndex, frequency[0]);

    std::array<osc::Channels, 4> phase;
    for (std::size_t v = 0; v < end; ++v)
        for (std::size_t k = 0; k < 4; ++k)
        {
            const double p = osc::advancePhase(voices[v].phases[k], static_cast<double>(step[k][v]));
            phase[k][v] = static_cast<float>(p);
            if (v < n)
                voices[v].phases[k] = p;
        }

    for (std::size_t c = 0; c < end; c += fast::laneCount)
    {
        using V = fast::FloatLanes;
        const V shape = unitControl(s.shapeKnob, fast::loadLanes(&shapeCv[c]));
        const V fold = unitControl(s.foldKnob, fast::loadLanes(&foldCv[c]));
        const V g = fast::loadLanes(&gain[c]);
        std::array<V, 4> core {};
        for (std::size_t k = 0; k < 4; ++k)
        {
            core[k] = tetraCore(fast::loadLanes(&phase[k][c]), fast::loadLanes(&step[k][c]), shape, fold);
            fast::storeLanes(osc::safeLanes(g * core[k], 10.0f), &x.out[tetraCoreA + k].values[c]);
        }
        storeScanAndSum(x, c, core, g, fast::loadLanes(&rotateCv[c]), s);
    }
    clearLanesPast(x.out, tetraScan, 6, n);
}

} // namespace kelto::morva
