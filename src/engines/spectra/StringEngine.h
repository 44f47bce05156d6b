// String engine: three plucked or bowed strings taken in turn on successive triggers, each a
// noise exciter feeding a delay-line string with a damping filter and either a curved-bridge or
// a dispersion non-linearity. harmonics sets the non-linearity (curved bridge below the centre,
// dispersion above), timbre the brightness, morph the decay; the accent brightens and lengthens.
// Main: the strings; aux: the exciters. Envelopes itself. Lines and history live in the arena.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/dspkit/Dsp.h"
#include "engines/spectra/Engine.h"

namespace spectra {

// Loop-length correction for the damping filter's phase lag, by cutoff in semitones above the
// note (257 entries, linear interpolation): 1 - atan(2^(-i / 12)) / pi.
extern const float lut_svf_shift[257];

enum StringNonLinearity {
  STRING_NON_LINEARITY_CURVED_BRIDGE = 0,
  STRING_NON_LINEARITY_DISPERSION = 1,
};

class String {
 public:
  static constexpr size_t kStringLength = 1024;
  static constexpr size_t kStretchLength = 256;

  void Init(dspkit::BufferAllocator* allocator);
  // Clears both lines, the filters and the non-linearity state; keeps the loop length.
  void Reset();
  // Adds the string's response to `in` into `out`.
  void Process(float f0, float non_linearity, float brightness, float decay, const float* in,
               float* out, size_t size);

 private:
  template <StringNonLinearity non_linearity>
  void ProcessInternal(float f0, float amount, float brightness, float decay, const float* in,
                       float* out, size_t size);

  size_t string_write_ = 0;
  float* string_line_ = nullptr;  // 1,024 values
  size_t stretch_write_ = 0;
  float* stretch_line_ = nullptr;  // 256 values
  dspkit::StateVariableFilter iir_damping_filter_;
  float dc_pole_ = 0.9995833f;
  float dc_x_ = 0.0f;
  float dc_y_ = 0.0f;
  float delay_ = 100.0f;
  float dispersion_noise_ = 0.0f;
  float curved_bridge_ = 0.0f;
  float src_phase_ = 0.0f;
  float out_sample_[2] = {};
};

class StringVoice {
 public:
  void Init(dspkit::BufferAllocator* allocator);
  void Reset() { string_.Reset(); }
  void Render(bool sustain, bool trigger, float accent, float f0, float structure,
              float brightness, float damping, float* temp, float* out, float* aux, size_t size);

 private:
  dspkit::StateVariableFilter excitation_filter_;
  String string_;
  size_t remaining_noise_samples_ = 0;
};

class StringEngine : public Engine {
 public:
  static constexpr size_t kNumStrings = 3;
  static constexpr size_t kMaxBlockSize = 24;
  static constexpr size_t kHistoryLength = 16;

  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

  int32_t active_string() const { return active_string_; }

 private:
  StringVoice voice_[kNumStrings];
  float f0_[kNumStrings] = {0.01f, 0.01f, 0.01f};
  int32_t f0_delay_write_ = 0;
  float* f0_delay_ = nullptr;  // 16 values in the arena
  int32_t active_string_ = 2;
  float* temp_buffer_ = nullptr;  // 24 values in the arena
};

}  // namespace spectra
