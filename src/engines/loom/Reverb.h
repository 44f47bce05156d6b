// Texture reverb: four input allpasses feeding a figure-of-eight loop of two branches (damping
// low-pass, two allpasses and a modulated delay each), all delay lines fixed segments of one
// lent ring of 32,768 signed 16-bit samples with one moving write position. Mixed in place.
// Runs of up to 16 samples go through the network stage by stage with the bits of
// sample-by-sample processing (a run ends where a stage would wrap around the ring's end); a run
// whose modulated reads stray from their usual range goes sample by sample.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/loom/Frame.h"

namespace loom {

class Reverb {
 public:
  static constexpr size_t kRingSize = 32768;
  static constexpr size_t kRun = 16;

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

  struct Ramps {
    float input;
    float wet;
    float dry;
  };
  // One run in address order (index 0 is the run's latest sample).
  struct Run {
    float smear[kRun];
    float del1[kRun];
    float del2[kRun];
    float wet_gain[kRun];
    float dry_gain[kRun];
    float left[kRun];  // the input diffusion, then the left branch
    float right[kRun];
  };

  // Positions of the modulated reads for the oscillators' values, and whether they keep within
  // the limits of stage-by-stage runs.
  struct Modulation {
    float smear;
    float del1;
    float del2;
    bool regular;
  };

  void Modulate();
  bool Prepare(const Frame<float>* frames, size_t n, const Ramps& steps, Run& run);
  // Stages over samples [from, from + n) of the run; write_ptr_ + from is the latest one's
  // position, and no stage wraps around the ring's end.
  void Network(Run& run, size_t from, size_t n);
  void Branch(uint32_t position, const uint32_t (&stages)[5], float sign, const float* delayed,
              float& lp_state, float* acc, size_t n);
  [[gnu::noinline, gnu::cold]] void ProcessEachSample(Run& run, size_t n);
  [[gnu::noinline, gnu::cold]] int32_t Clearance() const;

  static float HeldModulation(float x);
  int16_t* Ring(uint32_t position) const { return buffer_ + (position & (kRingSize - 1)); }

  uint32_t write_ptr_;
  // Samples the write position may still step down by before some stage wraps, less one (-1:
  // not known).
  int32_t clear_;
  int16_t* buffer_;
  CosineOscillator lfo_[2];
  Modulation modulation_;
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
