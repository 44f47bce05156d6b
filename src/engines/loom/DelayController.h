// Delay controller of the delay mode: per frame, the delay (1/1024 sample) and gain of eight read
// taps. TIME picks a repeat multiple of a base period, DENSITY the base period itself and a
// second, shorter tap, SHAPE the envelope of each repeat; under FREEZE four pairs of loop
// readers play short segments of the frozen recording instead. The base period is free-running
// (from the density and the rate input) or comes from a clock (gate input or seed-button
// presses) through DelayClock, the two tap groups then crossfading between old and new period.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/loom/Frame.h"
#include "engines/loom/RandomizedParameter.h"

namespace loom {

// Period estimate of an external clock, with a crossfade phase between old and new period.
struct DelayClock {
  float period0;
  float period1;
  float period2;
  float phase;
  float increment;
  float maxIncrement;
  float minIncrement;
  float tolerance;
  float toleranceScale;
  bool pending;
  int32_t counter;
  int32_t clockTimeout;
  int32_t ticks;

  void Init(float sample_rate);
  void Process(bool edge, bool force);
};

class DelayController {
 public:
  static constexpr size_t kNumTaps = 8;
  static constexpr float kMinDelay = 68.0f;

  struct Tap {
    int32_t delay;  // 1/1024 sample behind the write head; 0 = off
    float gain;
  };

  struct Output {
    Tap tap[kNumTaps];
    bool gate;
  };

  void Init(float sample_rate, uint32_t capacity);

  // Free-running with the button latched and no gate input; clocked otherwise.
  void Render(SeedButtonState state, const uint8_t* gate, const bool* freeze, float density,
              float density_modulation, float rate_modulation, const RandomizedParameter& time,
              const RandomizedParameter& shape, Output* out, size_t n);

  const DelayClock& clock() const { return clock_; }
  uint32_t capacity() const { return capacity_; }

 private:
  template <bool clocked>
  void RenderInternal(SeedButtonState state, const uint8_t* gate, const bool* freeze,
                      float density, float density_modulation, float rate_modulation,
                      const RandomizedParameter& time, const RandomizedParameter& shape,
                      Output* out, size_t n);

  struct LoopReader {
    uint32_t start;
    uint32_t remaining;
    uint32_t half;
    float phase;
    float increment;
    float gain;
  };

  struct Quantizer {
    int32_t positions;
    float hysteresis;
    float scale;
    float offset;
    int32_t index;
  };

  struct TapState {
    float phase;
    float increment;
  };

  struct Hysteresis {
    float held;
    float width;

    float Process(float x) {
      const float d = x - held;
      if (d > width) {
        held = x - width;
      } else if (d < -width) {
        held = x + width;
      }
      return held;
    }
  };

  struct Oscillator {
    float phase;
    float rate;
  };

  void SetUpReader(LoopReader* reader, int32_t head, float period, float ratio, float gain);

  uint32_t capacity_;
  DelayClock clock_;
  LoopReader readers_[8];  // four A readers, then four B readers
  Quantizer quantizers_[4];
  TapState tap_states_[kNumTaps];
  RandomWalkModulation time_walk_;
  RandomWalkModulation shape_walk_;
  Oscillator oscillator_;
  Hysteresis density_hysteresis_;
  Hysteresis rate_hysteresis_;
  Hysteresis frozen_time_hysteresis_;
  float smoothed_time_;
  float shape_ramp_;
  float smoothed_density_modulation_;
  float rate_ratio_ramp_;
  float density_ramp_;
  bool frozen_;
  SeedButtonState seed_state_;
};

}  // namespace loom
