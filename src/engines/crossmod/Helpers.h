// Small inline helpers shared by the modulator's processing paths.
#pragma once

#include "engines/crossmod/Tables.h"

namespace crossmod {

// Clamp that also sends NaN to `fallback`.
inline float Bound(float x, float lo, float hi, float fallback) {
  if (!(x == x)) {
    return fallback;
  }
  return x < lo ? lo : (x > hi ? hi : x);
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
inline float ReadXfade(const float (&table)[kXfadeSize], float p) {
  float x = p * 256.0f;
  x = x > 0.0f ? (x < 256.0f ? x : 256.0f) : 0.0f;
  int i = static_cast<int>(x);
  i = i < 255 ? i : 255;
  const float f = x - static_cast<float>(i);
  return table[i] + (table[i + 1] - table[i]) * f;
}

}  // namespace crossmod
