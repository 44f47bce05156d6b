// Random clock ramp extractor: follows an external clock (one gate flag byte per sample) with a
// phase ramp at the ratio p/q, restarting aligned with the clock every q periods. Slow clocks:
// twelve period predictors (averages, a hash of recent period classes, repeats of the last
// periods) and pulse-width steering. Three short periods in a row switch to a phase-locked loop.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engines/chance/RandomSequence.h"
#include "engines/dspkit/ClockPulses.h"
#include "engines/chance/Ratio.h"
#include "engines/tidal/GateFlags.h"

namespace chance {

class RampExtractor {
 public:

  struct Prediction {
    float period;
    float accuracy;
  };

  void Init(float max_frequency);
  void Reset();

  // *reset true on entry asks for a restart at the next edge; set to true when the clock comes
  // back after an absence. finish_span lets a running span finish in 16 samples.
  void Process(Ratio ratio, bool finish_span, bool* reset, const uint8_t* gate_flags, float* ramp,
               size_t size);
  // Process of one sample (gate flags `flags`), inline for an owner that runs it sample by sample.
  float ProcessOne(Ratio ratio, bool finish_span, bool* reset, uint8_t flags) {
    if (*reset) reset_pending_ = true;
    return Sample(ratio, finish_span, reset, flags);
  }

  bool audio_rate() const { return audio_rate_; }

 private:
  Prediction PredictNextPeriod();
  // Out of the per-sample path: the work of a rising clock edge.
  [[gnu::noinline]] void OnRisingEdge(Ratio ratio, bool finish_span, bool* reset);
  // One sample of Process: the ramp's value at gate flags `flags`.
  [[gnu::always_inline]] float Sample(Ratio ratio, bool finish_span, bool* reset, uint8_t flags);

  static constexpr size_t kNumPredictors = 12;

  dspkit::ClockPulses pulses_;
  uint32_t buckets_[dspkit::ClockPulses::kSize];  // each period's length class, by its index
  float next_bucket_threshold_;
  float period_table_[256];
  float prediction_[kNumPredictors + 1];  // predictors 1..12
  float accuracy_[kNumPredictors + 1];
  float average_pulse_width_;
  float train_phase_;
  float frequency_;
  float max_train_phase_;
  float reset_frequency_;
  float target_frequency_;
  float lp_coefficient_;
  float ratio_;
  float next_ratio_;
  float next_max_train_phase_;
  int32_t pulses_left_;
  uint32_t reset_timeout_;
  bool audio_rate_;
  uint32_t short_period_count_;
  float max_frequency_;
  float audio_rate_period_;
  float audio_rate_threshold_;
  bool reset_pending_;
};

inline float RampExtractor::Sample(Ratio ratio, bool finish_span, bool* reset, uint8_t flags) {
  if (flags & tidal::GATE_RISING) OnRisingEdge(ratio, finish_span, reset);

  pulses_.Count(flags & tidal::GATE_HIGH);
  const dspkit::ClockPulse& e = pulses_.Current();
  if (next_bucket_threshold_ <= static_cast<float>(e.total_duration)) {
    buckets_[pulses_.Index()] += 1;
    next_bucket_threshold_ *= 1.1892071f;
  }

  if ((flags & tidal::GATE_FALLING) && average_pulse_width_ > 0.0f) {
    const float pw = average_pulse_width_;
    const float denominator = (1.0f - pw) * static_cast<float>(e.on_duration);
    if (denominator > 0.0f) {
      frequency_ = pw *
                   std::max(0.0f, max_train_phase_ - static_cast<float>(pulses_left_) + 1.0f -
                                      train_phase_) /
                   denominator;
    }
  }

  if (audio_rate_) {
    frequency_ += (target_frequency_ - frequency_) * lp_coefficient_;
    train_phase_ += frequency_;
    if (train_phase_ >= 1.0f) train_phase_ = PhaseFraction(train_phase_);
    return train_phase_;
  }
  if (reset_frequency_ != 0.0f) {
    train_phase_ += reset_frequency_;
    if (train_phase_ >= max_train_phase_) {
      train_phase_ = 0.0f;
      ratio_ = next_ratio_;
      max_train_phase_ = next_max_train_phase_;
      reset_frequency_ = 0.0f;
    }
  } else {
    train_phase_ += frequency_;
    if (train_phase_ >= max_train_phase_) {
      if (frequency_ == max_frequency_) {
        train_phase_ -= max_train_phase_;
      } else {
        train_phase_ = max_train_phase_;
      }
    }
  }
  return PhaseFraction(train_phase_ * ratio_);
}

}  // namespace chance
