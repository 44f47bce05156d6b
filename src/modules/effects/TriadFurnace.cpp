// TRIAD FURNACE per-sample processing. The oversampled path runs at a scale of 1/5 of volts;
// band splits are cascaded one-poles at four times the rate. Outputs are limited to +-12 V.
#include "modules/effects/TriadFurnace.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::detail
{
namespace
{

constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 6.283185307179586;

// Non-zero taps of the half-band filter: the centre and every odd index.
constexpr std::array<std::uint32_t, 17> halfBandTaps{1, 3, 5, 7, 9, 11, 13, 15, 16, 17, 19, 21, 23, 25, 27, 29, 31};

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

void push(HalfBandHistory& hb, double x) noexcept
{
    hb.samples[hb.index] = x;
    hb.samples[hb.index + 33] = x;
    hb.index = hb.index == 32 ? 0 : hb.index + 1;
}

// Writes one sample and returns the filter output: sum of h[j] x (the sample written j steps ago).
double step(HalfBandHistory& hb, double x, const std::array<double, 33>& h) noexcept
{
    const std::uint32_t newest = hb.index + 33;
    hb.samples[hb.index] = x;
    hb.samples[newest] = x;
    double y = 0.0;
    for (std::uint32_t j : halfBandTaps)
        y += h[j] * hb.samples[newest - j];
    hb.index = hb.index == 32 ? 0 : hb.index + 1;
    return y;
}

double shape(double x, std::uint32_t style, const FurnaceBand& band, double bias, double sinBias) noexcept
{
    const double d = band.drive;
    if (d == 0.0)
        return x;
    switch (style)
    {
        case 0: return d * (std::tanh((x + bias) * band.factor) - band.biasTanh) * band.normaliser + (1.0 - d) * x;
        case 1: return d * (std::sin(pi * bias + x * band.factor) - sinBias) + (1.0 - d) * x;
        default:
        {
            const double cb = std::clamp(bias, -1.0, 1.0);
            return d * (std::clamp(bias + x * band.factor, -1.0, 1.0) - cb) + (1.0 - d) * x;
        }
    }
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

    // 4-5. Each side: dry delay, 4x upsampling, band split and saturation, DC block, decimation.
    std::array<double, 3> peaks{};
    std::array<double, 2> wet{};
    std::array<double, 2> dry{};
    const std::array<double, 2> input{in[inLeft], in[inRight]};
    for (std::size_t sideIndex = 0; sideIndex < 2; ++sideIndex)
    {
        FurnaceSide& side = st.sides[sideIndex];
        const double x = input[sideIndex];
        dry[sideIndex] = side.dry[st.dryIndex];
        side.dry[st.dryIndex] = x;

        const std::array<double, 2> y1{step(side.up1, 0.4 * x, h), step(side.up1, 0.0, h)};
        std::array<double, 4> z{};
        for (std::size_t n = 0; n < 4; ++n)
        {
            const double u = (n & 1u) == 0 ? step(side.up2, 2.0 * y1[n >> 1], h) : step(side.up2, 0.0, h);
            side.lowSplit[0] += (u - side.lowSplit[0]) * st.lowSplitA;
            side.lowSplit[1] += (side.lowSplit[0] - side.lowSplit[1]) * st.lowSplitA;
            side.highSplit[0] += (u - side.highSplit[0]) * st.highSplitA;
            side.highSplit[1] += (side.highSplit[0] - side.highSplit[1]) * st.highSplitA;
            const double low = side.lowSplit[1];
            const double q = side.highSplit[1];
            const std::array<double, 3> bandIn{low, q - low, u - q};
            double sum = 0.0;
            for (std::size_t b = 0; b < 3; ++b)
            {
                const FurnaceBand& band = st.bands[b];
                double y = shape(bandIn[b], st.style, band, st.bias, st.sinBias);
                if (crossfade < 1.0)
                {
                    const double previous = shape(bandIn[b], st.previousStyle, band, st.bias, st.sinBias);
                    y = previous + crossfade * (y - previous);
                }
                const double bandOut = band.levelGain * y;
                peaks[b] = std::max(peaks[b], std::fabs(bandOut));
                sum += bandOut;
            }
            double dc = (sum - side.dcInput) + st.dcR * side.dcOutput;
            if (std::fabs(dc) < 1e-24)
                dc = 0.0;
            side.dcInput = sum;
            side.dcOutput = dc;
            z[n] = dc;
        }

        const double w0 = step(side.down1, z[0], h);
        push(side.down1, z[1]);
        const double w1 = step(side.down1, z[2], h);
        push(side.down1, z[3]);
        wet[sideIndex] = step(side.down2, w0, h) * 5.0;
        push(side.down2, w1);
    }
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
