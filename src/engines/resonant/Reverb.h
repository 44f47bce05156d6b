// Stereo reverb with 16-bit memory: four series all-pass diffusers feed two cross-coupled loops
// (low-pass, two all-passes, modulated delay). All delay lines share one caller-owned ring of
// 32,768 signed 16-bit words; stored samples are 16-bit fixed point (full scale 1.0).
#pragma once

#include <cstddef>
#include <cstdint>

namespace resonant {

constexpr uint32_t kReverbMemoryWords = 32768;

class Reverb {
 public:
  // Zeroes the memory and the write position and loads the modulation oscillators.
  void Init(int16_t* buffer);

  void SetAmount(float amount) { amount_ = amount; }
  void SetInputGain(float input_gain) { input_gain_ = input_gain; }
  void SetTime(float reverb_time) { reverb_time_ = reverb_time; }
  void SetDiffusion(float diffusion) { diffusion_ = diffusion; }
  void SetLp(float lp) { lp_ = lp; }

  // Processes both buffers in place. Audio thread.
  void Process(float* left, float* right, size_t size);

  // Stores v in 16-bit fixed point with saturation (NaN stores 0).
  static int16_t Quantize(float v);

 private:
  struct Lfo {
    float previous;
    float current;
    float k;
    float amplitude;
  };

  float Read(uint32_t base, uint32_t offset) const {
    return static_cast<float>(buffer_[(write_ptr_ + base + offset) & (kReverbMemoryWords - 1)]) *
           (1.0f / 32768.0f);
  }
  float ReadInterpolated(uint32_t base, float offset) const;
  void Write(uint32_t base, float v) {
    buffer_[(write_ptr_ + base) & (kReverbMemoryWords - 1)] = Quantize(v);
  }

  uint32_t write_ptr_;
  int16_t* buffer_;
  Lfo lfo_[2];
  float amount_;
  float input_gain_;
  float reverb_time_;
  float diffusion_;
  float lp_;
  float lp_decay_1_;
  float lp_decay_2_;
};

}  // namespace resonant
