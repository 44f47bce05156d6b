// Virtual analog filter engine: a variable-shape oscillator plus a square sub-oscillator just
// below the octave, through a driven two-stage state-variable low-pass. timbre sets the cutoff
// (tracking the pitch), harmonics the resonance, slope and drive, morph the waveform and the sub
// level. Main output: the low-pass; aux: the first stage's high-pass.
#pragma once

#include "engines/dspkit/Dsp.h"
#include "engines/spectra/Engine.h"
#include "engines/spectra/VariableShapeOscillator.h"

namespace spectra {

class VirtualAnalogVCFEngine : public Engine {
 public:
  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

 private:
  dspkit::StateVariableFilter svf_[2];
  VariableShapeOscillator oscillator_;
  VariableShapeOscillator sub_oscillator_;
  float previous_cutoff_ = 0.0f;
  float previous_stage2_gain_ = 0.0f;
  float previous_q_ = 0.0f;
  float previous_gain_ = 0.0f;
  float previous_sub_gain_ = 0.0f;
};

}  // namespace spectra
