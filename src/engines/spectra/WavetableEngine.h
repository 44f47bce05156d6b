// Wavetable engine: scans a grid of single-cycle waves, timbre along x, morph along y and
// harmonics through four 8 x 8 layers and back. Blends the eight neighbouring waves, reads each
// with a 4-point Hermite interpolation and differentiates the stored integrated waves. Aux: the
// same signal quantised to 5 bits. The wave map (256 wave pointers) lives in the arena and is
// rebuilt by LoadUserData on every selection.
#pragma once

#include <cstdint>

#include "engines/spectra/Engine.h"

namespace spectra {

class WavetableEngine : public Engine {
 public:
  static constexpr size_t kNumUserWaves = 16;

  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  // user_data: 64 bytes choosing the waves of layer 3 (below 192 a built-in wave, 192 and up a
  // user wave), then the 16 user waves of 132 int16 each. Null: a fixed scatter of built-ins.
  void LoadUserData(const uint8_t* user_data) override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

  const int16_t* wave(size_t entry) const { return wave_map_ != nullptr ? wave_map_[entry & 255] : nullptr; }

 private:
  float phase_ = 0.0f;
  float x_lp_ = 0.0f;
  float y_lp_ = 0.0f;
  float z_lp_ = 0.0f;
  float x_smooth_ = 0.0f;
  float y_smooth_ = 0.0f;
  float z_smooth_ = 0.0f;
  float previous_x_ = 0.0f;
  float previous_y_ = 0.0f;
  float previous_z_ = 0.0f;
  float previous_f0_ = 0.0011488890f;
  const int16_t** wave_map_ = nullptr;
  float diff_lp_ = 0.0f;
  float previous_sample_ = 0.0f;
  bool primed_ = false;  // previous_sample_ holds a wave value
};

}  // namespace spectra
