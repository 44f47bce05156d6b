// Delay-network effects on the processor's output block (a stereo all-pass diffuser on a
// 2,048-float ring and a plate reverb on a 16,384-entry 16-bit ring, both addressed by a
// decrementing write index), and the half-rate stereo converter used in low fidelity.
#pragma once

#include "engines/grainfield/Tables.h"
#include "engines/grainfield/Types.h"

namespace grainfield {

struct CosineOscillator {
  float y0_ = 0.0f;
  float y1_ = 0.0f;
  float c_ = 0.0f;
  void Init(float c, float y0, float y1) {
    c_ = c;
    y0_ = y0;
    y1_ = y1;
  }
  void Step() {
    const float y = c_ * y1_ - y0_;
    y0_ = y1_;
    y1_ = y;
  }
  float value() const { return y0_; }
};

class Diffuser {
 public:
  void Init(float* memory) {
    memory_ = memory;
    for (int i = 0; i < 2048; ++i) {
      memory_[i] = 0.0f;
    }
    writeIndex_ = 0;
    amount_ = 0.0f;
  }

  void set_amount(float amount) { amount_ = amount; }

  // Audio thread. Frame f of the block writes each line at the write index less 1 + f.
  void Process(FloatFrame* frames, size_t n);

 private:
  void ProcessFrame(FloatFrame& frame);
  bool ProcessFour(FloatFrame* frames);

  int32_t writeIndex_ = 0;
  float* memory_ = nullptr;
  float amount_ = 0.0f;
};

// Plate reverb: four input all-passes (the first smeared by a modulated read) feeding a loop of
// two branches (damping low-pass, two all-passes, a delay) that each read the other's delay.
// Runs of up to 32 frames go through it stage by stage with the bits of frame-by-frame
// processing (a run ends where a stage would wrap around the memory's end); a run whose
// modulated reads stray from their usual range goes frame by frame.
class Reverb {
 public:
  void Init(int16_t* memory) {
    memory_ = memory;
    for (int i = 0; i < kSize; ++i) {
      memory_[i] = 0;
    }
    writeIndex_ = 0;
    clear_ = -1;
    lfo1_.Init(1.999992f, 0.499998f, 0.5f);
    lfo2_.Init(1.999997f, 0.49999925f, 0.5f);
    Modulate();
    lowpassState1_ = 0.0f;
    lowpassState2_ = 0.0f;
  }

  void set_amount(float v) { amount_ = v; }
  void set_input_gain(float v) { inputGain_ = v; }
  void set_time(float v) { reverbTime_ = v; }
  void set_diffusion(float v) { diffusion_ = v; }
  void set_lowpass(float v) { lowpass_ = v; }

  void Process(FloatFrame* frames, size_t n);

  static constexpr size_t kRun = 32;

 private:
  static constexpr int32_t kSize = 16384;

  // One run in address order (index 0 is the run's latest frame).
  struct Run {
    float smear[kRun];
    float delay[kRun];  // the left delay's modulated read position, then what it reads
    float left[kRun];  // the input diffusion, then the left branch
    float right[kRun];
  };

  // Positions of the modulated reads for the oscillators' values, and whether they keep within
  // the limits of stage-by-stage runs.
  struct Modulation {
    float smear = 0.0f;
    float delay = 0.0f;
    bool regular = false;
  };

  void Modulate();
  bool Prepare(const FloatFrame* frames, size_t n, Run& run);
  // Stages over frames [from, from + n) of the run; writeIndex_ + from is the latest one's
  // position, and no stage wraps around the memory's end.
  void InputStages(Run& run, size_t from, size_t n);
  void ReadLeftDelay(Run& run, size_t from, size_t n) const;
  void Branches(Run& run, size_t from, size_t n);
  void ProcessBranch(int32_t position, const int32_t (&stages)[5], float sign, const float* delayed,
                     float& lowpassState, float* a, size_t n);
  [[gnu::noinline, gnu::cold]] void ProcessEachFrame(Run& run, size_t n);
  [[gnu::noinline, gnu::cold]] int32_t Clearance() const;

  int16_t* At(int32_t i) const { return memory_ + (i & (kSize - 1)); }
  float Entry(int32_t i) const { return static_cast<float>(*At(i)) / 4096.0f; }
  float ReadAt(int32_t position, float d) const {
    const int32_t i = static_cast<int32_t>(d);
    const float f = d - static_cast<float>(i);
    const float a = Entry(position + i);
    const float b = Entry(position + i + 1);
    return a + f * (b - a);
  }
  void Write(int32_t position, float v) { *At(position) = ClipToShort(v * 4096.0f); }

  int32_t writeIndex_ = 0;
  // Frames the write index may still step down by before some stage wraps, less one (-1: not
  // known).
  int32_t clear_ = -1;
  int16_t* memory_ = nullptr;
  CosineOscillator lfo1_;
  CosineOscillator lfo2_;
  Modulation modulation_;
  float amount_ = 0.0f;
  float inputGain_ = 0.2f;
  float reverbTime_ = 0.35f;
  float diffusion_ = 0.7f;
  float lowpass_ = 0.6f;
  float lowpassState1_ = 0.0f;
  float lowpassState2_ = 0.0f;
};

// Halves (ratio -2) or doubles (ratio 2) the rate of stereo frames with the 45-tap low-pass.
template <int ratio>
class SampleRateConverter {
 public:
  void Init() {
    for (int i = 0; i < 45; ++i) {
      coefficients_[i] = src_filter_1x_2_45[i];
    }
    for (FloatFrame& f : history_) {
      f = {0.0f, 0.0f};
    }
    historyPointer_ = 44;
  }

  void Process(const FloatFrame* in, FloatFrame* out, size_t n) {
    if (ratio < 0) {
      for (size_t i = 0; i + 1 < n; i += 2) {
        Store(in[i]);
        Store(in[i + 1]);
        FloatFrame y{0.0f, 0.0f};
        const FloatFrame* h = history_ + historyPointer_ + 1;
        for (int k = 0; k < 45; ++k) {
          y.l += coefficients_[k] * h[k].l;
          y.r += coefficients_[k] * h[k].r;
        }
        *out++ = y;
      }
    } else {
      for (size_t i = 0; i < n; ++i) {
        Store(in[i]);
        const FloatFrame* h = history_ + historyPointer_ + 1;
        FloatFrame a{0.0f, 0.0f};
        FloatFrame b{0.0f, 0.0f};
        for (int k = 0; k < 23; ++k) {
          a.l += coefficients_[2 * k] * h[k].l;
          a.r += coefficients_[2 * k] * h[k].r;
        }
        for (int k = 0; k < 22; ++k) {
          b.l += coefficients_[2 * k + 1] * h[k].l;
          b.r += coefficients_[2 * k + 1] * h[k].r;
        }
        *out++ = {2.0f * a.l, 2.0f * a.r};
        *out++ = {2.0f * b.l, 2.0f * b.r};
      }
    }
  }

 private:
  void Store(const FloatFrame& x) {
    history_[historyPointer_] = x;
    history_[historyPointer_ + 45] = x;
    historyPointer_ = historyPointer_ == 0 ? 44 : historyPointer_ - 1;
  }

  float coefficients_[45] = {};
  FloatFrame history_[90] = {};
  int32_t historyPointer_ = 44;
};

}  // namespace grainfield
