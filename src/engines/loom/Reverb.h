// Texture reverb: four input allpasses feeding a figure-of-eight loop of two branches (damping
// low-pass, two allpasses and a modulated delay each), all delay lines fixed segments of one
// lent ring of 32,768 signed 16-bit samples with one moving write position. Mixed in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/loom/Frame.h"

namespace loom {

class Reverb {
 public:
  static constexpr size_t kRingSize = 32768;

  // Takes the ring (zeroed here) and starts from position 0 with cleared ramps and states.
  void Init(int16_t* buffer, float sample_rate);
  // Oscillators for the medium's nominal rate; ramps, damping states and amount to 0, lp 0.7.
  void Configure(float sample_rate);
  void Process(Frame<float>* frames, size_t n);

  void set_amount(float amount) { amount_ = amount; }
  void set_time(float time) { time_ = time; }
  void set_lp(float lp) { lp_ = lp; }

  float amount() const { return amount_; }
  float dry_gain() const { return dry_gain_; }
  float input_gain() const { return input_gain_; }
  const int16_t* buffer() const { return buffer_; }

 private:
  struct CosineOscillator {
    float value;
    float next;
    float coefficient;

    void Init(float frequency);
    void Step() {
      const float n = coefficient * next - value;
      value = next;
      next = n;
    }
  };

  float Read(uint32_t offset) const {
    return static_cast<float>(buffer_[(write_ptr_ + offset) & (kRingSize - 1)]) * (1.0f / 32768.0f);
  }
  float ReadInterpolated(uint32_t offset, float x) const;
  void Write(uint32_t offset, float value);

  uint32_t write_ptr_;
  int16_t* buffer_;
  CosineOscillator lfo_[2];
  float amount_;
  float wet_gain_;
  float dry_gain_;
  float input_gain_;
  float time_;
  float lp_;
  float lp1_state_;
  float lp2_state_;
};

}  // namespace loom
