// Rate-derived constants and shared lookup tables that the engine owns and module processing reads.
#pragma once

#include <array>
#include <cstdint>

namespace kelto::morva
{

// Written by RackEngine::prepare; sr is the clamped rate, lengths round halves away from zero.
struct DerivedConstants
{
    std::int32_t pulse3ms = 144;  // max(1, round(0.003 sr))
    std::int32_t pulse05ms = 24;  // max(1, round(0.0005 sr))
    std::int32_t pulse1ms = 48;   // max(1, round(0.001 sr))
    std::int32_t pulse5ms = 240;  // max(1, round(0.005 sr))
    float smoothing1ms = 0.0f;    // 1 - exp(-1 / (0.001 sr))
    float pole5Hz = 0.0f;         // exp(-10 pi / sr)
    float reciprocalPulse3ms = 0.0f; // 1 / pulse3ms
    float rampStep2ms = 0.0f;     // 1 / (0.002 sr)
};

inline constexpr std::size_t tanhTableSize = 4097;
inline constexpr std::size_t harmonicSineSize = 4097;

// The rate record of SIDEBAND WEAVE's shifters.
struct SidebandRate
{
    double sampleRate = 48000.0;
    double halfSamplePeriod = 0.5 / 48000.0; // 0.5 / sr
    double decay2Pi = 0.0;                   // exp(-2 pi / sr)
    double decay15Pi = 0.0;                  // exp(-15 pi / sr)
    std::array<float, tanhTableSize> tanhTable {}; // entry i = tanh(i / 512)
};

// The unit of the 20 bits that place a phase between two points of the harmonic sine.
inline constexpr float harmonicSineFractionUnit = 0x1p-20f;

// Entry i = sin(2 pi i / 4096); entry 4096 repeats entry 0. `slopes` holds point i's entry and its rise to the next
// entry in fraction units side by side, so that one load reads both.
struct HarmonicSine
{
    std::array<float, harmonicSineSize> values {};
    std::array<float, 2 * (harmonicSineSize - 1)> slopes {};
};

// Fills the table's slopes from its entries.
inline void fillHarmonicSlopes(HarmonicSine& table)
{
    for (std::size_t i = 0; i + 1 < harmonicSineSize; ++i)
    {
        table.slopes[2 * i] = table.values[i];
        table.slopes[2 * i + 1] = (table.values[i + 1] - table.values[i]) * harmonicSineFractionUnit;
    }
}

} // namespace kelto::morva
