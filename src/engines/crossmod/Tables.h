// Lookup tables of the cross-modulation engine.
//
// All tables are generated once, during static initialisation of the library, from the
// formulas and landmarks given beside each declaration; afterwards they are read-only.
// The references below are constant-initialised, so taking a table's address is always
// valid; its contents are ready before main() runs.
#pragma once

#include <cstddef>

namespace crossmod {

// Equal-power crossfade pair, 257 entries, read at p * 256 (index clamped so that p = 1 reads
// inside). in = sin(theta) / sqrt 2, out = cos(theta) / sqrt 2,
// theta(i) = pi/2 * clamp(1.04 * i / 257 - 0.02, 0, 1).
constexpr size_t kXfadeSize = 257;
extern const float (&lut_xfade_in)[kXfadeSize];
extern const float (&lut_xfade_out)[kXfadeSize];

// Folding curve, 4,097 entries, read at 2,048 + x.
constexpr size_t kFoldSize = 4097;
constexpr float kFoldCentre = 2048.0f;
extern const float (&lut_bipolar_fold)[kFoldSize];

// Note to phase increment at 96 kHz: coarse (semitone) and fine (1/256 semitone) factors.
extern const float (&lut_midi_to_f_high)[256];
extern const float (&lut_midi_to_f_low)[256];

// sin(2 pi i / 1024), 1,281 entries (a period plus a quarter for cosine reads).
constexpr size_t kSinSize = 1281;
extern const float (&lut_sin)[kSinSize];

// Poles of the 17 first-order all-pass stages of the quadrature (Hilbert) chains.
constexpr size_t kAllPassStages = 17;
extern const float lut_ap_poles[kAllPassStages];

// Quadrature oscillator waves: 1,025 entries (one period plus a guard), in-phase/quadrature
// pairs. wav_table holds sine_i, sine_q, harmonics_i, harmonics_q, buzzy_i, buzzy_q.
constexpr size_t kWaveSize = 1025;
extern const float (&wav_sine_i)[kWaveSize];
extern const float (&wav_sine_q)[kWaveSize];
extern const float (&wav_harmonics_i)[kWaveSize];
extern const float (&wav_harmonics_q)[kWaveSize];
extern const float (&wav_buzzy_i)[kWaveSize];
extern const float (&wav_buzzy_q)[kWaveSize];
extern const float* const wav_table[6];

// Vocoder band records: decimation, group delay, gain, section 1 (a, b), section 2 (a, b).
constexpr size_t kNumBands = 20;
constexpr size_t kBandRecordSize = 7;
extern const float fb__87_8000[kBandRecordSize];
extern const float fb_110_8000[kBandRecordSize];
extern const float fb_139_8000[kBandRecordSize];
extern const float fb_175_8000[kBandRecordSize];
extern const float fb_220_8000[kBandRecordSize];
extern const float fb_277_8000[kBandRecordSize];
extern const float fb_349_8000[kBandRecordSize];
extern const float fb_440_8000[kBandRecordSize];
extern const float fb_554_8000[kBandRecordSize];
extern const float fb_698_8000[kBandRecordSize];
extern const float fb_880_8000[kBandRecordSize];
extern const float fb_1109_8000[kBandRecordSize];
extern const float fb_1397_8000[kBandRecordSize];
extern const float fb_1760_32000[kBandRecordSize];
extern const float fb_2217_32000[kBandRecordSize];
extern const float fb_2794_32000[kBandRecordSize];
extern const float fb_3520_32000[kBandRecordSize];
extern const float fb_4435_32000[kBandRecordSize];
extern const float fb_5588_32000[kBandRecordSize];
extern const float fb_7040_96000[kBandRecordSize];
extern const float* const filter_bank_table[kNumBands];

}  // namespace crossmod
