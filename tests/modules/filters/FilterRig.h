// Test rig for the filter family: one module in a headless rack, driven sample by sample through
// RackEngine::processModule with inputs the test sets directly, and the measurements the tests
// share (steady-state sine gain by a single-bin DFT, -3 dB search, peak and notch scans).
#pragma once

#include "support/ModuleRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

namespace kelto::morva::test
{

class FilterRig : public SlotRig
{
public:
    static constexpr std::uint32_t moduleId = 1;

    explicit FilterRig(ModuleType type, double sampleRate = 48000.0) : SlotRig(type, moduleId, sampleRate) {}

    // Samples of one output while `source` gives the input value of sample n.
    std::vector<float> record(std::size_t inPort, std::size_t outPort, std::size_t samples,
                              const std::function<float(std::size_t)>& source)
    {
        std::vector<float> y(samples);
        for (std::size_t n = 0; n < samples; ++n)
        {
            feed(inPort, source(n));
            step();
            y[n] = value(outPort);
        }
        return y;
    }

    // Steady-state gain of a sine of `amplitude` volts at f Hz, input to output: the output's
    // component at f (single-bin DFT over whole periods) divided by the amplitude.
    double gain(std::size_t inPort, std::size_t outPort, double f, double amplitude = 0.05, double settle = 0.05,
                double measure = 0.04)
    {
        const double sr = rate();
        const auto settleSamples = static_cast<std::size_t>(settle * sr);
        const double periods = std::max(4.0, std::floor(measure * f));
        const auto measureSamples = static_cast<std::size_t>(std::lround(periods * sr / f));
        // A unit phasor turned by one sample's angle gives both the input sine and the DFT kernel.
        const std::complex<double> turn = std::polar(1.0, 2.0 * std::numbers::pi * f / sr);
        std::complex<double> phasor { 1.0, 0.0 };
        std::complex<double> acc {};
        for (std::size_t n = 0; n < settleSamples + measureSamples; ++n)
        {
            feed(inPort, static_cast<float>(amplitude * phasor.imag()));
            step();
            if (n >= settleSamples)
                acc += static_cast<double>(value(outPort)) * std::conj(phasor);
            phasor *= turn;
            if ((n & 1023) == 0)
                phasor /= std::abs(phasor);
        }
        return 2.0 * std::abs(acc) / static_cast<double>(measureSamples) / amplitude;
    }

    // The frequency between lo and hi where the gain crosses `target` (the gain is assumed monotonic there).
    double crossing(std::size_t inPort, std::size_t outPort, double lo, double hi, double target)
    {
        const bool rising = gain(inPort, outPort, lo) < gain(inPort, outPort, hi);
        for (int i = 0; i < 11; ++i)
        {
            const double mid = std::sqrt(lo * hi);
            const bool below = gain(inPort, outPort, mid) < target;
            if (below == rising)
                lo = mid;
            else
                hi = mid;
        }
        return std::sqrt(lo * hi);
    }

    // Frequency of the largest (or smallest) gain on a log grid of `points` from lo to hi, refined
    // by a second grid around it.
    double extremum(std::size_t inPort, std::size_t outPort, double lo, double hi, bool largest, int points = 24)
    {
        double best = lo;
        for (int pass = 0; pass < 2; ++pass)
        {
            const double ratio = std::pow(hi / lo, 1.0 / (points - 1));
            double bestGain = largest ? -1.0 : 1e30;
            for (int i = 0; i < points; ++i)
            {
                const double f = lo * std::pow(ratio, i);
                const double g = gain(inPort, outPort, f);
                if (largest ? g > bestGain : g < bestGain)
                {
                    bestGain = g;
                    best = f;
                }
            }
            lo = best / ratio;
            hi = best * ratio;
        }
        return best;
    }
};

// Magnitude of the component at f of a recorded signal (single-bin DFT, Hann window), in volts.
inline double componentAt(const std::vector<float>& y, double f, double sampleRate)
{
    const std::size_t n = y.size();
    std::complex<double> acc {};
    const double w = 2.0 * std::numbers::pi * f / sampleRate;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n));
        acc += double(y[i]) * window * std::polar(1.0, -w * double(i));
    }
    return 4.0 * std::abs(acc) / double(n);
}

// Frequency of the largest component of y between lo and hi Hz: a Hann-windowed radix-2 FFT of the
// first power-of-two samples, refined by a parabola through the log magnitudes around the peak bin.
inline double spectrumPeak(const std::vector<float>& y, double lo, double hi, double sampleRate)
{
    std::size_t n = 1;
    while (n * 2 <= y.size())
        n *= 2;
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = double(y[i]) * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n)));
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> w = std::polar(1.0, -2.0 * std::numbers::pi / double(len));
        for (std::size_t i = 0; i < n; i += len)
        {
            std::complex<double> wk = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
    const double binHz = sampleRate / double(n);
    const auto first = static_cast<std::size_t>(std::max(1.0, std::floor(lo / binHz)));
    const auto last = std::min(n / 2 - 2, static_cast<std::size_t>(std::ceil(hi / binHz)));
    std::size_t best = first;
    for (std::size_t b = first; b <= last; ++b)
        if (std::abs(a[b]) > std::abs(a[best]))
            best = b;
    const double l = std::log(std::abs(a[best - 1]) + 1e-30), c = std::log(std::abs(a[best]) + 1e-30),
                 r = std::log(std::abs(a[best + 1]) + 1e-30);
    const double offset = 0.5 * (l - r) / (l - 2.0 * c + r);
    return (double(best) + offset) * binHz;
}

inline double decibels(double ratio) { return 20.0 * std::log10(ratio); }

} // namespace kelto::morva::test
