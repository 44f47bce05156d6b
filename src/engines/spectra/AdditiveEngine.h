// Additive engine: sine partials under a movable peak. timbre moves the peak along the partials,
// morph narrows it, harmonics ripples it. Main: 24 consecutive harmonics; aux: 8 partials on
// harmonics 1, 2, 3, 4, 6, 8, 10, 12. Amplitudes glide (0.001 per block) towards the profile and
// are normalised to a constant total; they live in the arena and are cleared on selection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/spectra/Engine.h"

namespace spectra {

// Amplitude slot of main partial i (i = 0..23).
extern const int32_t integer_harmonics[24];

// Twelve phase-locked harmonics of one fundamental, from harmonic `first` upwards, by the
// two-term recurrence on a table sine. Frequency and amplitudes ramp across the block.
template <size_t kNumHarmonics>
class HarmonicOscillator {
 public:
  void Init() {
    phase_ = 0.0f;
    frequency_ = 0.0f;
    for (float& a : amplitude_) a = 0.0f;
  }

  // first = 1 writes out; any other first adds to it.
  template <int first>
  void Render(float frequency, const float* amplitudes, float* out, size_t size);

 private:
  float phase_ = 0.0f;
  float frequency_ = 0.0f;
  float amplitude_[kNumHarmonics] = {};
};

class AdditiveEngine : public Engine {
 public:
  static constexpr size_t kNumHarmonics = 24;
  static constexpr size_t kNumAuxPartials = 8;
  static constexpr size_t kNumAmplitudes = 36;

  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

  // Glides count partial amplitudes (at amplitudes[slots[i]]) towards the peak profile, then
  // normalises the set.
  void UpdateAmplitudes(float centre, float slope, float bumps, float* amplitudes,
                        const int32_t* slots, size_t count);

 private:
  HarmonicOscillator<12> harmonic_oscillator_[3];
  float* amplitudes_ = nullptr;  // 36 floats in the arena: main 0-23, aux 24-35
};

}  // namespace spectra
