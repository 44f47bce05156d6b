// String machine engine: the four notes of a chord-bank chord on divide-down oscillators, two
// notes per side of a stereo pair, through two low-pass filters and a three-tap stereo chorus.
// harmonics picks the chord, morph the registration (saws to squares), timbre the cutoff and the
// chorus depth and amount. Main and aux are the two sides.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/spectra/ChordBank.h"
#include "engines/spectra/Engine.h"
#include "engines/spectra/StringSynthOscillator.h"

namespace spectra {

// Three-tap stereo chorus over one 1024-value ring in the arena (512 samples per channel).
class Ensemble {
 public:
  static constexpr size_t kDelaySize = 1024;

  void Init(float* delay_line) {
    delay_line_ = delay_line;
    write_ptr_ = 0;
    amount_ = 0.0f;
    depth_ = 0.0f;
    slow_phase_ = 0;
    fast_phase_ = 0;
  }
  void Reset();
  void set_amount(float amount) { amount_ = amount; }
  void set_depth(float depth) { depth_ = depth; }
  // Processes both channels in place.
  void Process(float* left, float* right, size_t size);

 private:
  int32_t write_ptr_ = 0;
  float* delay_line_ = nullptr;
  float amount_ = 0.0f;
  float depth_ = 0.0f;
  uint32_t slow_phase_ = 0;
  uint32_t fast_phase_ = 0;
};

struct StringMachineFilter {
  float f_ = 0.06283186f;
  float damping_ = 0.01f;
  float lp_ = 0.0f;
  float bp_ = 0.0f;
};

class StringMachineEngine : public Engine {
 public:
  static constexpr size_t kNumNotes = 4;

  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

  // Blends the eleven registration rows for a 0..1 value into six stops.
  static void ComputeRegistration(float registration, float* out);

  const ChordBank& chords() const { return chords_; }

 private:
  ChordBank chords_;
  Ensemble ensemble_;
  StringSynthOscillator divide_down_voice_[kNumNotes];
  StringMachineFilter filter_[2];
  float morph_lp_ = 0.0f;
  float* delay_line_ = nullptr;
};

}  // namespace spectra
