// FOLD CHAMBER, HARMONIC PRESS, RASTER MILL and UNDERTONE ARRAY. Outputs are made finite and
// limited (+-20 V, UNDERTONE ARRAY's mix +-10 V); counters are integers.
#include "modules/shapers/WaveShapers.h"

#include "engine/RackEngine.h"
#include "modules/oscillators/OscillatorMath.h"
#include "modules/utilities/SignalMath.h"
#include "modules/shared/FastMath.h"

#include <cmath>
#include <limits>

namespace kelto::morva
{

using osc::limit;
using osc::safe;

namespace
{
enum FoldIn { foldSignal = 0, foldFoldCv, foldBiasCv, foldSymmetryCv };
enum FoldOut { foldMain = 0, foldResidue };
enum PressIn { pressSignal = 0, pressDriveCv, pressSymmetryCv };
enum PressOut { pressMain = 0, pressOdd, pressEven, pressResidue };
enum MillIn { millSignal = 0, millRateCv, millBitsCv, millReset };
enum MillOut { millMain = 0, millResidue, millTick };
enum UndertoneIn { underSignal = 0, underReset, underThresholdCv };
enum UndertoneOut { underDivide2 = 0, underMix = 4, underEdge = 5 };
} // namespace

void processFoldChamber(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, foldSignal, foldFoldCv, foldBiasCv, foldSymmetryCv);
    setChannels(x.out, foldMain, 2, n);
    const float drive = limit(x.parameter(0), 0.25f, 4.0f);
    const float mix = limit(x.parameter(4), 0.0f, 1.0f);
    const float level = limit(x.parameter(5), 0.0f, 1.0f);
    for (std::size_t c = 0; c < n; ++c)
    {
        const float in = x.input(foldSignal, c);
        const float foldGain = 1.0f + 7.0f * limit(x.parameter(1) + 0.1f * x.input(foldFoldCv, c), 0.0f, 1.0f);
        const float bias = limit(x.parameter(2) + x.input(foldBiasCv, c), -10.0f, 10.0f);
        const float symmetry = limit(x.parameter(3) + 0.1f * x.input(foldSymmetryCv, c), -1.0f, 1.0f);
        float y = in * drive + bias;
        y *= y < 0.0f ? 1.0f - 0.45f * symmetry : 1.0f + 0.45f * symmetry;
        // A triangle of period 20 V between -5 and +5 V; within +-5 V it is the identity, taken as is
        // so that a signal inside the window passes bit for bit.
        const float u = foldGain * y;
        float folded = u;
        if (!(std::fabs(u) <= 5.0f))
        {
            float w = std::fmod(u + 5.0f, 20.0f);
            if (w < 0.0f)
                w += 20.0f;
            folded = w <= 10.0f ? w - 5.0f : 15.0f - w;
        }
        x.out[foldMain].values[c] = safe(level * (in + mix * (folded - in)), 20.0f);
        x.out[foldResidue].values[c] = safe(level * (folded - in), 20.0f);
    }
}

void processHarmonicPress(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, pressSignal, pressDriveCv, pressSymmetryCv);
    setChannels(x.out, pressMain, 4, n);
    const float oddLevel = x.parameter(2);
    const float evenLevel = x.parameter(3);
    const float mix = x.parameter(4);
    const float level = limit(x.parameter(5), 0.0f, 1.0f);
    for (std::size_t c = 0; c < n; ++c)
    {
        const float in = x.input(pressSignal, c);
        const float drive = limit(x.parameter(0) * std::exp2(0.25f * x.input(pressDriveCv, c)), 0.1f, 16.0f);
        const float s = limit(x.parameter(1) + 0.1f * x.input(pressSymmetryCv, c), -1.5f, 1.5f);
        const float v = limit(0.2f * in * drive, -4.0f, 4.0f);
        const float a = fast::tanh(s + v);
        const float b = fast::tanh(s - v);
        const float centre = fast::tanh(s);
        const float odd = 0.5f * (a - b) * oddLevel;
        const float even = (0.5f * (a + b) - centre) * evenLevel;
        const float wet = 5.0f * (odd + even);
        const float m = level * (in + mix * (wet - in));
        x.out[pressMain].values[c] = safe(m, 20.0f);
        x.out[pressOdd].values[c] = safe(level * 5.0f * odd, 20.0f);
        x.out[pressEven].values[c] = safe(level * 5.0f * even, 20.0f);
        x.out[pressResidue].values[c] = safe(m - level * in, 20.0f);
    }
}

void processRasterMill(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, millSignal, millRateCv, millBitsCv, millReset);
    setChannels(x.out, millMain, 3, n);
    const float mix = x.parameter(4);
    const float level = limit(x.parameter(5), 0.0f, 1.0f);
    auto& channels = x.slot.state<RasterMillState>().channels;
    for (std::size_t c = 0; c < n; ++c)
    {
        RasterMillChannel& ch = channels[c];
        const float in = x.input(millSignal, c);
        const int bits = roundClamped(x.parameter(0) + x.parameter(2) * 0.7f * x.input(millBitsCv, c), 2, 16);
        const int hold = roundClamped(x.parameter(1) * std::exp2(-0.25f * x.input(millRateCv, c) * x.parameter(3)), 1, 128);
        if (risingEdge(x.input(millReset, c), ch.previousReset))
            ch.holdCounter = 0;
        float tick = 0.0f;
        if (ch.holdCounter == 0)
        {
            const float steps = std::ldexp(1.0f, bits - 1);
            const float scaled = std::isfinite(in) ? std::clamp(0.1f * in, -1.0f, 1.0f) * steps : 0.0f;
            const float q = std::clamp(std::round(scaled), -steps, steps - 1.0f);
            ch.held = 10.0f * q / steps;
            tick = 10.0f;
        }
        ch.holdCounter = (ch.holdCounter + 1) % static_cast<std::uint32_t>(hold);
        const float m = level * (in + mix * (ch.held - in));
        x.out[millMain].values[c] = safe(m, 20.0f);
        x.out[millResidue].values[c] = safe(m - level * in, 20.0f);
        x.out[millTick].values[c] = tick;
        if (c == 0)
            x.engine.setDisplayValue(x.slotIndex, static_cast<float>(hold + 256 * bits));
    }
}

std::array<float, 4> undertoneDividers(std::uint32_t e) noexcept
{
    return { e % 2 == 0 ? 5.0f : -5.0f, e % 3 <= 1 ? 5.0f : -5.0f, e % 4 <= 1 ? 5.0f : -5.0f, e % 5 <= 2 ? 5.0f : -5.0f };
}

void processUndertoneArray(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, underSignal, underReset, underThresholdCv);
    setChannels(x.out, underDivide2, 6, n);
    const double sampleRate = x.engine.sampleRate();
    const std::uint32_t pulseLength = pulseSamples(sampleRate, 0.001);
    const float hysteresis = limit(x.parameter(1), 0.01f, 2.0f);
    const float dry = limit(x.parameter(6), 0.0f, 1.0f);
    const std::array<float, 4> weights { limit(x.parameter(2), 0.0f, 1.0f), limit(x.parameter(3), 0.0f, 1.0f),
                                         limit(x.parameter(4), 0.0f, 1.0f), limit(x.parameter(5), 0.0f, 1.0f) };
    const float weightSum = dry + weights[0] + weights[1] + weights[2] + weights[3];
    const float mixLevel = limit(x.parameter(7), 0.0f, 1.0f);
    auto& channels = x.slot.state<UndertoneArrayState>().channels;
    for (std::size_t c = 0; c < n; ++c)
    {
        UndertoneChannel& ch = channels[c];
        const float in = x.input(underSignal, c);
        const bool reset = risingEdge(x.input(underReset, c), ch.previousReset);
        if (reset)
        {
            ch.high = 0;
            ch.armed = 0;
            ch.crossings = 0;
            ch.sinceCrossing = 0;
            ch.period = 0.0f;
            ch.pulse = 0;
        }
        const float threshold = limit(x.parameter(0) + x.input(underThresholdCv, c), -10.0f, 10.0f);
        if (ch.high == 0 && in >= threshold + 0.5f * hysteresis)
        {
            ch.high = 1;
            if (!reset)
            {
                // The crossing sample closes the interval: a 480-sample cycle measures 480.
                if (ch.armed != 0 && ch.sinceCrossing != 0)
                    ch.period = static_cast<float>(static_cast<double>(ch.sinceCrossing) + 1.0);
                ch.sinceCrossing = 0;
                ch.armed = 1;
                ++ch.crossings;
                ch.pulse = pulseLength;
            }
        }
        else
        {
            if (ch.high != 0 && in <= threshold - 0.5f * hysteresis)
                ch.high = 0;
            if (ch.armed != 0 && ch.sinceCrossing < std::numeric_limits<std::uint32_t>::max())
                ++ch.sinceCrossing;
        }

        std::array<float, 4> divided {};
        if (ch.armed != 0)
            divided = undertoneDividers(ch.crossings);
        float mixed = 0.0f;
        if (weightSum > 0.0001f)
            mixed = (dry * in + weights[0] * divided[0] + weights[1] * divided[1] + weights[2] * divided[2]
                     + weights[3] * divided[3])
                / weightSum;
        for (std::size_t k = 0; k < 4; ++k)
            x.out[underDivide2 + k].values[c] = divided[k];
        x.out[underMix].values[c] = safe(mixLevel * mixed, 10.0f);
        float edge = 0.0f;
        if (ch.pulse > 0)
        {
            edge = 10.0f;
            --ch.pulse;
        }
        x.out[underEdge].values[c] = edge;
        if (c == 0)
            x.engine.setDisplayValue(x.slotIndex,
                                     ch.period > 0.0f ? static_cast<float>(sampleRate / static_cast<double>(ch.period)) : 0.0f);
    }
}

} // namespace kelto::morva
