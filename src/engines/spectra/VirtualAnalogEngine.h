// Virtual analog engine: the main output mixes a hard-synced square with a notched saw, the aux
// output is the half difference of two detuned, hard-synced variable-shape oscillators.
// harmonics detunes, timbre sweeps sync and pulse width, morph sets the waveform.
#pragma once

#include "engines/spectra/Engine.h"
#include "engines/spectra/VariableSawOscillator.h"
#include "engines/spectra/VariableShapeOscillator.h"

namespace spectra {

// Detune steps in semitones: unison, fifth, octave, octave and a fifth, two octaves.
extern const float intervals[5];

class VirtualAnalogEngine : public Engine {
 public:
  static constexpr size_t kMaxBlockSize = 24;

  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

  // Detune of the second oscillator of each pair, in semitones.
  float ComputeDetuning(float harmonics) const;

 private:
  VariableShapeOscillator primary_;
  VariableShapeOscillator auxiliary_;
  VariableShapeOscillator sync_;
  VariableSawOscillator variable_saw_;
  float square_gain_ = 0.0f;
  float saw_gain_ = 0.0f;
  float* temp_buffer_ = nullptr;  // 24 floats from the arena; null when the arena had no room
};

}  // namespace spectra
