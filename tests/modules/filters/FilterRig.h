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

// Frequency of the largest component of y between lo and hi Hz in the Hann-windowed spectrum of the
// first power-of-two samples, refined by a parabola through the log magnitudes around the peak bin.
inline double spectrumPeak(const std::vector<float>& y, double lo, double hi, double sampleRate)
{
    const std::vector<double> a = magnitudeSpectrum(y);
    const std::size_t n = a.size() * 2;
    const double binHz = sampleRate / double(n);
    const auto first = static_cast<std::size_t>(std::max(1.0, std::floor(lo / binHz)));
    const auto last = std::min(n / 2 - 2, static_cast<std::size_t>(std::ceil(hi / binHz)));
    std::size_t best = first;
    for (std::size_t b = first; b <= last; ++b)
        if (a[b] > a[best])
            best = b;
    const double l = std::log(a[best - 1] + 1e-30), c = std::log(a[best] + 1e-30),
                 r = std::log(a[best + 1] + 1e-30);
    const double offset = 0.5 * (l - r) / (l - 2.0 * c + r);
    return (double(best) + offset) * binHz;
}

inline double decibels(double ratio) { return 20.0 * std::log10(ratio); }

} // namespace kelto::morva::test
