// Small inline helpers shared by the modulator's processing paths.
#pragma once

#include "engines/crossmod/Lanes.h"
#include "engines/crossmod/Tables.h"

namespace crossmod {

// Clamp that also sends NaN to `fallback` (one sample or four lanes).
template <class V>
inline V Bound(V x, float lo, float hi, float fallback) {
  return Select(x == x, Select(x < lo, lo, Select(x > hi, hi, x)), fallback);
}

// Full-scale float to a 16-bit sample: truncation, saturated; NaN gives 0.
inline short ToShort(float x) {
  x = x * 32768.0f;
  if (!(x > -32768.0f)) {
    return x == x ? static_cast<short>(-32768) : static_cast<short>(0);
  }
  if (x > 32767.0f) {
    return 32767;
  }
  return static_cast<short>(static_cast<int>(x));
}

// Crossfade table read at p * 256; p = 1 reads the last entry, inside the table.
template <class V>
inline V ReadXfade(const float (&table)[kXfadeSize], V p) {
  V x = p * 256.0f;
  x = Select(x > 0.0f, Select(x < 256.0f, x, 256.0f), 0.0f);
  auto i = Truncate(x);
  i = Select(i < 255, i, 255);
  const V f = x - ToFloat(i);
  const auto entries = ReadPair(table, i);
  return entries.at + (entries.next - entries.at) * f;
}

}  // namespace crossmod
