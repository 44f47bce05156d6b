// Random gate generator: a master clock (own rate, or locked to an external clock at a chosen
// division) with optional jitter; at every master tick a random vector drawn from a repeatable
// sequence goes through one of seven models that decide the pulses of two slave ramps (T 1 and
// T 3). The master ramp is T 2. The ramps also clock the random voltage generator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/chance/RampExtractor.h"
#include "engines/chance/RandomSequence.h"
#include "engines/chance/Ratio.h"

namespace chance {

// Ramp buffers exchanged between the generators (one value per sample each).
struct Ramps {
  float* external;
  float* master;
  float* slave[2];
};

struct HysteresisQuantizer {
  int32_t num_steps;
  float hysteresis;
  float scale;
  float offset;
  int32_t quantized_value;

  int32_t Process(float x) {
    const float y = x * scale + offset;
    const float d = y > static_cast<float>(quantized_value) ? -1.0f : 1.0f;
    int32_t q = static_cast<int32_t>(y + d * hysteresis + 0.5f);
    if (q < 0) q = 0;
    if (q > num_steps - 1) q = num_steps - 1;
    quantized_value = q;
    return q;
  }
};

class TGenerator {
 public:
  struct RandomVector {
    float value[6];
  };

  struct SlaveRamp {
    float phase;
    float max_phase;
    float ratio;
    float pulse_width;
    float next_boundary;
    int32_t pulse_length;
    bool one_shot;
    bool scheduled;
  };

  enum Model : int32_t {
    MODEL_COMPLEMENTARY_BERNOULLI,
    MODEL_CLUSTERS,
    MODEL_DRUMS,
    MODEL_INDEPENDENT_BERNOULLI,
    MODEL_DIVIDER,
    MODEL_THREE_STATES,
    MODEL_MARKOV,
  };

  void Init(RandomStream* stream, float sample_rate);

  // reset: read (true restarts) and possibly set by the clock extractor. gates receives two
  // bytes per sample (T 1, T 3).
  void Process(bool use_external_clock, bool* reset, const uint8_t* clock_flags, Ramps ramps,
               bool* gates, size_t size);

  // Settings, written by the owner before every call.
  float one_hertz;
  int32_t model;
  int32_t range;
  float rate;
  float bias;
  float jitter;
  float pulse_width_mean;
  float pulse_width_std;

  RandomSequence sequence;

  const SlaveRamp& slave_ramp(int k) const { return slave_ramp_[k]; }
  float master_phase() const { return master_phase_; }
  float jitter_multiplier() const { return jitter_multiplier_; }

 private:
  RandomVector DrawRandomVector();
  void ConfigureSlaveRamps(const RandomVector& v);
  uint32_t GenerateMarkov(const RandomVector& v);
  float RandomPulseWidth(int k, float u) const;
  // Out of the per-sample path: the external clock's ramp, a reset, and a master tick (a new
  // random vector, jitter and slave ramps).
  [[gnu::noinline]] void ExtractClock(bool* reset, const uint8_t* clock_flags, float* ramp,
                                      size_t size);
  [[gnu::noinline, gnu::cold]] void Restart();
  [[gnu::noinline]] void Tick();

  float master_phase_;
  float jitter_multiplier_;
  float phase_difference_;
  float previous_external_ramp_;
  bool use_external_clock_;
  int32_t divider_pattern_countdown_;
  int32_t streak_[2];
  uint32_t markov_history_[16];
  int32_t markov_history_ptr_;
  size_t drum_pattern_step_;
  size_t drum_pattern_index_;
  RampExtractor ramp_extractor_;
  SlaveRamp slave_ramp_[2];
  HysteresisQuantizer fixed_pattern_quantizer_;
  HysteresisQuantizer input_divider_quantizer_;
  // Internal clock frequency of the last settings (the pitch-ratio lookup runs on change only).
  float cached_rate_;
  int32_t cached_range_;
  float cached_one_hertz_;
  float cached_frequency_;
};

}  // namespace chance
