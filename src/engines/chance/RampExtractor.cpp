/*
 * Follows an external clock and sets the speed of a ramp locked to it at a ratio. Each rising edge
 * closes a measured period; slow clocks go through a set of competing predictors, fast ones set a
 * target frequency directly. A span of q pulses shares one train phase, and a new ratio is taken
 * up only when a span ends. Process feeds the gate flags through sample by sample.
 */
#include "engines/chance/RampExtractor.h"

#include "engines/chance/RandomSequence.h"

#include <algorithm>
#include <cmath>

namespace chance {

// Reset leaves these three limits alone, so they are set here.
void RampExtractor::Init(float max_frequency) {
  max_frequency_ = max_frequency;
  audio_rate_period_ = 320.0f;
  audio_rate_threshold_ = 320.0f;
  Reset();
}

void RampExtractor::Reset() {
  pulses_.Reset({2000, 4000, 0.5f}, {2000, 4000, 0.5f});
  for (uint32_t& b : buckets_) b = 1;
  next_bucket_threshold_ = 48.0f;
  for (float& v : period_table_) v = 0.0f;
  for (size_t k = 0; k <= kNumPredictors; ++k) {
    prediction_[k] = 4000.0f;
    accuracy_[k] = 0.0f;
  }
  average_pulse_width_ = 0.0f;
  train_phase_ = 0.0f;
  frequency_ = 0.0001f;
  max_train_phase_ = 0.999f;
  reset_frequency_ = 0.0f;
  target_frequency_ = 0.0001f;
  lp_coefficient_ = 0.5f;
  ratio_ = 1.0f;
  next_ratio_ = 1.0f;
  next_max_train_phase_ = 0.999f;
  pulses_left_ = 1;
  reset_timeout_ = 96000;
  audio_rate_ = false;
  short_period_count_ = 0;
  reset_pending_ = false;
}

RampExtractor::Prediction RampExtractor::PredictNextPeriod() {
  const float period = static_cast<float>(pulses_.Current().total_duration);
  const auto bucket = [this](size_t back) { return buckets_[pulses_.Index(back)]; };
  size_t best = 1;
  for (size_t k = 1; k <= kNumPredictors; ++k) {
    // Scores the forecast made at the previous edge before it is replaced below: a 10 % error
    // gives 0.5. Accuracy falls faster than it rises, so a failing predictor loses its lead
    // quickly.
    const float e = (prediction_[k] - period) / (period + 0.01f);
    const float a = 1.0f / (1.0f + 100.0f * e * e);
    accuracy_[k] += (a - accuracy_[k]) * (a > accuracy_[k] ? 0.1f : 0.5f);
    if (k == 1) {
      prediction_[1] += 0.5f * (period - prediction_[1]);
    } else if (k == 2) {
      // Learns which period followed the two before it, then looks up what followed the latest
      // two. An entry of 0 has learnt nothing yet, and the period just measured stands in.
      float& learnt = period_table_[(17 * bucket(2) + bucket(1)) % 256];
      learnt += 0.5f * (period - learnt);
      const float predicted = period_table_[(17 * bucket(1) + bucket(0)) % 256];
      prediction_[2] = predicted == 0.0f ? period : predicted;
    } else {
      prediction_[k] = static_cast<float>(pulses_.Before(k - 3).total_duration);
    }
    if (accuracy_[k] >= accuracy_[best]) best = k;
  }
  return {prediction_[best], accuracy_[best]};
}

// A rising clock edge: the period just ended is measured, and the ramp's frequency, span and
// ratio are set for the next one.
void RampExtractor::OnRisingEdge(Ratio ratio, bool finish_span, bool* reset) {
  const int32_t q = std::max<int32_t>(ratio.q, 1);
  // Worked out at edges only: the division is long and no other sample needs it.
  const float r = static_cast<float>(ratio.p) / static_cast<float>(q);
  const float r_span = 0.9999f * r;
  const float span = static_cast<float>(q);
  dspkit::ClockPulse& e = pulses_.Current();
  const uint32_t total = e.total_duration;
  const float period = static_cast<float>(std::max<uint32_t>(total, 1));
  // A gap this long is a stopped clock, not a period: it restarts the ramp, skips the predictors
  // and does not advance the pulse history. After 100000 samples the next timeout is 400000.
  if (total >= reset_timeout_) {
    reset_frequency_ = 0.0f;
    train_phase_ = 0.0f;
    pulses_left_ = q;
    reset_timeout_ = 4 * total;
    *reset = true;
  } else {
    if (reset_pending_) {
      pulses_left_ = 1;
      reset_pending_ = false;
    }
    if (period <= audio_rate_threshold_) {
      // Three short periods in a row switch to audio rate. The first one widens the limit from 320
      // to 352 samples, so a period near the border does not flip the mode.
      short_period_count_ = std::min<uint32_t>(short_period_count_, 2) + 1;
      audio_rate_threshold_ = 1.1f * audio_rate_period_;
      audio_rate_ = short_period_count_ == 3;
    } else {
      short_period_count_ = 0;
      audio_rate_threshold_ = audio_rate_period_;
      audio_rate_ = false;
    }
    if (audio_rate_) {
      average_pulse_width_ = 0.0f;
      const bool same = ratio_ == r;
      ratio_ = r;
      const float inverse = 1.0f / period;
      target_frequency_ = std::min(r * inverse, max_frequency_);
      // The band allows 2 % plus two samples of jitter: 0.96 to 1.04 at a period of 100. Inside it
      // the frequency is smoothed, outside it or at a new ratio it jumps.
      const bool in_band = (0.98f - 2.0f * inverse) * frequency_ <= target_frequency_ &&
                           target_frequency_ <= (1.02f + 2.0f * inverse) * frequency_;
      lp_coefficient_ = same && in_band ? std::min(0.00001f * period, 0.1f) : 1.0f;
    } else {
      e.pulse_width = static_cast<float>(e.on_duration) / period;
      const float w = pulses_.AveragePulseWidth(0.05f);
      average_pulse_width_ = e.on_duration < 32 ? 0.0f : w;
      frequency_ = 1.0f / std::max(PredictNextPeriod().period, 1.0f);
      pulses_left_ -= 1;
      if (pulses_left_ > 0) {
        // Scales the speed by the distance left to the next pulse's phase. With q 4 and 3 pulses
        // left, phase 1.1 instead of 1 gives 0.9, so the error is gone by the next edge; the floor
        // keeps the ramp moving forward.
        frequency_ *= std::max(0.01f, max_train_phase_ - static_cast<float>(pulses_left_) -
                                          train_phase_ + 1.0f);
      } else {
        next_ratio_ = r_span;
        next_max_train_phase_ = span;
        if (finish_span && train_phase_ < max_train_phase_) {
          // Covers the rest of the span in 16 samples, the extra 0.01 carrying it past the end.
          // The old ratio stays in force meanwhile.
          reset_frequency_ = (max_train_phase_ + 0.01f - train_phase_) * 0.0625f;
        } else {
          reset_frequency_ = 0.0f;
          train_phase_ = 0.0f;
          ratio_ = r_span;
          max_train_phase_ = span;
        }
        pulses_left_ = q;
      }
    }
    // The 1e-9 floor avoids a division by zero and caps the result at about 4e9, which still fits
    // 32 bits.
    reset_timeout_ = static_cast<uint32_t>(
        std::max(4.0f / std::max(target_frequency_, 1e-9f), 96000.0f));
    pulses_.Advance();
  }
  pulses_.StartPeriod();
  buckets_[pulses_.Index()] = 0;
  next_bucket_threshold_ = 48.0f;
}

void RampExtractor::Process(Ratio ratio, bool finish_span, bool* reset, const uint8_t* gate_flags,
                            float* ramp, size_t size) {
  // Remembered until an edge within the timeout, which then ends the span early.
  if (*reset) reset_pending_ = true;
  for (size_t n = 0; n < size; ++n) ramp[n] = Sample(ratio, finish_span, reset, gate_flags[n]);
}

}  // namespace chance
