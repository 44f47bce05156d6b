// sin(2 pi (p + o)) = sin(2 pi p) cos(2 pi o) + cos(2 pi p) sin(2 pi o) in double lanes lies within 2^-39
// of the sine of the summed phase, so the LFO, rounded to float, keeps the value one sine per voice gave
// it but within 2^-39 of a point halfway between two floats. The effects build with the baseline lanes
// only: two doubles and four floats, one float lane per voice.
#include "modules/effects/ChoirVoices.h"

#include "dsp/ExactSineLanes.h"
#include "dsp/LaneHalves.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kelto::morva::detail
{
namespace
{

using D = fast::DoubleLanes;
using V = fast::FloatLanes;
static_assert(D::size == 2 && V::size == 4);

constexpr std::size_t voices = 4;

// The sines and cosines of the offsets' turns, two lanes at a time.
void turnsOf(const std::array<double, 8>& turns, std::array<double, 8>& sine, std::array<double, 8>& cosine) noexcept
{
    for (std::size_t i = 0; i < turns.size(); i += D::size)
    {
        const D t = D::load_unaligned(&turns[i]);
        osc::sinTurnsDouble(t).store_aligned(&sine[i]);
        osc::sinTurnsDouble(t + D(0.25)).store_aligned(&cosine[i]);
    }
}

void refreshOffsets(ChoirOffsets& o, float spread) noexcept
{
    o.spread = spread;
    std::array<double, 8> turns{};
    std::array<double, 8> wanderTurns{};
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t v = 0; v < voices; ++v)
        {
            const double s = static_cast<double>(spread);
            turns[c * voices + v] = static_cast<double>(c) * (s * 0.5) + static_cast<double>(v) * 0.231 * s;
            wanderTurns[c * voices + v] = static_cast<double>(v) * 0.271 + static_cast<double>(c) * 0.173;
        }
    turnsOf(turns, o.sine, o.cosine);
    turnsOf(wanderTurns, o.wanderSine, o.wanderCosine);
}

// Lanes 0 and 1 of sin(2 pi p) and cos(2 pi p) as two broadcasts.
struct SineCosine
{
    D sine;
    D cosine;
};
SineCosine sineCosineOf(double turns) noexcept
{
    const D both = osc::sinTurnsDouble(D(turns) + D{ 0.0, 0.25 });
    return { xsimd::zip_lo(both, both), xsimd::zip_hi(both, both) };
}

// floor(x) for 1 <= x < 2^51, exactly.
D floorOf(const D& x) noexcept
{
    const D nearest = (x + D(osc::detail::integerMagic)) - D(osc::detail::integerMagic);
    return nearest - xsimd::select(nearest > x, D(1.0), D(0.0));
}

// The samples written k + 2, k + 1, k and k - 1 samples ago, as EffectRing::read gives them.
V windowAt(const EffectRing& line, std::size_t k) noexcept
{
    if (k + 2 <= line.fill && k + 2 <= line.position)
        return V::load_unaligned(line.data.get() + (line.position - k - 2));
    return V{ line.read(k + 2), line.read(k + 1), line.read(k), line.read(k - 1) };
}

// Voice 0 always sounds; voice v (1..3) fades towards on when at least v + 1 voices are asked for, else
// off, and takes its target at once on the first sample. The weights are the gains over their sum (at
// least 1).
V fadedWeights(ModulationState& st, int enabledVoices) noexcept
{
    const D enabled(static_cast<double>(enabledVoices));
    const D step(st.fadeStep);
    for (std::size_t h = 0; h < 2; ++h)
    {
        double* at = &st.voiceGains[h * D::size];
        const D firstVoice = h == 0 ? D{ 1.0, 2.0 } : D{ 3.0, 4.0 };
        const D target = xsimd::select(enabled >= firstVoice, D(1.0), D(0.0));
        D gain = D::load_unaligned(at);
        const D change = target - gain;
        const D limited = xsimd::select(change < D(0.0) - step, D(0.0) - step, xsimd::select(step < change, step, change));
        gain = st.initialised ? gain + limited : target;
        gain.store_unaligned(at);
    }
    const std::array<double, 4>& g = st.voiceGains;
    const D inverse(1.0 / std::max(1.0, g[0] + g[1] + g[2] + g[3]));
    return fast::floatsOf(D::load_unaligned(&g[0]) * inverse, D::load_unaligned(&g[2]) * inverse);
}

struct ChannelTaps
{
    V wet;
    V feedback;
};

// Four voices' taps on one line at distances whole + fraction (whole >= 1).
ChannelTaps tapsOf(const EffectRing& line, const D& wholeLow, const D& wholeHigh, const V& f) noexcept
{
    alignas(16) std::array<double, voices> whole{};
    wholeLow.store_aligned(&whole[0]);
    wholeHigh.store_aligned(&whole[2]);
    std::array<V, 4> rows{};
    for (std::size_t v = 0; v < voices; ++v)
        rows[v] = windowAt(line, static_cast<std::size_t>(static_cast<std::int64_t>(whole[v])));
    fast::transposeFours(rows); // x2, x1, x0 and x-1 of each voice
    const V one(1.0f);
    const V sixth(1.0f / 6.0f);
    const V half(0.5f);
    const V fp1 = f + one;
    const V fm1 = f - one;
    const V fm2 = f - V(2.0f);
    const V cubic = (V(0.0f) - f) * fm1 * fm2 * sixth * rows[3] + fp1 * fm1 * fm2 * half * rows[2] -
                    fp1 * f * fm2 * half * rows[1] + fp1 * f * fm1 * sixth * rows[0];
    const V linear = (one - f) * rows[2] + f * rows[1];
    const auto cubicLanes = fast::floatsOf(wholeLow, wholeHigh) >= V(2.0f);
    return { xsimd::select(cubicLanes, cubic, linear), linear };
}

} // namespace

VoiceSums runChoirVoices(ModulationState& st, const std::array<EffectRing, 2>& lines,
                              const ChoirVoiceSettings& s) noexcept
{
    ChoirOffsets& o = st.choirOffsets;
    if (!(s.spread == o.spread))
        refreshOffsets(o, s.spread);
    const SineCosine lfo = sineCosineOf(st.lfoPhase);
    const SineCosine wander = sineCosineOf(st.wanderPhase);
    const bool wandering = s.wander > 0.0;
    const D wanderShare(s.wander * 0.25);
    const D wanderScale(1.0 / (1.0 + s.wander * 0.25));
    const D rate(s.sampleRate);
    const D base(s.baseMs);
    const D swing(s.effectiveMs);
    const D lineLimit(static_cast<double>(lines[0].length) - 4.0);
    const V weights = fadedWeights(st, s.enabledVoices);

    std::array<V, 4> sums{}; // wet and feedback of each channel, per voice
    for (std::size_t c = 0; c < 2; ++c)
    {
        std::array<D, 2> distances{};
        for (std::size_t h = 0; h < 2; ++h)
        {
            const std::size_t i = c * voices + h * D::size;
            distances[h] = lfo.sine * D::load_aligned(&o.cosine[i]) + lfo.cosine * D::load_aligned(&o.sine[i]);
        }
        // The LFO rounds to float as modulationWave rounds it.
        const V rounded = fast::floatsOf(distances[0], distances[1]);
        distances = { fast::lowDoubles(rounded), fast::highDoubles(rounded) };
        for (std::size_t h = 0; h < 2; ++h)
        {
            const std::size_t i = c * voices + h * D::size;
            D value = distances[h];
            if (wandering)
            {
                const D n = wander.sine * D::load_aligned(&o.wanderCosine[i]) +
                            wander.cosine * D::load_aligned(&o.wanderSine[i]);
                value = (value + n * wanderShare) * wanderScale;
            }
            D d = rate * (base + value * swing) * D(0.001);
            d = xsimd::select(d >= D(1.0), d, D(1.0));
            double* smoothedAt = &st.smoothedDelays[c][h * D::size];
            D smoothed = D::load_aligned(smoothedAt);
            smoothed = st.initialised ? smoothed + (d - smoothed) * D(st.delaySmoothing) : d;
            smoothed.store_aligned(smoothedAt);
            distances[h] = xsimd::select(smoothed >= D(1.0), xsimd::select(smoothed > lineLimit, lineLimit, smoothed), D(1.0));
        }
        const D wholeLow = floorOf(distances[0]);
        const D wholeHigh = floorOf(distances[1]);
        const V f = fast::floatsOf(distances[0] - wholeLow, distances[1] - wholeHigh);
        const ChannelTaps taps = tapsOf(lines[c], wholeLow, wholeHigh, f);
        sums[2 * c] = taps.wet * weights;
        sums[2 * c + 1] = taps.feedback * weights;
    }
    fast::transposeFours(sums);
    const V total = (sums[0] + sums[1]) + (sums[2] + sums[3]); // wet and feedback left, then right
    alignas(16) std::array<double, 4> t{};
    fast::lowDoubles(total).store_aligned(&t[0]);
    fast::highDoubles(total).store_aligned(&t[2]);
    alignas(16) std::array<double, 2> sine{};
    lfo.sine.store_aligned(sine.data());
    return { { t[0], t[2] }, { t[1], t[3] }, static_cast<float>(sine[0]) };
}

} // namespace kelto::morva::detail
