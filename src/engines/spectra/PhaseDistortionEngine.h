// Phase distortion engine: a cosine read at a phase that a shaped modulator bends, at twice the
// output rate. Main output: the modulator hard-synced to the carrier with a windowed
// modulation; aux: the free-running modulator. harmonics sets the modulator ratio (quantised),
// timbre the distortion amount, morph the modulator's asymmetry. Working buffer in the arena.
#pragma once

#include "engines/spectra/Engine.h"
#include "engines/spectra/VariableShapeOscillator.h"

namespace spectra {

class PhaseDistortionEngine : public Engine {
 public:
  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

 private:
  VariableShapeOscillator shaper_;     // <true, true>: sync, phase output
  VariableShapeOscillator modulator_;  // <false, true>: phase output
  float* temp_buffer_ = nullptr;       // 96 floats
};

}  // namespace spectra
