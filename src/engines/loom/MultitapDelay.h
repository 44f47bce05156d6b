// Multi-tap delay of the delay mode: eight taps read the recording at the delays and gains the
// delay controller sets per frame; a two-head pitch shifter per tap (2,048-sample window)
// transposes them by the pitch ratio; the sum passes a tone filter that is a low-pass in the
// lower half of its control and a high-pass in the upper half.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/dspkit/Dsp.h"
#include "engines/loom/DelayController.h"
#include "engines/loom/Frame.h"

namespace loom {

template <int32_t window>
struct Tap {
  static constexpr int32_t kWindow = window * 1024;  // 1/1024 sample
  static constexpr int32_t kHalfWindow = kWindow / 2;

  int32_t phase;

  template <class Line>
  void Render(const Line& line, int32_t delay, float gain, float ratio, Frame<float>* sum) {
    if (delay == 0) {
      return;
    }
    phase += static_cast<int32_t>((ratio - 1.0f) * 1024.0f);
    // Held inside the window whatever the increment.
    phase %= kWindow;
    if (phase < 0) {
      phase += kWindow;
    }
    if (gain == 0.0f) {
      return;  // the window still moves
    }
    const int32_t centre = delay > kHalfWindow + 1 ? delay : kHalfWindow + 1;
    const int32_t end = centre + kHalfWindow;
    const Frame<float> a = line.ReadFixed(end - phase);
    const Frame<float> b = line.ReadFixed(end - ((phase + kHalfWindow) % kWindow));
    const float x = static_cast<float>(phase) / static_cast<float>(kWindow);
    const float w = x < 0.5f ? 2.0f * x : 2.0f - 2.0f * x;
    sum->l += gain * (b.l + (a.l - b.l) * w);
    sum->r += gain * (b.r + (a.r - b.r) * w);
  }
};

class MultitapDelay {
 public:
  void Init() {
    ResetTaps();
    for (dspkit::StateVariableFilter& f : tone_filter_) {
      f.g_ = f.r_ = f.h_ = 0.0f;
      f.Init();
    }
  }

  // Window phases to 0; the tone filter keeps its state.
  void ResetTaps() {
    for (Tap<2048>& tap : taps_) {
      tap.phase = 0;
    }
  }

  template <class Line>
  void Render(const Line& line, DelayController::Output taps, float ratio, float tone,
              Frame<float>* out) {
    float s = ((ratio > 1.0f ? ratio - 1.0f : 1.0f - ratio) - 0.01f) * 100.0f;
    s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
    Frame<float> sum = {0.0f, 0.0f};
    for (size_t i = 0; i < DelayController::kNumTaps; ++i) {
      const int32_t d = taps.tap[i].delay;
      const float g = taps.tap[i].gain;
      if (d == 0) {
        continue;
      }
      taps_[i].Render(line, d, s * g, ratio, &sum);
      if (s < 1.0f && g != 0.0f) {
        const Frame<float> plain = line.ReadFixed(d);
        sum.l += (1.0f - s) * g * plain.l;
        sum.r += (1.0f - s) * g * plain.r;
      }
    }

    const float a = tone > 0.5f ? 2.0f * tone - 1.0f : 1.0f - 2.0f * tone;
    const float n = tone < 0.5f ? 12.0f * (10.0f * tone - 7.0f)
                                : 12.0f * (10.0f * (tone - 0.5f) - 8.0f);
    const float f = 0.49f * dspkit::PitchRatio(n);
    const float g = dspkit::FastTanPi(f);
    const float r = 1.0f / (1.0f + 16.0f * a * f);
    const float h = 1.0f / (1.0f + r * g + g * g);
    for (dspkit::StateVariableFilter& filter : tone_filter_) {
      filter.g_ = g;
      filter.r_ = r;
      filter.h_ = h;
    }
    Frame<float> y;
    if (tone < 0.5f) {
      y.l = tone_filter_[0].Process<dspkit::FILTER_MODE_LOW_PASS>(sum.l);
      y.r = tone_filter_[1].Process<dspkit::FILTER_MODE_LOW_PASS>(sum.r);
    } else {
      y.l = tone_filter_[0].Process<dspkit::FILTER_MODE_HIGH_PASS>(sum.l);
      y.r = tone_filter_[1].Process<dspkit::FILTER_MODE_HIGH_PASS>(sum.r);
    }
    float m = a * (2.0f - a);
    m = m * (2.0f - m);
    out->l += sum.l + (y.l - sum.l) * m;
    out->r += sum.r + (y.r - sum.r) * m;
  }

  int32_t tap_phase(size_t i) const { return taps_[i].phase; }

 private:
  Tap<2048> taps_[DelayController::kNumTaps];
  dspkit::StateVariableFilter tone_filter_[2];
};

}  // namespace loom
