// Random clock ramp extractor: follows an external clock (one gate flag byte per sample) with a
// phase ramp at the ratio p/q, restarting aligned with the clock every q periods. Slow clocks:
// twelve period predictors (averages, a hash of recent period classes, repeats of the last
// periods) and pulse-width steering. Three short periods in a row switch to a phase-locked loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/chance/Ratio.h"
#include "engines/tidal/GateFlags.h"

namespace chance {

class RampExtractor {
 public:
  struct Pulse {
    uint32_t on_duration;
    uint32_t total_duration;
    uint32_t bucket;
    float pulse_width;
  };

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

  bool audio_rate() const { return audio_rate_; }

 private:
  float ComputeAveragePulseWidth(float tolerance) const;
  Prediction PredictNextPeriod();
  // Out of the per-sample path: the work of a rising clock edge.
  [[gnu::noinline]] void OnRisingEdge(Ratio ratio, bool finish_span, bool* reset);

  static constexpr size_t kHistorySize = 16;
  static constexpr size_t kNumPredictors = 12;

  size_t current_pulse_;
  Pulse history_[kHistorySize];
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

}  // namespace chance
