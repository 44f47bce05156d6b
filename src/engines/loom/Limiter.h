// Peak limiter: a smoothed level (fast attack, slow release) above a threshold scales the frame
// by threshold / level.
#pragma once

namespace loom {

struct Limiter {
  float peak;
  float gain;  // the smoothed level, not a factor
  float release;
  float threshold;

  void Init(float release_coefficient, float limit) {
    peak = 0.5f;
    gain = 0.5f;
    release = release_coefficient;
    threshold = limit;
  }

  // Follows the frame's level a (held at 40; NaN counts as 40) and returns the factor to apply.
  float Process(float a) { return Follow(a < 40.0f ? a : 40.0f); }

  // Process of a level already held at 40.
  float Follow(float a) {
    peak += (a - peak) * (a > peak ? 0.1f : release);
    gain += (peak - gain) * (peak > gain ? 0.5f : release);
    return gain > threshold ? threshold / gain : 1.0f;
  }
};

}  // namespace loom
