// Chord engine: a four-note chord from the chord bank on five voices, each a divide-down organ
// voice that crossfades, voice by voice, into a wavetable voice reading 15 of the built-in
// integrated waves. harmonics picks the chord, timbre the inversion, morph the organ registration
// and then the wave. Main: all five voices; aux: the voices holding the root, three times louder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/spectra/ChordBank.h"
#include "engines/spectra/Engine.h"
#include "engines/spectra/StringSynthOscillator.h"

namespace spectra {

// Reads a bank of integrated single-cycle waves (wave_size samples plus a guard sample), blends
// two neighbouring waves and differentiates the result; ADDS amplitude-scaled output.
template <size_t wave_size, size_t num_waves>
class WavetableOscillator {
 public:
  void Init() {
    phase_ = 0.0f;
    frequency_ = 0.0f;
    amplitude_ = 0.0f;
    waveform_ = 0.0f;
    lp_ = 0.0f;
    diff_lp_ = 0.0f;
    previous_ = 0.0f;
  }

  void Render(float frequency, float amplitude, float waveform, const int16_t* const* wavetable,
              float* out, size_t size);

 private:
  float phase_ = 0.0f;
  float frequency_ = 0.0f;
  float amplitude_ = 0.0f;
  float waveform_ = 0.0f;
  float lp_ = 0.0f;
  float diff_lp_ = 0.0f;
  float previous_ = 0.0f;
};

class ChordEngine : public Engine {
 public:
  static constexpr size_t kNumVoices = ChordBank::kNumVoices;
  static constexpr size_t kNumWaves = 15;
  static constexpr size_t kWaveSize = 128;

  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

  // Blends the registration rows for a 0..1 value into six stops.
  static void ComputeRegistration(float registration, float* out);

  const ChordBank& chords() const { return chords_; }

 private:
  StringSynthOscillator divide_down_voice_[kNumVoices];
  WavetableOscillator<kWaveSize, kNumWaves> wavetable_voice_[kNumVoices];
  ChordBank chords_;
  float morph_lp_ = 0.0f;
  float timbre_lp_ = 0.0f;
  const int16_t* wavetable_[kNumWaves] = {};  // built-in waves 177, 182, 180, 48, ... 160
};

}  // namespace spectra
