// The last sixteen periods of an external clock, as the clock ramp extractors measure it sample
// by sample: each period's length, the samples its gate stayed high, and its pulse width once
// the period has ended. The current period is the one being counted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dspkit {

struct ClockPulse {
  uint32_t on_duration;
  uint32_t total_duration;
  float pulse_width;
};

class ClockPulses {
 public:
  static constexpr size_t kSize = 16;

  // The current period `current` (at index 0), every other one `others`.
  void Reset(ClockPulse current, ClockPulse others) {
    current_ = 0;
    history_[0] = current;
    for (size_t i = 1; i < kSize; ++i) {
      history_[i] = others;
    }
  }

  // Where the period `back` periods before the current one is kept (0..kSize - 1).
  size_t Index(size_t back = 0) const { return (current_ + kSize - back) % kSize; }
  ClockPulse& Current() { return history_[current_]; }
  const ClockPulse& Before(size_t back) const { return history_[Index(back)]; }

  // One sample of the current period, its gate high or not.
  void Count(bool high) {
    ClockPulse& p = history_[current_];
    p.total_duration += 1;
    if (high) p.on_duration += 1;
  }

  // The next period becomes the current one; StartPeriod empties it.
  void Advance() { current_ = (current_ + 1) % kSize; }
  void StartPeriod() {
    history_[current_].on_duration = 0;
    history_[current_].total_duration = 0;
  }

  // The mean pulse width of all sixteen periods when each lies within the current one's
  // x (1 +- tolerance), else 0.
  float AveragePulseWidth(float tolerance) const {
    const float reference = history_[current_].pulse_width;
    float sum = 0.0f;
    for (const ClockPulse& p : history_) {
      if (p.pulse_width < (1.0f - tolerance) * reference ||
          p.pulse_width > (1.0f + tolerance) * reference) {
        return 0.0f;
      }
      sum += p.pulse_width;
    }
    return sum * (1.0f / kSize);
  }

 private:
  size_t current_;
  ClockPulse history_[kSize];
};

}  // namespace dspkit
