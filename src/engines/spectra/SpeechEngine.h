// Speech engine. harmonics picks the method: over its lowest sixth a naive formant synthesizer
// crossfades into a pulse-formant phoneme synthesizer, over the next sixth that crossfades into
// LPC vowels, and the upper two thirds select one of five banks of LPC-coded words. morph picks
// the vowel, phoneme or word (or scrubs a word), timbre shifts the formants. With a trigger
// patched each trigger plays a consonant (formant modes) or a word, and triggered words envelope
// themselves at the accent's level. Main: speech; aux: the excitation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/dspkit/Dsp.h"
#include "engines/spectra/ChordBank.h"
#include "engines/spectra/Engine.h"
#include "engines/spectra/LpcSpeech.h"

namespace spectra {

// Impulse train through five band-pass formant filters interpolated over vowels and registers.
class NaiveSpeechSynth {
 public:
  static constexpr int32_t kNumVowels = 5;
  static constexpr int32_t kNumRegisters = 5;
  static constexpr int32_t kNumFormants = 5;
  // [vowel][register][formant] = {note, amplitude in 1/256}.
  static const uint8_t phonemes_[kNumVowels][kNumRegisters][kNumFormants][2];

  void Init();
  void Render(bool click, float frequency, float vowel, float formant_shift, float* excitation,
              float* output, size_t size);

 private:
  float pulse_phase_ = 0.5f;
  float pulse_next_sample_ = 0.0f;
  float pulse_lp_ = 1.0f;
  float pulse_previous_ = 0.0f;
  float pulse_frequency_ = 0.001f;
  size_t click_duration_ = 0;
  dspkit::StateVariableFilter formant_filter_[kNumFormants];
  dspkit::StateVariableFilter pulse_coloration_;
};

// Glottal pulse with three sine formants that restart on each pulse.
class PulseFormantSynth {
 public:
  static constexpr int32_t kNumPhonemeRows = 18;  // 9 vowels, 8 consonants, last repeated
  static constexpr int32_t kNumFormants = 3;
  // {formant 1 frequency, amplitude index, formant 2 ..., formant 3 ...}; frequencies in 8 Hz.
  static const uint8_t phonemes_[kNumPhonemeRows][6];
  static const float formant_amplitude_lut[16];

  void Init();
  void Render(bool click, float frequency, float vowel, float formant_shift, float* excitation,
              float* output, size_t size);
  void InterpolatePhonemeData(float position, float formant_shift, uint32_t* increments,
                              float* amplitudes) const;

  float consonant_index() const { return consonant_index_; }

 private:
  float phase_ = 0.0f;
  float frequency_ = 0.0f;
  float pulse_next_sample_ = 0.0f;
  float pulse_lp_ = 0.0f;
  uint32_t formant_phase_[kNumFormants] = {};
  size_t consonant_samples_ = 0;
  float consonant_index_ = 0.0f;
};

class SpeechEngine : public Engine {
 public:
  static constexpr size_t kMaxBlockSize = 24;

  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

  // Written by the voice before Render: intonation and speed of triggered words.
  float intonationAmount = 0.0f;
  float speedAmount = 0.0f;

  int32_t word_bank_index() const { return word_bank_quantizer_.value_; }
  const LPCSpeechSynthWordBank& word_bank() const { return lpc_speech_synth_word_bank_; }
  const LPCSpeechSynthController& controller() const { return lpc_speech_synth_controller_; }

 private:
  HysteresisQuantizer word_bank_quantizer_;
  NaiveSpeechSynth naive_speech_synth_;
  PulseFormantSynth sam_speech_synth_;
  LPCSpeechSynthController lpc_speech_synth_controller_;
  LPCSpeechSynthWordBank lpc_speech_synth_word_bank_;
  float* temp_buffer_[2] = {};  // 24 floats each in the arena
};

}  // namespace spectra
