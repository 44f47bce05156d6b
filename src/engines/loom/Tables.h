// Lookup and constant tables of the granular delay texture engine, generated at compile time:
// G.711 mu-law decoding and one and a quarter sine cycles.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engines/dspkit/Dsp.h"

namespace loom {
namespace tables {

// G.711 mu-law code to a signed 16-bit value.
constexpr int32_t DecodeMuLaw(uint8_t code) {
  const int32_t u = static_cast<uint8_t>(~code);
  int32_t t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return (u & 0x80) ? 0x84 - t : t - 0x84;
}

constexpr std::array<float, 256> MakeUlawTable() {
  std::array<float, 256> table{};
  for (int32_t c = 0; c < 256; ++c) {
    // value / 32768 in units of 1e-5, rounded half away from zero
    const int64_t scaled = static_cast<int64_t>(DecodeMuLaw(static_cast<uint8_t>(c))) * 100000;
    const int64_t rounded = scaled >= 0 ? (scaled + 16384) / 32768 : -((16384 - scaled) / 32768);
    table[static_cast<size_t>(c)] = static_cast<float>(static_cast<double>(rounded) / 100000.0);
  }
  return table;
}

// Taylor series on [0, pi/2], to double precision.
constexpr double SineSeries(double x) {
  double term = x;
  double sum = x;
  for (int n = 1; n < 16; ++n) {
    term *= -x * x / static_cast<double>((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

constexpr double CosineSeries(double x) {
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n < 16; ++n) {
    term *= -x * x / static_cast<double>((2 * n - 1) * (2 * n));
    sum += term;
  }
  return sum;
}

constexpr std::array<float, 1281> MakeSineTable() {
  std::array<float, 1281> table{};
  constexpr double kStep = 2.0 * 3.14159265358979323846 / 1024.0;
  for (size_t i = 0; i < table.size(); ++i) {
    const size_t k = i % 256;
    const double x = static_cast<double>(k) * kStep;
    double v = 0.0;
    switch ((i / 256) % 4) {
      case 0: v = SineSeries(x); break;
      case 1: v = CosineSeries(x); break;
      case 2: v = -SineSeries(x); break;
      default: v = -CosineSeries(x); break;
    }
    table[i] = static_cast<float>(v);
  }
  return table;
}

}  // namespace tables

// Entry c: G.711 mu-law decoding of code c / 32768, rounded to five decimals (255 is silence).
inline constexpr std::array<float, 256> lut_ulaw_f = tables::MakeUlawTable();
// Entry i = sin(2 pi i / 1024) for i = 0..1280 (a cosine reads 256 entries further on).
inline constexpr std::array<float, 1281> lut_sine = tables::MakeSineTable();

// Delay clock ratios by DENSITY (clocked delay form).
inline constexpr float kRatio[22] = {
    1.0f / 16, 1.0f / 16, 1.0f / 8, 1.0f / 8, 1.0f / 4,  1.0f / 4,  1.0f / 2,  1.0f / 2,
    1.0f,      1.0f,      1.0f,     1.0f,     1.0f / 2,  1.0f / 3,  1.0f / 4,  1.0f / 6,
    1.0f / 8,  1.0f / 10, 1.0f / 12, 1.0f / 16, 1.0f / 16, 1.0f / 16};
// Attack fraction of a repeat's envelope by SHAPE.
inline constexpr float kTapEnvelopeAttack[6] = {0.0f, 0.001f, 0.01f, 0.5f, 0.75f, 0.999f};
// Clock divisions of the trigger generator's divider mode.
inline constexpr int32_t kDivisionRatios[8] = {1, 2, 3, 4, 6, 8, 12, 16};

// Sine of phase p (0..1) read linearly from the first 1,024 intervals of lut_sine.
inline float SineOfPhase(float phase) {
  return dspkit::InterpolateLinear(lut_sine.data(), phase, 1024.0f);
}

}  // namespace loom
