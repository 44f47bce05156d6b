// TRIAD FURNACE per-sample processing. The oversampled path runs at a scale of 1/5 of volts;
// band splits are cascaded one-poles at four times the rate. The tanh and sine curves of the
// saturation take fast::rationalTanh and fast::sinTurns in float lanes; the rest runs in double lanes holding
// the left and the right side, each lane with the bits of the plain double steps. Outputs are limited
// to +-12 V.
#include "modules/effects/TriadFurnace.h"

#include "dsp/ClampLanes.h"
#include "dsp/FastMath.h"
#include "dsp/LaneHalves.h"
#include "dsp/RationalTanh.h"
#include "dsp/SimdLanes.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::detail
{
namespace
{

constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 6.283185307179586;
constexpr double inverseTwoPi = 0.15915494309189535;

// Non-zero taps of the half-band filter: the centre and every odd index; and the odd ones alone.
constexpr std::array<std::uint32_t, 17> halfBandTaps{1, 3, 5, 7, 9, 11, 13, 15, 16, 17, 19, 21, 23, 25, 27, 29, 31};
constexpr std::array<std::uint32_t, 16> oddTaps{1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31};

enum : std::size_t
{
    pLowDrive,
    pMidDrive,
    pHighDrive,
    pLowLevel,
    pMidLevel,
    pHighLevel,
    pLowSplit,
    pHighSplit,
    pBias,
    pWidth,
    pMix,
    pOutput,
    pStyle
};

enum : std::size_t
{
    inLeft,
    inRight,
    inDriveCv,
    inTiltCv,
    inMixCv,
    inLevelCv
};

using Pair = fast::PairLanes; // left and right
using Quad = fast::QuadLanes;
static_assert(Pair::size == 2 && Quad::size == 4);

Pair loadPair(const std::array<double, 2>& a) noexcept
{
    return Pair::load_unaligned(a.data());
}

void storePair(const Pair& x, std::array<double, 2>& a) noexcept
{
    x.store_unaligned(a.data());
}

void push(HalfBandHistory& hb, const Pair& x) noexcept
{
    x.store_unaligned(&hb.samples[2 * hb.index]);
    x.store_unaligned(&hb.samples[2 * (hb.index + 33)]);
    hb.index = hb.index == 32 ? 0 : hb.index + 1;
}

// The pair written j steps before the write at `newest` (an index of the history's second copy).
Pair sampleAgo(const HalfBandHistory& hb, std::uint32_t newest, std::uint32_t j) noexcept
{
    return Pair::load_unaligned(&hb.samples[2 * (newest - j)]);
}

// sum of h[j] x (the pair written j steps before the write at `newest`) over the taps j, in four
// running sums (four short chains of dependent adds instead of one long one).
template <std::size_t N>
Pair tapSum(const HalfBandHistory& hb, std::uint32_t newest, const std::array<std::uint32_t, N>& taps,
            const std::array<double, 33>& h) noexcept
{
    std::array<Pair, 4> sums{Pair(0.0), Pair(0.0), Pair(0.0), Pair(0.0)};
    for (std::size_t t = 0; t < N; ++t)
        sums[t % 4] += Pair(h[taps[t]]) * sampleAgo(hb, newest, taps[t]);
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

// Writes one pair and returns the filter output.
Pair step(HalfBandHistory& hb, const Pair& x, const std::array<double, 33>& h) noexcept
{
    const std::uint32_t newest = hb.index + 33;
    push(hb, x);
    return tapSum(hb, newest, halfBandTaps, h);
}

// The two filter steps of one upsampling pair, x then 0. Every other sample of the history is 0, so
// the first output has only the centre tap and the second only the odd ones.
std::array<Pair, 2> upsample(HalfBandHistory& hb, const Pair& x, const std::array<double, 33>& h) noexcept
{
    const std::uint32_t first = hb.index + 33;
    push(hb, x);
    const Pair centre = Pair(h[16]) * sampleAgo(hb, first, 16);
    const std::uint32_t second = hb.index + 33;
    push(hb, Pair(0.0));
    return {centre, tapSum(hb, second, oddTaps, h)};
}

// The band values of one input sample, per oversampled step and band (low, mid, high), both sides.
using BandValues = std::array<std::array<Pair, 3>, 4>;

// The curve of a style at band values x for every step and band, in float lanes of two steps: tanh((x +
// bias) k), or sin(pi bias + x k) from its fraction of a turn (reduced in double, so that a large drive
// loses no precision); the clip takes none.
BandValues curvesOf(std::uint32_t style, const BandValues& x, const FurnaceState& st) noexcept
{
    BandValues out{};
    if (style > 1)
        return out;
    const Pair integerMagic(6755399441055744.0); // adding and taking it away rounds to an integer
    for (std::size_t n = 0; n < 4; n += 2)
        for (std::size_t b = 0; b < 3; ++b)
        {
            const Pair k(st.bands[b].factor);
            std::array<Pair, 2> arguments{};
            for (std::size_t m = 0; m < 2; ++m)
            {
                if (style == 0)
                    arguments[m] = (x[n + m][b] + Pair(st.bias)) * k;
                else
                {
                    const Pair turns = (Pair(pi * st.bias) + x[n + m][b] * k) * Pair(inverseTwoPi);
                    arguments[m] = turns - ((turns + integerMagic) - integerMagic);
                }
            }
            const Quad a = fast::floatsOf(arguments[0], arguments[1]);
            const Quad curve = style == 0 ? fast::rationalTanh(a) : fast::sinTurns(a);
            out[n][b] = fast::lowDoubles(curve);
            out[n + 1][b] = fast::highDoubles(curve);
        }
    return out;
}

// The saturation of band values x in a style, `curve` their values of curvesOf.
Pair shape(const Pair& x, const Pair& curve, std::uint32_t style, const FurnaceBand& band, double bias,
           double sinBias) noexcept
{
    const double d = band.drive;
    if (d == 0.0)
        return x;
    const Pair dry = Pair(1.0 - d) * x;
    switch (style)
    {
        case 0: return Pair(d) * (curve - Pair(band.biasTanh)) * Pair(band.normaliser) + dry;
        case 1: return Pair(d) * (curve - Pair(sinBias)) + dry;
        default:
        {
            const double cb = std::clamp(bias, -1.0, 1.0);
            const Pair clipped = fast::clampLanes(Pair(bias) + x * Pair(band.factor), Pair(-1.0), Pair(1.0));
            return Pair(d) * (clipped - Pair(cb)) + dry;
        }
    }
}

// One-pole step p += (x - p) a.
Pair onePole(std::array<double, 2>& state, const Pair& x, double a) noexcept
{
    const Pair p = loadPair(state);
    const Pair next = p + (x - p) * Pair(a);
    storePair(next, state);
    return next;
}

// The larger of peak and each lane of x as std::max(peak, x) takes it.
double largerPeak(double peak, const Pair& x) noexcept
{
    alignas(16) std::array<double, 2> lanes{};
    x.store_aligned(lanes.data());
    return std::max(std::max(peak, lanes[0]), lanes[1]);
}

double finiteLimited(double x, double limit) noexcept
{
    return std::isfinite(x) ? std::clamp(x, -limit, limit) : 0.0;
}

} // namespace

std::array<float, 8> runTriadFurnace(FurnaceSlot& slot, const std::array<float, 32>& parameters,
                                     const std::array<float, 8>& in, double sr,
                                     const std::array<double, 33>& h) noexcept
{
    FurnaceState& st = slot.state;
    const auto& v = slot.header.values;

    // 1. Style, with a 10 ms crossfade from the previous curve.
    const auto s = static_cast<std::uint32_t>(roundedSelector(parameters[pStyle], 0, 2));
    if (!st.styleKnown)
    {
        st.style = s;
        st.previousStyle = s;
        st.styleKnown = true;
    }
    if (s != st.style)
    {
        st.previousStyle = st.style;
        st.style = s;
        st.styleCrossfade = 0.0;
    }
    st.styleCrossfade = std::min(1.0, st.styleCrossfade + 1.0 / (0.01 * sr));
    const double crossfade = st.styleCrossfade;

    // 2. Mix and output level with their CVs.
    const double mix = std::clamp(static_cast<double>(v[pMix]) + 0.1 * in[inMixCv], 0.0, 1.0);
    const double outputDb = std::clamp(static_cast<double>(v[pOutput]) + 1.2 * in[inLevelCv], -36.0, 12.0);

    // 3. Coefficients on the first sample and every 16th after.
    if (st.coefficientCounter == 0)
    {
        const double sr4 = 4.0 * sr;
        st.highSplitHz = std::min(static_cast<double>(v[pHighSplit]), 0.42 * sr);
        st.lowSplitA = 1.0 - std::exp(-twoPi * static_cast<double>(v[pLowSplit]) / sr4);
        st.highSplitA = 1.0 - std::exp(-twoPi * st.highSplitHz / sr4);
        st.dcR = std::exp(-113.09733552923255 / sr4);
        st.outputGain = std::pow(10.0, outputDb / 20.0);
        st.attack = 1.0 - std::exp(-1.0 / (0.01 * sr));
        st.release = 1.0 - std::exp(-1.0 / (0.1 * sr));
        st.bias = v[pBias];
        st.sinBias = std::sin(pi * st.bias);
        const double tilt = 1.5 * in[inTiltCv];
        const std::array<double, 3> levelsDb{v[pLowLevel] - tilt, static_cast<double>(v[pMidLevel]),
                                             v[pHighLevel] + tilt};
        for (std::size_t b = 0; b < 3; ++b)
        {
            FurnaceBand& band = st.bands[b];
            band.drive = std::clamp(static_cast<double>(v[pLowDrive + b]) + 0.1 * in[inDriveCv], 0.0, 1.0);
            band.factor = 1.0 + 31.0 * band.drive * band.drive;
            band.normaliser = 1.0 / std::max(std::tanh(band.factor), 0.5);
            band.biasTanh = std::tanh(st.bias * band.factor);
            band.levelGain = std::pow(10.0, levelsDb[b] / 20.0);
        }
    }
    st.coefficientCounter = (st.coefficientCounter + 1) & 15u;

    // 4-5. Both sides at once: dry delay, 4x upsampling and band split, the saturation curves in float
    // lanes, the band sums, DC block and decimation.
    FurnaceSides& sides = st.sides;
    const Pair x = loadPair({static_cast<double>(in[inLeft]), static_cast<double>(in[inRight])});
    const Pair dryPair = loadPair(sides.dry[st.dryIndex]);
    storePair(x, sides.dry[st.dryIndex]);

    const auto y1 = upsample(sides.up1, Pair(0.4) * x, h);
    const auto first = upsample(sides.up2, Pair(2.0) * y1[0], h);
    const auto second = upsample(sides.up2, Pair(2.0) * y1[1], h);
    const std::array<Pair, 4> u{first[0], first[1], second[0], second[1]};
    BandValues bandIn{};
    for (std::size_t n = 0; n < 4; ++n)
    {
        onePole(sides.lowSplit[0], u[n], st.lowSplitA);
        const Pair low = onePole(sides.lowSplit[1], loadPair(sides.lowSplit[0]), st.lowSplitA);
        onePole(sides.highSplit[0], u[n], st.highSplitA);
        const Pair q = onePole(sides.highSplit[1], loadPair(sides.highSplit[0]), st.highSplitA);
        bandIn[n] = {low, q - low, u[n] - q};
    }
    const bool fading = crossfade < 1.0;
    const BandValues curves = curvesOf(st.style, bandIn, st);
    const BandValues previousCurves = fading ? curvesOf(st.previousStyle, bandIn, st) : BandValues{};

    std::array<double, 3> peaks{};
    std::array<Pair, 4> z{};
    for (std::size_t n = 0; n < 4; ++n)
    {
        Pair sum(0.0);
        for (std::size_t b = 0; b < 3; ++b)
        {
            const FurnaceBand& band = st.bands[b];
            Pair y = shape(bandIn[n][b], curves[n][b], st.style, band, st.bias, st.sinBias);
            if (fading)
            {
                const Pair previous = shape(bandIn[n][b], previousCurves[n][b], st.previousStyle, band, st.bias, st.sinBias);
                y = previous + Pair(crossfade) * (y - previous);
            }
            const Pair bandOut = Pair(band.levelGain) * y;
            peaks[b] = largerPeak(peaks[b], xsimd::abs(bandOut));
            sum += bandOut;
        }
        const Pair dc = (sum - loadPair(sides.dcInput)) + Pair(st.dcR) * loadPair(sides.dcOutput);
        z[n] = xsimd::select(xsimd::abs(dc) < Pair(1e-24), Pair(0.0), dc);
        storePair(sum, sides.dcInput);
        storePair(z[n], sides.dcOutput);
    }

    const Pair w0 = step(sides.down1, z[0], h);
    push(sides.down1, z[1]);
    const Pair w1 = step(sides.down1, z[2], h);
    push(sides.down1, z[3]);
    alignas(16) std::array<double, 2> wet{};
    (step(sides.down2, w0, h) * Pair(5.0)).store_aligned(wet.data());
    push(sides.down2, w1);
    alignas(16) std::array<double, 2> dry{};
    dryPair.store_aligned(dry.data());
    st.dryIndex = st.dryIndex == 23 ? 0 : st.dryIndex + 1;

    // 6. Width, dry/wet against the delayed dry signal, output gain.
    const double mid = (wet[0] + wet[1]) / 2.0;
    const double sideSignal = (wet[0] - wet[1]) / 2.0 * static_cast<double>(v[pWidth]);
    std::array<double, 2> outputs{st.outputGain * ((mid + sideSignal) * mix + (1.0 - mix) * dry[0]),
                                  st.outputGain * ((mid - sideSignal) * mix + (1.0 - mix) * dry[1])};
    std::array<float, 8> out{};
    for (std::size_t c = 0; c < 2; ++c)
    {
        if (std::fabs(outputs[c]) > 12.0)
            slot.header.flags |= 1u << 2;
        out[c] = static_cast<float>(finiteLimited(outputs[c], 12.0));
        slot.outputPeaks[c] = std::max(slot.outputPeaks[c], std::fabs(out[c]));
    }

    // 7. Band envelopes: 10 ms attack, 100 ms release.
    for (std::size_t b = 0; b < 3; ++b)
    {
        double& env = st.envelope[b];
        env += (peaks[b] - env) * (peaks[b] > env ? st.attack : st.release);
        if (!std::isfinite(env))
            env = 0.0;
        out[2 + b] = static_cast<float>(std::clamp(5.0 * env, 0.0, 10.0));
    }

    // 8. Reading fields; 9. only flag bit 2 is used.
    auto& f = slot.header.readingFields;
    f[0] = v[pLowSplit];
    f[1] = static_cast<float>(st.highSplitHz);
    for (std::size_t b = 0; b < 3; ++b)
    {
        f[2 + b] = static_cast<float>(st.bands[b].drive);
        f[5 + b] = out[2 + b];
    }
    f[8] = static_cast<float>(mix);
    f[9] = static_cast<float>(outputDb);
    f[10] = v[pWidth];
    f[11] = slot.outputPeaks[0];
    f[12] = slot.outputPeaks[1];
    f[13] = v[pBias];
    slot.header.flags &= 1u << 2;
    return out;
}

} // namespace kelto::morva::detail
