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

  void Process(FloatFrame* frames, size_t n) {
    static constexpr int32_t kLines[2][4][2] = {
        {{0, 126}, {127, 180}, {308, 269}, {578, 444}},
        {{1023, 151}, {1175, 205}, {1381, 245}, {1627, 405}},
    };
    constexpr float k = 0.625f;
    for (size_t f = 0; f < n; ++f) {
      writeIndex_ = writeIndex_ == 0 ? 2047 : writeIndex_ - 1;
      float* channel[2] = {&frames[f].l, &frames[f].r};
      for (int c = 0; c < 2; ++c) {
        const float x = *channel[c];
        float a = x;
        for (int line = 0; line < 4; ++line) {
          const int32_t base = kLines[c][line][0];
          const int32_t length = kLines[c][line][1];
          const float r = memory_[(writeIndex_ + base + length - 1) & 2047];
          a += k * r;
          memory_[(writeIndex_ + base) & 2047] = a;
          a = r - k * a;
        }
        *channel[c] = x + amount_ * (a - x);
      }
    }
  }

 private:
  int32_t writeIndex_ = 0;
  float* memory_ = nullptr;
  float amount_ = 0.0f;
};

class Reverb {
 public:
  void Init(int16_t* memory) {
    memory_ = memory;
    for (int i = 0; i < kSize; ++i) {
      memory_[i] = 0;
    }
    writeIndex_ = 0;
    lfo1_.Init(1.999992f, 0.499998f, 0.5f);
    lfo2_.Init(1.999997f, 0.49999925f, 0.5f);
    lowpassState1_ = 0.0f;
    lowpassState2_ = 0.0f;
  }

  void set_amount(float v) { amount_ = v; }
  void set_input_gain(float v) { inputGain_ = v; }
  void set_time(float v) { reverbTime_ = v; }
  void set_diffusion(float v) { diffusion_ = v; }
  void set_lowpass(float v) { lowpass_ = v; }

  void Process(FloatFrame* frames, size_t n) {
    const float k = diffusion_;
    for (size_t f = 0; f < n; ++f) {
      writeIndex_ = writeIndex_ == 0 ? kSize - 1 : writeIndex_ - 1;
      if ((writeIndex_ & 31) == 0) {
        lfo1_.Step();
        lfo2_.Step();
      }
      // Modulated read inside the first input line.
      const float d = (lfo1_.value() + 0.5f) * 60.0f + 10.0f;
      Write(0, 100, ReadAt(0, d));

      float a = (frames[f].l + frames[f].r) * inputGain_;
      AllPass(a, 0, 113, k);
      AllPass(a, 114, 162, k);
      AllPass(a, 277, 241, k);
      AllPass(a, 519, 399, k);
      const float input = a;

      const float d2 = (lfo2_.value() + 0.5f) * 100.0f + 4680.0f;
      a = input + reverbTime_ * ReadAt(11602, d2);
      lowpassState1_ += lowpass_ * (a - lowpassState1_);
      a = lowpassState1_;
      AllPass(a, 919, 1653, -k);
      AllPass(a, 2573, 2038, k);
      Write(4612, 0, a);
      frames[f].l += amount_ * (2.0f * a - frames[f].l);

      a = input + reverbTime_ * Tail(4612, 3411);
      lowpassState2_ += lowpass_ * (a - lowpassState2_);
      a = lowpassState2_;
      AllPass(a, 8024, 1913, k);
      AllPass(a, 9938, 1663, -k);
      Write(11602, 0, a);
      frames[f].r += amount_ * (2.0f * a - frames[f].r);
    }
  }

 private:
  static constexpr int32_t kSize = 16384;

  float Entry(int32_t i) const { return static_cast<float>(memory_[i & (kSize - 1)]) / 4096.0f; }
  float Tail(int32_t base, int32_t length) const { return Entry(writeIndex_ + base + length - 1); }
  float ReadAt(int32_t base, float d) const {
    const int32_t i = static_cast<int32_t>(d);
    const float f = d - static_cast<float>(i);
    const float a = Entry(writeIndex_ + base + i);
    const float b = Entry(writeIndex_ + base + i + 1);
    return a + f * (b - a);
  }
  void Write(int32_t base, int32_t offset, float v) {
    memory_[(writeIndex_ + base + offset) & (kSize - 1)] = ClipToShort(v * 4096.0f);
  }
  // A negative coefficient is the reverse step.
  void AllPass(float& a, int32_t base, int32_t length, float k) {
    const float r = Tail(base, length);
    a += k * r;
    Write(base, 0, a);
    a = r - k * a;
  }

  int32_t writeIndex_ = 0;
  int16_t* memory_ = nullptr;
  CosineOscillator lfo1_;
  CosineOscillator lfo2_;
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
