// Tables read by several macro-oscillator engines.
#pragma once

namespace spectra {

// Entry i = sin(2 pi i / 512) for i = 0..640 (a cosine reads at an offset of 128).
extern const float lut_sine[641];
// Semitone offsets for the FM ratio quantiser, 130 entries (index = control x 128).
extern const float lut_fm_frequency_quantizer[130];

}  // namespace spectra
