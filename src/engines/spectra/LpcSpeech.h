// Linear-prediction speech: a word bank that decodes bit-packed words into frames, a controller
// that chooses frames (a word on a trigger, or a position scrubbed by a control) and clocks the
// synthesizer at a nominal 8 kHz with band-limited conversion to the engine rate, and the
// synthesizer itself: a glottal pulse or noise through a ten-stage lattice filter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/dspkit/BufferAllocator.h"

namespace spectra {

class LPCSpeechSynth {
 public:
  static constexpr int32_t kNumK = 10;
  static constexpr int32_t kPulseLength = 640;  // 20 LPC samples oversampled 32 times

  // One frame: energy, pitch period in LPC samples (0 = unvoiced), reflection coefficients k0 and
  // k1 in 1/32768 and k2..k9 in 1/128.
  struct Frame {
    uint8_t energy;
    uint8_t period;
    int16_t k0;
    int16_t k1;
    int8_t k2, k3, k4, k5, k6, k7, k8, k9;
  };

  void Init();
  // Sets pitch, energies and coefficients to the blend of two frames by t.
  void PlayFrame(const Frame& a, const Frame& b, float t);
  // Renders size LPC samples of the excitation and of the filter output.
  void Render(float prosody_amount, float pitch, float* excitation, float* output, size_t size);

 private:
  float phase_ = 0.0f;
  float frequency_ = 0.0125f;
  float noise_energy_ = 0.0f;
  float pulse_energy_ = 0.0f;
  float next_sample_ = 0.0f;
  int32_t excitation_pulse_sample_index_ = 0;
  float k_[kNumK] = {};
  float s_[kNumK] = {};
};

static_assert(sizeof(LPCSpeechSynth::Frame) == 14, "an LPC frame is 14 bytes");

struct LPCSpeechSynthWordBankData {
  const uint8_t* data;
  size_t size;
};

class LPCSpeechSynthWordBank {
 public:
  static constexpr int32_t kMaxFrames = 1024;
  static constexpr int32_t kMaxWords = 32;  // boundary entries: the words' first frames and the end

  void Init(const LPCSpeechSynthWordBankData* word_banks, int32_t num_banks,
            dspkit::BufferAllocator* allocator);
  void Reset();
  // Decodes a bank; false when it is already loaded or does not exist.
  bool Load(int32_t bank);
  // Appends the frames of one word and returns the bytes it used (at most `available`).
  size_t LoadNextWord(const uint8_t* data, size_t available);

  int32_t loaded_bank() const { return loaded_bank_; }
  int32_t num_frames() const { return num_frames_; }
  int32_t num_words() const { return num_words_; }
  int32_t word_boundary(int32_t word) const;
  const LPCSpeechSynth::Frame* frames() const { return frames_; }

  static const uint8_t energy_lut_[16];
  static const uint8_t period_lut_[64];
  static const int16_t k0_lut_[32];
  static const int16_t k1_lut_[32];
  static const int8_t k2_lut_[16];
  static const int8_t k3_lut_[16];
  static const int8_t k4_lut_[16];
  static const int8_t k5_lut_[16];
  static const int8_t k6_lut_[16];
  static const int8_t k7_lut_[8];
  static const int8_t k8_lut_[8];
  static const int8_t k9_lut_[8];

 private:
  const LPCSpeechSynthWordBankData* word_banks_ = nullptr;
  int32_t num_banks_ = 0;
  int32_t loaded_bank_ = -1;
  int32_t num_frames_ = 0;
  int32_t num_words_ = 0;
  int32_t* word_boundaries_ = nullptr;  // 32 values in the arena
  LPCSpeechSynth::Frame* frames_ = nullptr;  // 1,024 frames in the arena
};

class LPCSpeechSynthController {
 public:
  // Five vowels (0..4) that a control scrubs through, ten consonants (5..14) a trigger plays,
  // and a guard frame (15, a copy of 14) that the last consonant reads as its successor.
  static constexpr int32_t kNumPhonemes = 15;
  static const LPCSpeechSynth::Frame phonemes_[kNumPhonemes + 1];

  void Init(LPCSpeechSynthWordBank* word_bank);
  // Overwrites both buffers; bank -1 plays the phoneme frames.
  void Render(bool free_running, bool trigger, int32_t bank, float f0, float prosody_amount,
              float speed, float address, float formant_shift, float gain, float* excitation,
              float* output, size_t size);

  int32_t playback_frame() const { return playback_frame_; }
  int32_t last_playback_frame() const { return last_playback_frame_; }

 private:
  float clock_phase_ = 0.0f;
  float sample_[2] = {};
  float next_sample_[2] = {};
  float gain_ = 0.0f;
  LPCSpeechSynth synth_;
  int32_t playback_frame_ = -1;
  int32_t last_playback_frame_ = -1;
  size_t remaining_frame_samples_ = 0;
  LPCSpeechSynthWordBank* word_bank_ = nullptr;
};

// Generated speech data (SpeechTables.cpp, written by tools/generate_speech_tables.py).
inline constexpr int32_t kNumWordBanks = 5;
extern const LPCSpeechSynthWordBankData word_banks_[kNumWordBanks];
extern const uint8_t bank_0[1233];
extern const uint8_t bank_1[900];
extern const uint8_t bank_2[1552];
extern const uint8_t bank_3[2524];
extern const uint8_t bank_4[4802];
// Glottal pulse oversampled 32 times (20 LPC samples), full scale 128.
extern const int8_t lut_lpc_excitation_pulse[LPCSpeechSynth::kPulseLength];

}  // namespace spectra
