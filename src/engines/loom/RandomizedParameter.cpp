/*
 * Turns a control's settings into one effective value per block. A patched input offsets the value
 * directly or, with a negative amount, sets the depth of randomness; unpatched, amount alone sets
 * it.
 */
#include "engines/loom/RandomizedParameter.h"

#include "engines/dspkit/Random.h"

namespace loom {

float RandomWalkModulation::Advance(float k, size_t frames) {
  phase += rate * k * static_cast<float>(frames);
  // Only one wrap per call, so rate * k * frames must stay below 1.
  if (phase >= 1.0f) {
    phase -= 1.0f;
    previous = target;
    target = 2.0f * dspkit::Random::NextFloat() - 1.0f;
  }
  const float s = phase * phase * (3.0f - 2.0f * phase);
  return previous + (target - previous) * s;
}

float RandomizedParameter::Value(RandomWalkModulation* walk, size_t frames, float range,
                                 bool unipolar) const {
  float v;
  if (cvPatched && amount >= 0.0f) {
    v = value + amount * cv;
  } else if (cvPatched) {
    const float depth = -amount * (cv > 0.0f ? cv : 0.0f);
    float w;
    if (walk != nullptr) {
      w = walk->Advance(4.0f, frames);
    } else {
      const float u = dspkit::Random::NextFloat();
      // Cubic from -1 through 0 at u = 0.5 to 1, flattest in the middle, so small offsets are
      // likelier.
      w = 4.0f * u * u * u - 6.0f * u * u + 4.0f * u - 1.0f;
    }
    v = value + depth * w;
  } else if (walk != nullptr) {
    const float w = walk->Advance(amount > 0.0f ? 4.0f : 0.25f, frames);
    v = value + range * amount * w;
  } else {
    float a;
    if (amount > 0.0f) {
      a = amount;
    } else {
      const float u1 = dspkit::Random::NextFloat();
      a = -3.0f * amount * u1;
      a = a < 1.0f ? a : 1.0f;
    }
    const float u2 = dspkit::Random::NextFloat();
    // Unipolar draws pull towards the point u2 * range: value 0.5, a 0.5 and point 0.9 give 0.7.
    const float r = unipolar ? u2 * range - value : range * (2.0f * u2 - 1.0f);
    v = value + a * r;
  }
  if (unipolar) {
    v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  }
  return v;
}

}  // namespace loom
