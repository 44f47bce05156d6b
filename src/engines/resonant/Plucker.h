// Internal string exciter: a noise burst through a feedback comb (256-sample ring) and a low-pass.
// Audio at a full scale of 1.0; draws from the shared dspkit::Random state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/dspkit/Dsp.h"
#include "engines/dspkit/Random.h"

namespace resonant {

class Plucker {
 public:
  // Default filter, cleared comb, no pending noise.
  void Reset();

  // Starts a burst of (1/frequency) * (0.05 + 0.9 * position) noise samples; cutoff is the
  // excitation cutoff in cycles per sample.
  void Trigger(float frequency, float cutoff, float position);

  // Writes size samples. Audio thread.
  void Process(float* out, size_t size);

  uint64_t remaining() const { return remaining_; }
  float delay() const { return delay_; }
  float feedback() const { return feedback_; }

 private:
  static constexpr int kLineSize = 256;

  dspkit::StateVariableFilter filter_;
  float line_[kLineSize];
  int32_t write_;
  int32_t read_delay_;
  uint64_t remaining_;
  float delay_;
  float feedback_;
};

}  // namespace resonant
