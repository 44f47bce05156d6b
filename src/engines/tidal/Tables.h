// Lookup tables of the slope generator, generated once on first use:
// - lut_wavetable: 12 rows of 1,025 int16 samples (read as sample / 32,768). Rows 0..4 are
//   transfer curves over 0..1 (audio range), rows 5..11 one rise-and-fall cycle (control range).
// - lut_unipolar_fold: 1,028 floats, a folding curve over 0..1 (index 1,024 = input 1).
// - lut_bipolar_fold: 1,028 floats, an odd folding curve over -1..1 centred on index 512.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tidal {

constexpr size_t kWavetableRows = 12;
constexpr size_t kWavetableRowSize = 1025;
constexpr size_t kFoldTableSize = 1028;

struct Luts {
  int16_t lut_wavetable[kWavetableRows * kWavetableRowSize];
  float lut_unipolar_fold[kFoldTableSize];
  float lut_bipolar_fold[kFoldTableSize];
};

// Built on the first call (call it once while preparing, never first from the audio thread).
const Luts& GetLuts();

}  // namespace tidal
