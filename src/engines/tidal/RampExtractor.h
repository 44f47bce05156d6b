// Clock ramp extractor: turns an external clock (one gate flag byte per sample) into a phase
// ramp at a chosen ratio and reports the ramp's frequency (cycles per sample). Control range:
// measures each period, predicts the next one from the rhythm of the last sixteen and steers
// the phase to finish the ratio's span on time. Audio range: a phase-locked loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/tidal/GateFlags.h"
#include "engines/tidal/Ratio.h"

namespace tidal {

class RampExtractor {
 public:
  struct Pulse {
    uint32_t on_duration;
    uint32_t total_duration;
    float pulse_width;
  };

  void Init(float sample_rate, float max_frequency);
  void Reset();

  // Fills ramp with size phases in 0..1; returns the ramp's frequency in cycles per sample.
  float Process(bool audio_rate, bool quantize_period, Ratio ratio, const uint8_t* gate_flags,
                float* ramp, size_t size);

  float average_pulse_width() const { return average_pulse_width_; }

 private:
  template <bool audio_rate>
  float ProcessInternal(bool quantize_period, Ratio ratio, const uint8_t* gate_flags, float* ramp,
                        size_t size);
  float ComputeAveragePulseWidth(float tolerance) const;
  float PredictNextPeriod();
  // At a rising edge: a late pulse starts the train over (true).
  bool StartsOverAfterTimeout(Pulse& p, Ratio ratio);
  // Out of the per-sample path: the work of a rising clock edge in the control range.
  [[gnu::noinline]] void OnControlRateEdge(Ratio ratio);

  static constexpr size_t kHistorySize = 16;
  static constexpr size_t kNumPredictors = 9;

  size_t current_pulse_;
  Pulse history_[kHistorySize];
  float prediction_error_[kNumPredictors];
  float predicted_period_[kNumPredictors];
  float average_pulse_width_;
  float train_phase_;
  float frequency_;
  float phase_increment_;
  float target_frequency_;
  float lp_coefficient_;
  int32_t period_;
  int32_t pulses_left_;
  float ratio_;
  float train_length_;
  uint32_t reset_timeout_;
  float max_frequency_;
  float min_period_;
  float sample_rate_;
};

template <>
float RampExtractor::ProcessInternal<false>(bool quantize_period, Ratio ratio,
                                            const uint8_t* gate_flags, float* ramp, size_t size);
template <>
float RampExtractor::ProcessInternal<true>(bool quantize_period, Ratio ratio,
                                           const uint8_t* gate_flags, float* ramp, size_t size);

inline float RampExtractor::Process(bool audio_rate, bool quantize_period, Ratio ratio,
                                    const uint8_t* gate_flags, float* ramp, size_t size) {
  ratio.denominator = ratio.denominator > 1 ? ratio.denominator : 1;
  return audio_rate ? ProcessInternal<true>(quantize_period, ratio, gate_flags, ramp, size)
                    : ProcessInternal<false>(quantize_period, ratio, gate_flags, ramp, size);
}

}  // namespace tidal
