// Read-only lookup tables shared by the sound engines: pitch ratios and the arcsine angle table.
#pragma once

#include <cstdint>

namespace dspkit {

// Entry i = 2^((i - 128) / 12): whole-semitone ratios from -128 to +127 semitones.
extern const float lut_pitch_ratio_high[256];
// Entry i = 2^(i / 3072): ratios of i/256 of a semitone.
extern const float lut_pitch_ratio_low[256];
// Angle whose sine is i / 512, a quarter turn being 16,384 (the last entry is held at 16,383).
extern const uint16_t atan_lut[513];

}  // namespace dspkit
