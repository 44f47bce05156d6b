// Wave terrain engine: a circle traced over a two-dimensional function (a terrain); the output
// is the height under the moving point. timbre sets the radius, morph slides the circle along x,
// harmonics crossfades between eight built-in terrains (nine with a user terrain). The circle
// runs at twice the output rate and pairs of heights are averaged. Aux: a sine whose phase is
// the height plus the circle's y. Working buffer in the arena.
#pragma once

#include <cstdint>

#include "engines/spectra/Engine.h"

namespace spectra {

class WaveTerrainEngine : public Engine {
 public:
  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  // data: 64 x 64 signed heights, or null for the built-in terrains only.
  void LoadUserData(const uint8_t* data) override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

  // Height of terrain `index` at (x, y); coordinates are held in [-1, 1].
  float Terrain(float x, float y, int index) const;

 private:
  float x_ = 1.0f;
  float y_ = 0.0f;
  float previous_coefficient_ = 0.0f;
  float previous_radius_ = 0.0f;
  float previous_offset_ = 0.0f;
  float previous_z_ = 0.0f;
  float* temp_buffer_ = nullptr;  // 96 floats
  const int8_t* user_terrain_ = nullptr;
};

}  // namespace spectra
