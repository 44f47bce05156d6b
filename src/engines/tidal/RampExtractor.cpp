// Clock ramp extractor: period predictor (control range) and phase-locked loop (audio range).
#include "engines/tidal/RampExtractor.h"

#include <algorithm>
#include <cmath>

namespace tidal {

// The sample rate must be stored before Reset runs, since Reset derives its starting periods,
// frequency and timeout from it.
void RampExtractor::Init(float sample_rate, float max_frequency) {
  max_frequency_ = max_frequency;
  min_period_ = 1.0f / max_frequency;
  sample_rate_ = sample_rate;
  Reset();
}

void RampExtractor::Reset() {
  const float r = sample_rate_;
  pulses_.Reset({0, 0, 0.5f}, {static_cast<uint32_t>(r / 4.0f), static_cast<uint32_t>(r / 2.0f), 0.5f});
  prediction_error_[0] = 0.0f;
  // The lag predictors start with a handicap of 50 squared samples, so the running average is
  // preferred until one of them proves better.
  for (size_t i = 1; i < kNumPredictors; ++i) prediction_error_[i] = 50.0f;
  for (float& p : predicted_period_) p = r / 2.0f;
  average_pulse_width_ = 0.0f;
  train_phase_ = 0.0f;
  frequency_ = 0.1f / r;
  phase_increment_ = 0.1f / r;
  target_frequency_ = 0.1f / r;
  lp_coefficient_ = 0.1f;
  period_ = static_cast<int32_t>(1.0f / (0.1f / r));
  pulses_left_ = 1;
  ratio_ = 1.0f;
  train_length_ = 1.0f;
  reset_timeout_ = 3 * static_cast<uint32_t>(r);
}

// Predictions are scored against the period just ended before being overwritten. Errors rise
// quickly and fall slowly: from 50, a miss of 10 samples (squared 100) gives 85, a perfect hit 40.
// Predictor 0 moves halfway to the new period, the others copy entries of the pulse history, so a
// repeating rhythm favours the matching lag. Ties go to the lowest index.
float RampExtractor::PredictNextPeriod() {
  const float period = static_cast<float>(pulses_.Current().total_duration);
  for (size_t k = 0; k < kNumPredictors; ++k) {
    const float d = predicted_period_[k] - period;
    const float e = d * d - prediction_error_[k];
    prediction_error_[k] += e > 0.0f ? e * 0.7f : e * 0.2f;
  }
  predicted_period_[0] += 0.5f * (period - predicted_period_[0]);
  for (size_t k = 1; k < kNumPredictors; ++k) {
    predicted_period_[k] = static_cast<float>(pulses_.Before(k - 1).total_duration);
  }
  size_t best = 0;
  for (size_t k = 1; k < kNumPredictors; ++k) {
    if (prediction_error_[k] < prediction_error_[best]) best = k;
  }
  return predicted_period_[best];
}

// The pulse just ended (half a second when it never started): past the timeout, the train
// starts over and true is returned.
bool RampExtractor::StartsOverAfterTimeout(dspkit::ClockPulse& p, Ratio ratio) {
  if (p.total_duration == 0) p.total_duration = static_cast<uint32_t>(sample_rate_ * 0.5f);
  if (p.total_duration < reset_timeout_) return false;
  pulses_left_ = ratio.denominator;
  train_phase_ = 0.0f;
  ratio_ = ratio.ratio;
  train_length_ = static_cast<float>(ratio.denominator);
  // Four times the long gap becomes the new timeout, so a clock that is really this slow gets
  // measured at its next edge: after a 5 s gap the limit is 20 s.
  reset_timeout_ = 4 * p.total_duration;
  return true;
}

// A rising clock edge in the control range: the period just ended is measured and the next
// one predicted, which sets the phase increment.
void RampExtractor::OnControlRateEdge(Ratio ratio) {
  const float r = sample_rate_;
  dspkit::ClockPulse& p = pulses_.Current();
  if (!StartsOverAfterTimeout(p, ratio)) {
    float period = static_cast<float>(p.total_duration);
    // Periods below the minimum skip the pulse width and the predictors; the raw period then sets
    // the increment.
    if (period >= min_period_) {
      p.pulse_width = static_cast<float>(p.on_duration) / period;
      const float w = pulses_.AveragePulseWidth(0.05f);
      // A width of zero turns off the falling-edge correction in ControlSample.
      average_pulse_width_ = p.on_duration < 32 ? 0.0f : w;
      period = PredictNextPeriod();
    }
    const float f = 1.0f / std::max(period, 1.0f);
    target_frequency_ = phase_increment_ = f;
    pulses_left_ -= 1;
    if (pulses_left_ <= 0) {
      train_phase_ = 0.0f;
      pulses_left_ = ratio.denominator;
      ratio_ = ratio.ratio;
      train_length_ = static_cast<float>(ratio.denominator);
    } else {
      // The train phase counts clock periods and should reach the next whole count at the next
      // edge. With a denominator of 4 and 3 pulses left the goal is 2, so a phase lagging at 0.9
      // runs at 1.1 times f. The 0.01 floor keeps a ramp that is ahead moving.
      phase_increment_ =
          f * std::max(0.01f, train_length_ - static_cast<float>(pulses_left_) + 1.0f -
                                  train_phase_);
    }
    reset_timeout_ = static_cast<uint32_t>(std::max(4.0f / f, 3.0f * r));
    pulses_.Advance();
  }
  pulses_.StartPeriod();
}

template <>
float RampExtractor::ProcessInternal<false>(bool, Ratio ratio, const uint8_t* gate_flags,
                                            float* ramp, size_t size) {
  for (size_t i = 0; i < size; ++i) ramp[i] = ControlSample(ratio, gate_flags[i]);
  // The increment is in clock periods per sample, so the ratio converts it to output cycles.
  return phase_increment_ * ratio_;
}

template <>
float RampExtractor::ProcessInternal<true>(bool quantize_period, Ratio ratio,
                                           const uint8_t* gate_flags, float* ramp, size_t size) {
  const float r = sample_rate_;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t flags = gate_flags[i];
    if (flags & GATE_RISING) {
      dspkit::ClockPulse& p = pulses_.Current();
      if (!StartsOverAfterTimeout(p, ratio)) {
        const float period = static_cast<float>(p.total_duration);
        const float previous_ratio = ratio_;
        ratio_ = ratio.ratio;
        pulses_left_ -= 1;
        float error = 0.0f;
        // Phase is compared only once per denominator edges, where ramp and clock realign. The
        // error is wrapped to the shorter way round: phase 0.95 against 0.1 gives -0.15, a ramp
        // that is behind and gets sped up.
        if (pulses_left_ <= 0) {
          pulses_left_ = ratio.denominator;
          float expected = 2.0f * static_cast<float>(size) / period * ratio.ratio;
          while (expected >= 1.0f) expected -= 1.0f;
          error = train_phase_ - expected;
          if (error > 0.5f) error -= 1.0f;
          if (error < -0.5f) error += 1.0f;
        }
        const float correction =
            std::clamp(1.0f - error * lp_coefficient_ / ratio.ratio, 0.99f, 1.01f);
        target_frequency_ = std::min(ratio.ratio / period * correction, 0.125f);
        // The band widens for short periods, where one sample of edge jitter weighs more: at 100
        // samples it is 4% either way. Inside it with an unchanged ratio, smoothing is slow (0.001
        // here); otherwise a coefficient of 1 jumps straight to the target.
        const float low = (0.98f - 2.0f / period) * frequency_;
        const float high = (1.02f + 2.0f / period) * frequency_;
        const bool in_band = target_frequency_ >= low && target_frequency_ <= high;
        lp_coefficient_ =
            (previous_ratio == ratio_ && in_band) ? std::min(period * 0.00001f, 0.1f) : 1.0f;
        reset_timeout_ = static_cast<uint32_t>(
            std::max(4.0f / std::max(target_frequency_, 1e-9f), 3.0f * r));
        pulses_.Advance();
      }
      pulses_.StartPeriod();
    }
    pulses_.Count(flags & GATE_HIGH);

    frequency_ += (target_frequency_ - frequency_) * lp_coefficient_;
    if (quantize_period) {
      const int32_t p = static_cast<int32_t>(1.0f / std::max(frequency_, 1e-9f));
      // A change of one sample is ignored, so the whole-sample period does not flicker between
      // neighbours.
      if (std::abs(p - period_) > 1) {
        period_ = p;
        phase_increment_ = 1.0f / static_cast<float>(std::max(p, 1));
      }
    } else {
      phase_increment_ = frequency_;
    }
    train_phase_ += phase_increment_;
    if (train_phase_ >= 1.0f) train_phase_ -= 1.0f;
    ramp[i] = train_phase_;
  }
  // Here the increment already includes the ratio, unlike in the control range.
  return phase_increment_;
}

}  // namespace tidal
