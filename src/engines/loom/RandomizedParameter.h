// A main control of the granular delay texture engine: knob value plus either a modulation input
// or a randomisation depth. value() turns it into the effective value for one block, adding the
// modulation, a fresh random offset, or a smooth random walk. Draws from dspkit::Random; the
// number of draws per evaluation is fixed by the case (see value()).
#pragma once

#include <cstddef>

namespace loom {

// Smooth random walk between random targets in [-1, 1].
struct RandomWalkModulation {
  float phase;
  float rate;  // phase advance per sample before the evaluation's speed factor
  float previous;
  float target;

  void Init(float walk_rate) {
    phase = 0.0f;
    rate = walk_rate;
    previous = 0.0f;
    target = 1.0f;
  }

  // Advances by speed factor k over `frames` samples and returns the walk's value.
  float Advance(float k, size_t frames);
};

struct RandomizedParameter {
  float value;
  float amount;
  float cv;
  bool cvPatched;

  // Effective value for a block of `frames` (walk optional); `range` scales the random offset;
  // unipolar clamps the result to [0, 1].
  float Value(RandomWalkModulation* walk, size_t frames, float range, bool unipolar) const;
};

// The DENSITY control: knob 0..1 and modulation -1..1.
struct ModulatedParameter {
  float value;
  float cv;
};

struct Parameters {
  RandomizedParameter time;
  RandomizedParameter size;
  RandomizedParameter shape;
  RandomizedParameter pitch;  // value in semitones
  bool exclusiveGrains;
};

}  // namespace loom
