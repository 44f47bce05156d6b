// Tape wow and flutter: a short stereo delay (1..123 samples, 128-sample rings) modulated by a
// slow wow whose speed is re-drawn every cycle, a flutter that follows it and a faster jitter,
// followed by a one-pole low-pass. Frames processed in place, full scale 1.0.
#pragma once

#include <cstddef>

#include "engines/loom/Frame.h"

namespace loom {

class WowAndFlutter {
 public:
  static constexpr size_t kRingSize = 128;

  // Oscillator unit speed per sample, output low-pass coefficient and depth; everything else 0.
  void Init(float frequency, float depth, float smoothing, float wow_increment);
  void Process(Frame<float>* frames, size_t n);

  float delay() const { return delay_; }
  float wow_increment() const { return wow_increment_; }

 private:
  struct Ring {
    size_t write_index;
    float samples[kRingSize];
  };

  float frequency_;
  float delay_;
  float depth_;
  float smoothing_;
  float wow_increment_;
  float lp_state_[2];
  float wow_phase_;
  float flutter_phase_;
  float jitter_phase_;
  Ring ring_[2];
};

}  // namespace loom
