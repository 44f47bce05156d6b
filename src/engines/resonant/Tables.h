// Lookup tables of the resonator engine, generated once at program load.
// All tables are read-only after static initialisation; readers on the audio thread never write them.
#pragma once

#include <cstddef>

namespace resonant {

constexpr int kLut4DecadesSize = 257;
constexpr int kLutStiffnessSize = 257;
constexpr int kLutSvfShiftSize = 257;
constexpr int kLutSineSize = 5121;
constexpr int kLutFmFrequencyQuantizerSize = 129;

// 10^(4i/256): 1 to 10,000 over the table.
extern const float* const lut_4_decades;
// Partial-series stretch per mode, by structure (negative: compressed, 0: harmonic, positive: stiff).
extern const float* const lut_stiffness;
// atan(2^(-i/12)) / pi: fraction of a period a Q 0.5 low-pass i semitones above the fundamental delays it.
extern const float* const lut_svf_shift;
// sin(2 pi i / 4096), one and a quarter turns.
extern const float* const lut_sine;
// Modulator ratio offsets in semitones: 23 plateaus joined by ramps.
extern const float* const lut_fm_frequency_quantizer;

// Chord intervals in semitones, [polyphony - 1][chord][string].
constexpr int kNumChords = 11;
extern const float chords[4][kNumChords][8];

// Linear read of a table of size + 1 entries at index p, clamped to 0..size (NaN reads entry 0).
// The top of the range reads the last entry exactly instead of one past it.
inline float InterpolateAt(const float* table, float p, int size) {
  if (!(p > 0.0f)) return table[0];
  if (p >= static_cast<float>(size)) return table[size];
  int i = static_cast<int>(p);
  if (i > size - 1) i = size - 1;
  float t = p - static_cast<float>(i);
  return table[i] + (table[i + 1] - table[i]) * t;
}

// Linear read at x * size for a control x in 0..1.
inline float InterpolateTable(const float* table, float x, int size) {
  return InterpolateAt(table, x * static_cast<float>(size), size);
}

}  // namespace resonant
