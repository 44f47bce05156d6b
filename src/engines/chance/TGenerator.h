// Random gate generator: a master clock (own rate, or locked to an external clock at a chosen
// division) with optional jitter; at every master tick a random vector drawn from a repeatable
// sequence goes through one of seven models that decide the pulses of two slave ramps (T 1 and
// T 3). The master ramp is T 2. The ramps also clock the random voltage generator.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engines/chance/RampExtractor.h"
#include "engines/chance/RandomSequence.h"
#include "engines/chance/Ratio.h"
#include "engines/dspkit/Dsp.h"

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
  // Process of one sample, inline for an owner that runs the generator sample by sample.
  void ProcessOne(bool use_external_clock, bool* reset, const uint8_t* clock_flags,
                  const Ramps& ramps, bool* gates);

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
  // What Process does once per call: the clock ramp or the internal frequency (returned; 0 with
  // the external clock), then a reset.
  [[gnu::always_inline]] float Begin(bool use_external_clock, bool* reset,
                                     const uint8_t* clock_flags, float* external, size_t size);
  // Sample i of Process: master and slave ramps, gates into gates[0] and gates[1].
  [[gnu::always_inline]] void Step(bool use_external_clock, float frequency, const Ramps& ramps,
                                   size_t i, bool* gates);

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

  static constexpr float kBaseRates[3] = {0.5f, 2.0f, 8.0f};
};

inline float TGenerator::Begin(bool use_external_clock, bool* reset, const uint8_t* clock_flags,
                               float* external, size_t size) {
  float frequency = 0.0f;
  if (use_external_clock) {
    ExtractClock(reset, clock_flags, external, size);
  } else {
    if (rate != cached_rate_ || range != cached_range_ || one_hertz != cached_one_hertz_) {
      cached_rate_ = rate;
      cached_range_ = range;
      cached_one_hertz_ = one_hertz;
      cached_frequency_ =
          one_hertz * kBaseRates[std::clamp(range, 0, 2)] * dspkit::PitchRatio(rate);
    }
    frequency = cached_frequency_;
  }
  use_external_clock_ = use_external_clock;

  if (*reset) [[unlikely]] Restart();
  return frequency;
}

inline void TGenerator::Step(bool use_external_clock, float frequency, const Ramps& ramps,
                             size_t i, bool* gates) {
  float d = use_external_clock ? ramps.external[i] - previous_external_ramp_ : frequency;
  if (d < 0.0f) d += 1.0f;
  const float e = d * jitter_multiplier_;
  master_phase_ += e;
  phase_difference_ += d - e;
  if (master_phase_ > 1.0f) [[unlikely]] Tick();
  if (use_external_clock) {
    previous_external_ramp_ = ramps.external[i];
  } else {
    ramps.external[i] = master_phase_;
    previous_external_ramp_ = master_phase_;
  }
  ramps.master[i] = master_phase_;

  for (int k = 0; k < 2; ++k) {
    SlaveRamp& s = slave_ramp_[k];
    float o;
    if (s.one_shot) {
      s.phase += e * s.ratio;
      o = std::min(s.phase, 1.0f);
    } else {
      s.phase = std::min(s.phase + e, s.max_phase);
      const float v = s.phase * s.ratio;
      if (v > s.next_boundary) {
        s.pulse_length = 0;
        s.next_boundary += 1.0f;
      }
      o = PhaseFraction(v);
    }
    ramps.slave[k][i] = o;
    const bool gate = s.pulse_width != 0.0f ? o < s.pulse_width
                                            : (o <= 0.5f && s.pulse_length < 32);
    if (s.pulse_length < (1 << 30)) s.pulse_length += 1;
    gates[k] = gate;
  }
}

inline void TGenerator::ProcessOne(bool use_external_clock, bool* reset,
                                   const uint8_t* clock_flags, const Ramps& ramps, bool* gates) {
  Step(use_external_clock, Begin(use_external_clock, reset, clock_flags, ramps.external, 1), ramps,
       0, gates);
}

}  // namespace chance
