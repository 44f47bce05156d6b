// Contour shaping of the slope generator: slope limiting, warp, wavetable read and folds. The
// templates serve one channel (float) or four side by side (dspkit::Lanes), every lane giving
// what the one-channel form gives.
#pragma once

#include <cstdint>

#include "engines/dspkit/Lanes.h"
#include "engines/tidal/Tables.h"

namespace tidal {

using dspkit::Abs;
using dspkit::Lanes;
using dspkit::ReadPair;
using dspkit::Select;
using dspkit::ToFloat;
using dspkit::Truncate;

// p held to 2|g|..1 - 2|g|, a non-number kept (as fast::clampLanes). Its own rule: where the bounds
// cross (|g| above 1/4), a p below the lower one takes it, where fast::clampLanes gives the upper.
template <class V>
inline V SlopeClamp(V p, V g) {
  const V g2 = 2.0f * Abs(g);
  const V top = 1.0f - g2;
  return Select(p < g2, g2, Select(top < p, top, p));
}

// Rise over 0..p maps to 0..0.5, fall over p..1 to 0.5..1. A zero-length segment (p at 0 or 1,
// possible when the frequency is 0) is never divided by: its end position is used.
inline float SlopeWarp(float x, float p) {
  if (x < p) return x * 0.5f / p;
  const float fall = 1.0f - p;
  return fall > 0.0f ? 0.5f + (x - p) * 0.5f / fall : 1.0f;
}

inline Lanes SlopeWarp(Lanes x, Lanes p) {
  const Lanes fall = 1.0f - p;
  const Lanes falling = Select(fall > 0.0f, 0.5f + dspkit::Divide((x - p) * 0.5f, fall), 1.0f);
  return Select(x < p, dspkit::Divide(x * 0.5f, p), falling);
}

template <class V>
inline V Wavetable(const int16_t* table, float r, V u) {
  const V position = 1024.0f * u;
  auto i = Truncate(position);
  const V e = position - ToFloat(i);
  i &= 1023;
  const int32_t j = static_cast<int32_t>(r);
  const float h = r - static_cast<float>(j);
  const int16_t* row_a = table + j * kWavetableRowSize;
  const int16_t* row_b = row_a + kWavetableRowSize;
  const float scale = 1.0f / 32768.0f;
  const auto row_a_pair = ReadPair(row_a, i);
  const auto row_b_pair = ReadPair(row_b, i);
  const auto a0 = row_a_pair.at;
  const auto b0 = row_b_pair.at;
  const V a = (ToFloat(a0) + ToFloat(row_a_pair.next - a0) * e) * scale;
  const V b = (ToFloat(b0) + ToFloat(row_b_pair.next - b0) * e) * scale;
  return a + (b - a) * h;
}

template <class V>
inline V FoldRead(const float* table, V z) {
  const V position = 1024.0f * Select(z < 0.0f, 0.0f, Select(z > 1.0f, 1.0f, z));
  const auto i = Truncate(position);
  const auto entries = ReadPair(table, i);
  return entries.at + (entries.next - entries.at) * (position - ToFloat(i));
}

template <class V>
inline V BipolarFold(const Luts& luts, V v, float fold) {
  const V b = 2.0f * v - 1.0f;
  if (fold <= 0.0f) return b;
  const V y = FoldRead(luts.lut_bipolar_fold, b * (0.46f * fold + 0.03f) + 0.5f);
  return b + (y - b) * fold;
}

}  // namespace tidal
