// The per-sample lookup of the PRISM TABLE bank: warps the phase, morphs across the families and band
// limits and folds the result.
#pragma once

#include "dsp/LaneNamespace.h"
#include "modules/shared/PrismWaveBank.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE {

struct PrismShape {
    float x = 0.0f;               // morph sine -> saw and square -> sparse, 0..1
    float y = 0.0f;               // morph between the two rows, 0..1
    float warp = 0.0f;            // phase warp, -0.9..0.9
    float edge = 0.0f;            // sine fold amount, 0..1
    std::size_t levelA = 0;       // lower band-limit level, 0..6
    std::size_t levelB = 0;       // upper band-limit level, 0..6
    float levelMix = 0.0f;        // position between levelA and levelB, 0..1
};

// One sample, nominally -1..1; its interpolations are within 1e-6 of the same reading through std::lerp.
// Pure; any thread; no allocation.
float prismWave(const PrismWaveBank& bank, PrismShape shape, double phase);

// Where prismWave reads the tables for a warp within -0.9..0.9: the phase's fraction p bent to
// p + sin(2 pi p) warp / 2 pi (2 pi in single precision) and wrapped to 0..1, within 1e-14 of the form
// through std::sin. Pure; any thread.
double prismWarpedPhase(double phase, float warp);

// prismWave at phase and at phase + 0.25 (MAIN and QUADRATURE), the same bits as the two calls at
// about half their cost.
std::array<float, 2> prismWavePair(const PrismWaveBank& bank, PrismShape shape, double phase);

inline constexpr std::size_t prismVoiceCount = 16;
using PrismVoiceArray = std::array<float, prismVoiceCount>;

// The voices of prismWaveVoices: each voice's phase and shape (fields as in PrismShape), one edge for all.
// Left unset on construction: the caller fills voices 0..n-1 (the lookup also reads x, y, warp, levelMix and
// the levels up to the end of the last lane group, but those never reach voices below n). `limited`: the
// caller has filled every field but levelB up to the end of the last lane group finite and within its range,
// the phases within 0..1 and each levelMix 0 on the top level, and the lookup takes them as they are, the upper
// level the one above levelA (levelB is not read).
struct PrismVoices {
    std::array<double, prismVoiceCount> phase;
    PrismVoiceArray x;
    PrismVoiceArray y;
    PrismVoiceArray warp;
    PrismVoiceArray levelMix;
    std::array<std::uint32_t, prismVoiceCount> levelA;
    std::array<std::uint32_t, prismVoiceCount> levelB;
    float edge = 0.0f;
    bool limited = false;
};

// prismWavePair of voices 0..n-1 (n at most 16) into main[v] and quadrature[v], the same bits; the
// morph and fold run four voices at a time.
void prismWaveVoices(const PrismWaveBank& bank, const PrismVoices& voices, std::size_t n, PrismVoiceArray& main,
                     PrismVoiceArray& quadrature);

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
