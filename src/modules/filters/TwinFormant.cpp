#include "modules/filters/TwinFormant.h"

#include "dsp/FastMath.h"
#include "dsp/KnobKeys.h"
#include "engine/ModuleReadings.h"
#include "engine/RackEngine.h"
#include "modules/filters/FilterMath.h"
#include "modules/shared/ChannelLoads.h"
#include "modules/shared/ShapeMath.h"

#include <algorithm>
#include <array>
#include <type_traits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{
namespace
{

enum TwinInput : std::size_t { twinAudio, twinCutoffCv, twinMorphCv, twinSpreadCv };
enum TwinOutput : std::size_t { twinA, twinB, twinMix };
enum FormantInput : std::size_t { formantAudio, formantPitch, formantVowelCv, formantFocusCv };
enum FormantOutput : std::size_t { formantSum, formantOdd, formantEven };

// Low-pass at 0, band-pass at 0.5, high-pass at 1.
template <typename V>
V morphShape(const filters::SvfOutput<V>& f, V m) noexcept
{
    using L = fast::Lanes<V>;
    return L::select(m < V(0.5f), fast::exactLerp(f.low, f.band, V(2.0f) * m),
                     fast::exactLerp(f.band, f.high, V(2.0f) * (m - V(0.5f))));
}

// Row `row` (0..4) of one formant's column of the vowel table, in each lane.
template <typename V>
V vowelRowLanes(V row, std::size_t formant) noexcept
{
    using L = fast::Lanes<V>;
    V value = V(formantVowels[4][formant]);
    for (std::size_t i = 4; i-- > 0;)
        value = L::select(row < V(static_cast<float>(i) + 0.5f), V(formantVowels[i][formant]), value);
    return value;
}

// A formant from its base g in Hz (the vowel table's, interpolated): bent around 1 kHz by the spread
// (fast::pow; left as it is at spread 1), times the root's scale (root / 110) and limited to
// 20..limitHz; within 2e-6 relative of formantFrequencies.
template <typename V>
V bentFormant(V g, V scale, float spread, float limitHz) noexcept
{
    const V bent = spread == 1.0f ? g : fast::pow(g * V(0.001f), V(spread)) * V(1000.0f);
    return fast::clampLanes(scale * bent, 20.0f, limitHz);
}

// The root's scale of the vowel table, which plays at 110 Hz.
template <typename V>
V rootScale(V root) noexcept
{
    return root * V(1.0f / 110.0f);
}

// a + x (b - a) for x in 0..1: between two rows of the vowel table (within an ulp of std::lerp, whose
// guards the table's positive values do not need).
template <typename V>
V rowLerp(V a, V b, V x) noexcept
{
    return a + x * (b - a);
}

// The formants of a root of 20..2000 Hz and a vowel of 0..4 in each lane.
template <typename V>
std::array<V, 3> formantLanes(V root, V vowel, float spread, float limitHz) noexcept
{
    using L = fast::Lanes<V>;
    const V row = osc::floorLanes(vowel);
    const V next = L::min(row + V(1.0f), V(4.0f));
    const V x = vowel - row;
    std::array<V, 3> result {};
    for (std::size_t k = 0; k < 3; ++k)
        result[k] = bentFormant(rowLerp(vowelRowLanes(row, k), vowelRowLanes(next, k), x), rootScale(root), spread, limitHz);
    return result;
}

// A single channel: its three formants side by side in the lanes of one vector, each lane with the
// bits of formantLanes. The vowel table's rows as such vectors (the fourth lane repeats the third).
using FormantQuad = fast::QuadLanes;
alignas(16) constexpr auto vowelQuads = [] {
    std::array<std::array<float, 4>, 5> rows {};
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = { formantVowels[i][0], formantVowels[i][1], formantVowels[i][2], formantVowels[i][2] };
    return rows;
}();

FormantQuad loadQuad(const std::array<float, 4>& values) noexcept
{
    return FormantQuad::load_aligned(values.data());
}

// formantLanes of one channel, formant j in lane j; the vowel's row by truncation (its floor, as
// the vowel is 0..4).
FormantQuad formantQuad(float root, float vowel, float spread, float limitHz) noexcept
{
    const auto i = static_cast<std::size_t>(vowel);
    const float row = static_cast<float>(i);
    const FormantQuad lerped = rowLerp(loadQuad(vowelQuads[i]), loadQuad(vowelQuads[std::min<std::size_t>(i + 1, 4)]), FormantQuad(vowel - row));
    return bentFormant(lerped, FormantQuad(rootScale(root)), spread, limitHz);
}

// Lane j of a vector to formant j's entry of channel 0 in per-formant arrays.
void storeFormants(const FormantQuad& v, std::array<std::array<float, polyChannelCount>, 3>& arrays) noexcept
{
    alignas(16) std::array<float, 4> lanes {};
    v.store_aligned(lanes.data());
    for (std::size_t j = 0; j < 3; ++j)
        arrays[j][0] = lanes[j];
}

// Channel 0's integrators into FormantSingle (a single channel runs) and back (more channels run).
void holdSingle(FormantChamberState& s) noexcept
{
    for (std::size_t j = 0; j < 3; ++j)
    {
        s.single.band[j] = s.band[j][0];
        s.single.low[j] = s.low[j][0];
    }
    s.single.held = true;
}
void releaseSingle(FormantChamberState& s) noexcept
{
    for (std::size_t j = 0; j < 3; ++j)
    {
        s.band[j][0] = s.single.band[j];
        s.low[j][0] = s.single.low[j];
    }
    s.single.held = false;
}

// The drive stage of both types: 5 tanh(0.2 x (1 + 6 drive)).
template <typename V>
V drivenInput(V x, float drive) noexcept
{
    return V(5.0f) * fast::tanh(V(0.2f) * x * V(1.0f + 6.0f * drive));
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
    const bool knobsKept = s.knobKeys.keep({ p[0], p[1], p[3], p[5], period });
    const PolySignal& morphCv = x.in[twinMorphCv];

    // The drive stage for all channels, then the filters: the lane groups of each pass overlap.
    std::array<float, polyChannelCount> driven {};
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        const std::array<V, 2> cv { fast::loadChannels(x.in[twinCutoffCv], c, tag), fast::loadChannels(x.in[twinSpreadCv], c, tag) };
        if (!s.channelKeys.keep(cv, c) || !knobsKept)
        {
            const V cutoff = filters::exponentialFrequency(p[0], cv[0], p[5], 10.0f, maxHz);
            const V spread = filters::controlLanes(p[3], 0.1f, cv[1], 0.0f, 4.0f);
            const V frequency[2] { fast::clampLanes(cutoff * fast::exp2(fast::divideLanes(-spread, V(2.0f))), 10.0f, maxHz),
                                   fast::clampLanes(cutoff * fast::exp2(fast::divideLanes(spread, V(2.0f))), 10.0f, maxHz) };
            for (std::size_t f = 0; f < 2; ++f)
            {
                fast::store(frequency[f], &s.frequency[f][c]);
                s.gains[f].store(filters::svfGains(frequency[f], V(k), period), c);
            }
            fast::store(cutoff, &s.cutoff[c]);
            fast::store(spread, &s.spread[c]);
        }
        fast::store(drivenInput(fast::loadChannels(x.in[twinAudio], c, tag), drive), &driven[c]);
    });
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        const V morph = filters::controlLanes(p[2], 0.1f, fast::loadChannels(morphCv, c, tag), 0.0f, 1.0f);
        const V u = fast::load(&driven[c], tag);
        const auto filterA = filters::svfStep(s.gains[0].load(c, tag), V(k), u, s.band[0], s.low[0], c, n);
        const auto filterB = filters::svfStep(s.gains[1].load(c, tag), V(k), u, s.band[1], s.low[1], c, n);
        const V a = morphShape(filterA, morph);
        const V b = morphShape(filterB, V(1.0f) - morph);
        fast::store(fast::clampFiniteLanes(V(level) * a, 10.0f), &x.out[twinA].values[c]);
        fast::store(fast::clampFiniteLanes(V(level) * b, 10.0f), &x.out[twinB].values[c]);
        fast::store(fast::clampFiniteLanes(V(level) * V(0.5f) * (a + b), 10.0f), &x.out[twinMix].values[c]);
    });
    clearLanesPast(x.out, twinA, 3, n);

    x.engine.setDisplayValue(x.slotIndex, s.cutoff[0]);
    TwinResponseReading& r = x.slot.reading<TwinResponseReading>();
    r.cutoff = s.cutoff[0];
    r.frequencyA = s.frequency[0][0];
    r.frequencyB = s.frequency[1][0];
    r.resonance = resonance;
    r.morph = filters::controlLanes(p[2], 0.1f, readChannel(morphCv, 0), 0.0f, 1.0f);
    r.spread = s.spread[0];
    r.drive = drive;
    r.level = level;
    r.sampleRate = static_cast<float>(sampleRate);
    r.channels = static_cast<std::uint8_t>(n);
    r.valid = 1;
}

namespace
{

// The knob settings of one FORMANT CHAMBER sample.
struct FormantKnobs
{
    float spread;
    float drive;
    float level;
    float halfPeriod; // half the sample period (s)
    float maxHz;
    bool kept; // the knobs and the rate the kept coefficients came from
};

// Root, vowel, focus and damping of channel c (or the lane group from c) from its CVs, kept in the state.
template <typename V>
void storeFormantControls(FormantChamberState& s, const std::array<float, 7>& p, const std::array<V, 3>& cv, std::size_t c) noexcept
{
    const V focus = filters::controlLanes(p[2], 0.05f, cv[2], 0.05f, 0.98f);
    const V k = V(2.0f) * (V(1.0f) - focus);
    fast::store(filters::exponentialFrequency(p[0], cv[0], p[5], 20.0f, 2000.0f), &s.root[c]);
    fast::store(filters::controlLanes(p[1], 0.4f, cv[1], 0.0f, 4.0f), &s.vowel[c]);
    fast::store(focus, &s.focus[c]);
    fast::store(fast::Lanes<V>::select(k < V(0.06f), V(0.06f), k), &s.damping[c]);
}

// The three outputs of channel c (or the lane group from c) from the formants' band-pass outputs.
template <typename V>
void storeFormantOutputs(PortSignals& out, const V (&band)[3], float level, std::size_t c) noexcept
{
    fast::store(fast::clampFiniteLanes(V(level) * V(0.44f) * (V(0.72f) * band[0] + band[1] + V(0.58f) * band[2]), 10.0f),
                &out[formantSum].values[c]);
    fast::store(fast::clampFiniteLanes(V(level) * V(0.5f) * (band[0] + band[2]), 10.0f), &out[formantOdd].values[c]);
    fast::store(fast::clampFiniteLanes(V(level) * band[1], 10.0f), &out[formantEven].values[c]);
}

// storeFormantOutputs of a single channel from its band-pass outputs as one vector (formant j in lane
// j): sum, odd and even worked out in lanes 0..2 with the same steps, each -0 added changing nothing.
void storeSingleOutputs(PortSignals& out, const FormantQuad& band, float level) noexcept
{
    using Index = xsimd::batch<std::uint32_t, fast::QuadArch>;
    using L = fast::Lanes<FormantQuad>;
    const FormantQuad lane { 0.0f, 1.0f, 2.0f, 3.0f };
    const FormantQuad none(-0.0f);
    // (0.72 b0 + b1) + 0.58 b2, (b0 + b2) + -0 and (b1 + -0) + -0.
    const FormantQuad first = xsimd::swizzle(band, xsimd::batch_constant<Index, 0, 0, 1, 3> {}) * FormantQuad { 0.72f, 1.0f, 1.0f, 1.0f };
    const FormantQuad second = L::select(lane < FormantQuad(2.0f), xsimd::swizzle(band, xsimd::batch_constant<Index, 1, 2, 0, 3> {}), none);
    const FormantQuad third = L::select(lane < FormantQuad(1.0f), FormantQuad(0.58f) * xsimd::swizzle(band, xsimd::batch_constant<Index, 2, 2, 2, 2> {}), none);
    const FormantQuad scale { level * 0.44f, level * 0.5f, level, 0.0f };
    const FormantQuad y = fast::clampFiniteLanes(scale * ((first + second) + third), 10.0f);
    out[formantSum].values[0] = y.get(0);
    out[formantOdd].values[0] = y.get(1);
    out[formantEven].values[0] = y.get(2);
}

// A single channel: its three formants as the lanes of one vector, the integrators and gains kept in
// that form, so that every load of them reads a store of the same width. Everything it calls is inlined
// (exp2 and tanh included): a call would spill the sample's values around it.
[[gnu::flatten]] void singleFormantChannel(ModuleContext& x, FormantChamberState& s, const FormantKnobs& knobs) noexcept
{
    const auto& p = s.controls.values;
    FormantSingle& f = s.single;
    const bool moved = !f.held;
    if (moved)
        holdSingle(s);
    const std::array<float, 3> cv { readChannel(x.in[formantPitch], 0), readChannel(x.in[formantVowelCv], 0),
                                    readChannel(x.in[formantFocusCv], 0) };
    const FormantQuad key { cv[0], cv[1], cv[2], 0.0f };
    const bool keyKept = fast::sameLaneBits(key, loadQuad(f.cv));
    key.store_aligned(f.cv.data());
    filters::SvfGains<FormantQuad> gains;
    if (!keyKept || !knobs.kept || moved)
    {
        storeFormantControls(s, p, cv, 0);
        const FormantQuad frequencies = formantQuad(s.root[0], s.vowel[0], knobs.spread, knobs.maxHz);
        storeFormants(frequencies, s.frequency);
        gains = filters::svfGainsOfHalfTurn(frequencies, FormantQuad(s.damping[0]), knobs.halfPeriod);
        gains.a1.store_aligned(f.a1.data());
        gains.a2.store_aligned(f.a2.data());
        gains.a3.store_aligned(f.a3.data());
    }
    else
        gains = { loadQuad(f.a1), loadQuad(f.a2), loadQuad(f.a3) };
    const float u = drivenInput(readChannel(x.in[formantAudio], 0), knobs.drive);
    FormantQuad ic1 = loadQuad(f.band);
    FormantQuad ic2 = loadQuad(f.low);
    const FormantQuad band = filters::svfTick(gains, FormantQuad(s.damping[0]), FormantQuad(u), ic1, ic2).band;
    ic1.store_aligned(f.band.data());
    ic2.store_aligned(f.low.data());
    storeSingleOutputs(x.out, band, knobs.level);
}

// Two or more channels: each formant over the channels' lanes.
void formantChannels(ModuleContext& x, FormantChamberState& s, const FormantKnobs& knobs, std::size_t n) noexcept
{
    const auto& p = s.controls.values;
    const bool moved = s.single.held;
    if (moved)
        releaseSingle(s);
    // The drive stage for all channels, then the filters: the lane groups of each pass overlap.
    std::array<float, polyChannelCount> driven {};
    for (std::size_t c = 0; c < n; c += fast::laneCount)
    {
        const fast::LaneTag<fast::FloatLanes> tag {};
        const std::array<fast::FloatLanes, 3> cv { fast::loadChannels(x.in[formantPitch], c, tag),
                                                   fast::loadChannels(x.in[formantVowelCv], c, tag),
                                                   fast::loadChannels(x.in[formantFocusCv], c, tag) };
        if (!s.channelKeys.keep(cv, c) || !knobs.kept || moved)
        {
            storeFormantControls(s, p, cv, c);
            const auto damping = fast::load(&s.damping[c], tag);
            const auto frequencies = formantLanes(fast::load(&s.root[c], tag), fast::load(&s.vowel[c], tag), knobs.spread, knobs.maxHz);
            for (std::size_t j = 0; j < 3; ++j)
            {
                fast::store(frequencies[j], &s.frequency[j][c]);
                s.gains[j].store(filters::svfGainsOfHalfTurn(frequencies[j], damping, knobs.halfPeriod), c);
            }
        }
        fast::store(drivenInput(fast::loadChannels(x.in[formantAudio], c, tag), knobs.drive), &driven[c]);
    }
    for (std::size_t c = 0; c < n; c += fast::laneCount)
    {
        const fast::LaneTag<fast::FloatLanes> tag {};
        const auto u = fast::load(&driven[c], tag);
        const auto k = fast::load(&s.damping[c], tag);
        fast::FloatLanes band[3];
        for (std::size_t j = 0; j < 3; ++j)
            band[j] = filters::svfStep(s.gains[j].load(c, tag), k, u, s.band[j], s.low[j], c, n).band;
        storeFormantOutputs(x.out, band, knobs.level, c);
    }
}

} // namespace

void processFormantChamber(ModuleContext& x) noexcept
{
    FormantChamberState& s = x.slot.state<FormantChamberState>();
    s.controls.advance(x.slot.parameters, x.engine.rampLength());
    const auto& p = s.controls.values;

    const std::size_t n = channelsOf(x.in, formantAudio, formantPitch, formantVowelCv, formantFocusCv);
    setChannels(x.out, formantSum, 3, n);

    const double sampleRate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();
    // The knobs as the controls keep them, read from memory in two loads (a sample without a ramp stores none).
    const bool knobsKept = s.knobKeys.keep(p.data());
    const bool periodKept = s.periodKey.keep({ period });
    const FormantKnobs knobs { std::clamp(p[3], 0.55f, 1.45f), std::clamp(p[4], 0.0f, 1.0f), std::clamp(p[6], 0.0f, 1.0f), 0.5f * period,
                               static_cast<float>(0.42 * sampleRate), knobsKept && periodKept };
    if (n == 1)
        singleFormantChannel(x, s, knobs);
    else
        formantChannels(x, s, knobs, n);
    clearLanesPast(x.out, formantSum, 3, n);

    x.engine.setDisplayValue(x.slotIndex, s.root[0]);
    FormantResponseReading& r = x.slot.reading<FormantResponseReading>();
    r.root = s.root[0];
    r.first = s.frequency[0][0];
    r.second = s.frequency[1][0];
    r.third = s.frequency[2][0];
    r.vowel = s.vowel[0];
    r.focus = s.focus[0];
    r.spread = knobs.spread;
    r.drive = knobs.drive;
    r.level = knobs.level;
    r.sampleRate = static_cast<float>(sampleRate);
    r.channels = static_cast<std::uint8_t>(n);
    r.valid = 1;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
