// Small inline helpers shared by the modulator's processing paths.
#pragma once

#include <bit>
#include <cstdint>

#include "engines/crossmod/Lanes.h"
#include "engines/crossmod/Tables.h"

namespace crossmod {

// Whether a and b are the same float, bit for bit.
inline bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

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

// x held within 0..hi (hi > 0), NaN to 0: `x > 0 ? (x < hi ? x : hi) : 0`. In lanes a maximum
// then a minimum, which give the second operand when the first is NaN.
inline float HoldInside(float x, float hi) { return x > 0.0f ? (x < hi ? x : hi) : 0.0f; }
inline Lanes HoldInside(Lanes x, float hi) { return Min(Max(x, Lanes(0.0f)), Lanes(hi)); }

// The smaller of x (not NaN) and hi.
inline float AtMost(float x, float hi) { return x < hi ? x : hi; }
inline Lanes AtMost(Lanes x, float hi) { return Min(x, Lanes(hi)); }

// ToShort of four samples, as 32-bit lanes.
inline IntLanes ToShortLanes(Lanes x) { return dspkit::ShortLanes(x * 32768.0f); }

// A table of Size entries read at x with linear interpolation; x is held inside the table (x = Size - 1
// reads the last entry).
template <class V, size_t Size>
inline V ReadInterpolated(const float (&table)[Size], V x) {
  constexpr float kLast = static_cast<float>(Size - 1);
  constexpr int kLastStart = static_cast<int>(Size) - 2;
  x = HoldInside(x, kLast);
  // Truncated from at most the last start, the index leaves room for the next entry.
  const auto i = Truncate(AtMost(x, static_cast<float>(kLastStart)));
  const V f = x - ToFloat(i);
  const auto entries = ReadPairNonNegative(table, i);
  return entries.at + (entries.next - entries.at) * f;
}

// Crossfade table read at p * 256; p = 1 reads the last entry, inside the table.
template <class V>
inline V ReadXfade(const float (&table)[kXfadeSize], V p) {
  return ReadInterpolated(table, p * 256.0f);
}

}  // namespace crossmod
