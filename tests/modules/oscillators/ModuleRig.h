// Test rig for the oscillator, gate, modulation and wave-shaper families: one module in a headless
// rack, stepped sample by sample through RackEngine::processModule with inputs the test sets
// directly, plus the measurements the tests share (pitch from zero crossings, a radix-2 spectrum,
// single-bin magnitudes, rising-edge counts).
#pragma once

#include "support/ModuleRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace kelto::morva::test
{

class ModuleRig : public SlotRig
{
public:
    static constexpr std::uint32_t moduleId = 7;

    explicit ModuleRig(ModuleType type, double sampleRate = 48000.0) : SlotRig(type, moduleId, sampleRate) {}

    // `samples` of one output channel, stepping first.
    std::vector<float> record(std::size_t port, std::size_t samples, std::size_t channel = 0)
    {
        std::vector<float> y(samples);
        for (std::size_t n = 0; n < samples; ++n)
        {
            step();
            y[n] = value(port, channel);
        }
        return y;
    }
};

// Volts for a frequency (0 V = middle C).
inline float voltsFor(double hz) { return static_cast<float>(std::log2(hz / 261.6255798)); }

// Frequency from rising crossings of the signal's mean (linear interpolation between samples).
inline double pitchOf(const std::vector<float>& y, double sampleRate)
{
    double mean = 0.0;
    for (float v : y)
        mean += v;
    mean /= static_cast<double>(y.size());
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < y.size(); ++i)
    {
        const double a = y[i - 1] - mean, b = y[i] - mean;
        if (a < 0.0 && b >= 0.0)
        {
            const double t = static_cast<double>(i - 1) + (-a) / (b - a);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    return crossings == 0 ? 0.0 : sampleRate * crossings / (last - first);
}

// Semitones from b to a.
inline double semitones(double a, double b) { return 12.0 * std::log2(a / b); }

// Frequencies of the local maxima of a spectrum between lo and hi Hz that reach `floor` times the
// largest there, refined by a parabola through the log magnitudes.
inline std::vector<double> spectralPeaks(const std::vector<double>& m, double binHz, double lo, double hi, double floor)
{
    const auto first = static_cast<std::size_t>(std::max(2.0, lo / binHz));
    const auto last = std::min(m.size() - 2, static_cast<std::size_t>(hi / binHz));
    double top = 0.0;
    for (std::size_t k = first; k <= last; ++k)
        top = std::max(top, m[k]);
    std::vector<double> peaks;
    for (std::size_t k = first; k <= last; ++k)
        if (m[k] > m[k - 1] && m[k] >= m[k + 1] && m[k] >= floor * top)
        {
            const double l = std::log(m[k - 1] + 1e-30), c = std::log(m[k] + 1e-30), r = std::log(m[k + 1] + 1e-30);
            peaks.push_back((double(k) + 0.5 * (l - r) / (l - 2.0 * c + r)) * binHz);
        }
    return peaks;
}

inline int risingEdges(const std::vector<float>& y, float level = 1.0f)
{
    int edges = 0;
    for (std::size_t i = 1; i < y.size(); ++i)
        edges += y[i] >= level && y[i - 1] < level ? 1 : 0;
    return edges;
}

} // namespace kelto::morva::test

#include "support/AllocationCounter.h"

namespace kelto::morva::test
{

// A busy test signal for an input port: gates as 5 V pulses, the rest as sines of a few volts.
inline float busySignal(const PortSpec& port, std::size_t n)
{
    if (port.kind == SignalKind::gate)
        return (n / 97) % 2 == 0 ? 5.0f : 0.0f;
    return 3.0f * std::sin(0.031f * static_cast<float>(n) + 0.7f * static_cast<float>(port.index));
}

// Every input busy for a while, then NaN, +inf and -inf on all inputs for a few samples: every
// output stays finite throughout and, back on busy signals, the module sounds again.
inline void expectRecoversFromNonFinite(ModuleType type)
{
    const ModuleSpec& spec = moduleSpec(type);
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        ModuleRig rig(type);
        auto feedAll = [&](std::size_t n, bool poison) {
            for (const PortSpec& port : spec.ports)
                if (port.direction == portDirectionInput)
                    rig.feed(port.index, poison ? bad : busySignal(port, n));
        };
        bool finite = true, sounding = false;
        for (std::size_t n = 0; n < 3000; ++n)
        {
            feedAll(n, n >= 500 && n < 504);
            rig.step();
            for (const PortSpec& port : spec.ports)
                if (port.direction == portDirectionOutput)
                    for (int c = 0; c < rig.channels(port.index); ++c)
                    {
                        const float v = rig.value(port.index, static_cast<std::size_t>(c));
                        finite = finite && std::isfinite(v) && std::fabs(v) <= 20.0f;
                        sounding = sounding || (n > 2000 && v != 0.0f);
                    }
        }
        EXPECT_TRUE(finite) << spec.name << " on " << bad;
        EXPECT_TRUE(sounding) << spec.name << " recovers after " << bad;
        EXPECT_TRUE(std::isfinite(rig.display())) << spec.name;
    }
}

// Sixteen-channel busy inputs: processing allocates nothing.
inline void expectNoAllocation(ModuleType type)
{
    const ModuleSpec& spec = moduleSpec(type);
    ModuleRig rig(type);
    for (const PortSpec& port : spec.ports)
        if (port.direction == portDirectionInput)
            rig.feedChannels(port.index, std::vector<float>(16, busySignal(port, 0)));
    rig.step();
    AllocationCounter counter;
    rig.run(2000);
    EXPECT_EQ(counter.allocations(), 0u) << spec.name;
}

} // namespace kelto::morva::test
