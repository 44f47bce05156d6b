// Clock ramp extractor: turns an external clock (one gate flag byte per sample) into a phase
// ramp at a chosen ratio and reports the ramp's frequency (cycles per sample). Control range:
// measures each period, predicts the next one from the rhythm of the last sixteen and steers
// the phase to finish the ratio's span on time. Audio range: a phase-locked loop.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engines/dspkit/ClockPulses.h"
#include "engines/tidal/GateFlags.h"
#include "engines/tidal/Ratio.h"

namespace tidal {

class RampExtractor {
 public:
  void Init(float sample_rate, float max_frequency);
  void Reset();

  // Fills ramp with size phases in 0..1; returns the ramp's frequency in cycles per sample.
  float Process(bool audio_rate, bool quantize_period, Ratio ratio, const uint8_t* gate_flags,
                float* ramp, size_t size);
  // Process of one sample (gate flags `flags`, phase into *ramp), the control range inline for an
  // owner that runs it sample by sample.
  float ProcessOne(bool audio_rate, bool quantize_period, Ratio ratio, uint8_t flags, float* ramp);

  float average_pulse_width() const { return average_pulse_width_; }

 private:
  template <bool audio_rate>
  float ProcessInternal(bool quantize_period, Ratio ratio, const uint8_t* gate_flags, float* ramp,
                        size_t size);
  // One sample of the control range: the ramp's phase at gate flags `flags`.
  [[gnu::always_inline]] float ControlSample(Ratio ratio, uint8_t flags);
  float PredictNextPeriod();
  // At a rising edge: a late pulse starts the train over (true).
  bool StartsOverAfterTimeout(dspkit::ClockPulse& p, Ratio ratio);
  // Out of the per-sample path: the work of a rising clock edge in the control range.
  [[gnu::noinline]] void OnControlRateEdge(Ratio ratio);

  static constexpr size_t kNumPredictors = 9;

  dspkit::ClockPulses pulses_;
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

inline float RampExtractor::ProcessOne(bool audio_rate, bool quantize_period, Ratio ratio,
                                       uint8_t flags, float* ramp) {
  ratio.denominator = ratio.denominator > 1 ? ratio.denominator : 1;
  if (audio_rate) return ProcessInternal<true>(quantize_period, ratio, &flags, ramp, 1);
  *ramp = ControlSample(ratio, flags);
  return phase_increment_ * ratio_;
}

inline float RampExtractor::ControlSample(Ratio ratio, uint8_t flags) {
  if (flags & GATE_RISING) OnControlRateEdge(ratio);
  pulses_.Count(flags & GATE_HIGH);

  if ((flags & GATE_FALLING) && average_pulse_width_ > 0.0f) {
    const float pw = average_pulse_width_;
    const float denominator = (1.0f - pw) * static_cast<float>(pulses_.Current().on_duration);
    if (denominator > 0.0f) {
      phase_increment_ =
          pw *
          std::max(0.0f, train_length_ - static_cast<float>(pulses_left_) + 1.0f - train_phase_) /
          denominator;
    }
  }

  train_phase_ = std::min(train_phase_ + phase_increment_, train_length_);
  const float phase = train_phase_ * ratio_;
  return phase - static_cast<float>(static_cast<int32_t>(phase));
}

}  // namespace tidal
