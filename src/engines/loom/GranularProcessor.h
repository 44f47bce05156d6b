// Granular processor of one recording medium: per frame, mixes the input with the filtered
// feedback of its own output, limits and saturates the mix, records it into the medium's stereo
// or mono line and plays the recording back as grains (granular mode) or through the eight-tap
// delay (delay mode). Template over the sample storage, the stereo frame count and a rate
// divisor; the half-rate medium wraps the engine in factor-two decimators and interpolators.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engines/dspkit/Dsp.h"
#include "engines/dspkit/SampleRateConverter.h"
#include "engines/loom/DelayController.h"
#include "engines/loom/DelayLine.h"
#include "engines/loom/FeedbackFilter.h"
#include "engines/loom/Frame.h"
#include "engines/loom/GranularPlayer.h"
#include "engines/loom/Limiter.h"
#include "engines/loom/MultitapDelay.h"
#include "engines/loom/RandomizedParameter.h"
#include "engines/loom/TriggerGenerator.h"

namespace loom {

inline constexpr size_t kMaxBlockSize = 64;

// Feedback law, saturation and filter constants of each storage format.
template <Resolution resolution>
struct FeedbackConstants;

template <>
struct FeedbackConstants<RESOLUTION_16_BIT> {
  static constexpr bool kSquareLaw = true;
  static constexpr float kDrive = 1.0f;  // not used: no saturation
  static constexpr float kDelayScale = 1.5f;
  static constexpr float kGranularScale = 3.0f;
  static constexpr float kLowPass = 0.999f;
};

template <>
struct FeedbackConstants<RESOLUTION_12_BIT> {
  static constexpr bool kSquareLaw = false;
  static constexpr float kDrive = 1.3f;
  static constexpr float kDelayScale = 1.1538461f;
  static constexpr float kGranularScale = 2.3076923f;
  static constexpr float kLowPass = 0.9f;
};

template <>
struct FeedbackConstants<RESOLUTION_8_BIT_MULAW> {
  static constexpr bool kSquareLaw = false;
  static constexpr float kDrive = 1.75f;
  static constexpr float kDelayScale = 0.85714287f;
  static constexpr float kGranularScale = 1.7142857f;
  static constexpr float kLowPass = 0.75f;
};

// Trigger record of a pair of frames at half rate: the first trigger of the pair, its sub-sample
// position in half-rate samples.
inline TriggerGenerator::Output HalfRateTrigger(const TriggerGenerator::Output& a,
                                                const TriggerGenerator::Output& b) {
  TriggerGenerator::Output o;
  o.regularity = a.regularity;
  if (a.trigger) {
    o.trigger = 1;
    o.subSample = a.subSample / 2.0f;
  } else if (b.trigger) {
    o.trigger = 1;
    o.subSample = (b.subSample + 1.0f) / 2.0f;
  } else {
    o.trigger = 0;
    o.subSample = 0.0f;
  }
  o.gate = static_cast<uint8_t>(a.gate || b.gate ? 1 : 0);
  o.phase = 0.0f;
  return o;
}

// Delay record of a pair of frames at half rate: the first frame's taps at half the delay.
inline DelayController::Output HalfRateDelays(DelayController::Output record) {
  for (DelayController::Tap& tap : record.tap) {
    tap.delay /= 2;
  }
  record.gate = false;
  return record;
}

template <Resolution resolution, size_t num_frames, size_t rate_divisor>
class GranularProcessor {
  static_assert(rate_divisor == 1 || rate_divisor == 2);
  using Constants = FeedbackConstants<resolution>;

 public:
  using StereoLine = DelayLine<resolution, num_frames, 2>;
  using MonoLine = DelayLine<resolution, 2 * num_frames, 1>;
  using Decimator = dspkit::SampleRateConverter<dspkit::SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 2, 48>;
  using Interpolator = dspkit::SampleRateConverter<dspkit::SAMPLE_RATE_CONVERSION_DIRECTION_UP, 2, 48>;

  // Sets everything up on the three lent buffers (their recording is erased).
  void Init(float sample_rate, uint8_t* const buffers[kSegmentCount]) {
    sample_rate_ = sample_rate;
    mono_line_.Init(buffers);
    stereo_line_.Init(buffers);
    player_.Init(sample_rate);
    multitap_.Init();
    feedback_filter_.Init(40.0f / sample_rate, 2.0f);
    pitch_walk_.Init(0.2f / sample_rate);
    feedback_level_ = 0.0f;
    pitch_ratio_ = 0.0f;
    tone_ = 0.0f;
    feedback_signal_ = {0.0f, 0.0f};
    limiter_.Init(1.0f / sample_rate, 0.95f);
    for (size_t c = 0; c < 2; ++c) {
      decimator_[c].Init();
      interpolator_[c].Init();
    }
    ClearRecording();
  }

  // Erases the recording: both lines silent with their positions reset, grains idle, tap
  // windows at 0. Feedback, filters, limiter and pitch walk keep their state.
  void ClearRecording() {
    // The two lines share their bytes: one fill clears both.
    stereo_line_.Clear();
    mono_line_.Reset();
    player_.ResetGrains();
    multitap_.ResetTaps();
  }

  // One block of n <= 64 frames at the instance's rate; exactly one of triggers and delays is
  // given. in and out are separate arrays; every output frame is overwritten.
  void ProcessInternal(const TriggerGenerator::Output* triggers,
                       const DelayController::Output* delays, const bool* freeze,
                       const Parameters& parameters, float feedback, bool mono,
                       const Frame<float>* in, Frame<float>* out, size_t n) {
    const float pitch = ClampPitch(parameters.pitch.Value(&pitch_walk_, n, 24.0f, false));
    float tone = (parameters.size.amount + 1.0f) * 0.5f;
    if (parameters.size.cvPatched) {
      tone += parameters.size.cv;
    }
    tone = tone > 0.0f ? (tone < 1.0f ? tone : 1.0f) : 0.0f;
    if (n == 0) {
      return;
    }
    if (mono) {
      RenderBlock(mono_line_, triggers, delays, freeze, parameters, feedback, pitch, tone, in, out, n);
    } else {
      RenderBlock(stereo_line_, triggers, delays, freeze, parameters, feedback, pitch, tone, in, out, n);
    }
  }

  // Half-rate medium: n (even, <= 64) frames at the processor's rate through the engine at half
  // that rate.
  void Process(const TriggerGenerator::Output* triggers, const DelayController::Output* delays,
               const bool* freeze, const Parameters& parameters, float feedback, bool mono,
               const Frame<float>* in, Frame<float>* out, size_t n) {
    static_assert(rate_divisor == 2, "only the half-rate medium has the wrapper");
    while (n > kMaxBlockSize) {
      Process(triggers, delays, freeze, parameters, feedback, mono, in, out, kMaxBlockSize);
      triggers = triggers != nullptr ? triggers + kMaxBlockSize : nullptr;
      delays = delays != nullptr ? delays + kMaxBlockSize : nullptr;
      freeze += kMaxBlockSize;
      in += kMaxBlockSize;
      out += kMaxBlockSize;
      n -= kMaxBlockSize;
    }
    const size_t h = n / 2;
    bool half_freeze[kMaxBlockSize / 2];
    TriggerGenerator::Output half_triggers[kMaxBlockSize / 2];
    DelayController::Output half_delays[kMaxBlockSize / 2];
    float channel_in[2][kMaxBlockSize];
    float half_in[2][kMaxBlockSize / 2];
    float half_out[2][kMaxBlockSize / 2];
    float channel_out[2][kMaxBlockSize];
    Frame<float> engine_in[kMaxBlockSize / 2];
    Frame<float> engine_out[kMaxBlockSize / 2];

    for (size_t k = 0; k < h; ++k) {
      half_freeze[k] = freeze[2 * k] || freeze[2 * k + 1];
      if (triggers != nullptr) {
        half_triggers[k] = HalfRateTrigger(triggers[2 * k], triggers[2 * k + 1]);
      }
      if (delays != nullptr) {
        half_delays[k] = HalfRateDelays(delays[2 * k]);
      }
    }
    const size_t even = 2 * h;
    for (size_t i = 0; i < even; ++i) {
      channel_in[0][i] = in[i].l;
      channel_in[1][i] = in[i].r;
    }
    for (size_t c = 0; c < 2; ++c) {
      decimator_[c].Process(channel_in[c], half_in[c], even);
    }
    for (size_t k = 0; k < h; ++k) {
      engine_in[k] = {half_in[0][k], half_in[1][k]};
    }
    ProcessInternal(triggers != nullptr ? half_triggers : nullptr,
                    delays != nullptr ? half_delays : nullptr, half_freeze, parameters, feedback,
                    mono, engine_in, engine_out, h);
    for (size_t k = 0; k < h; ++k) {
      half_out[0][k] = engine_out[k].l;
      half_out[1][k] = engine_out[k].r;
    }
    for (size_t c = 0; c < 2; ++c) {
      interpolator_[c].Process(half_out[c], channel_out[c], h);
    }
    for (size_t i = 0; i < even; ++i) {
      out[i] = {channel_out[0][i], channel_out[1][i]};
    }
    // An odd count (never given by the processor) leaves a last frame of silence.
    for (size_t i = even; i < n; ++i) {
      out[i] = {0.0f, 0.0f};
    }
  }

  const StereoLine& stereo_line() const { return stereo_line_; }
  const MonoLine& mono_line() const { return mono_line_; }
  const DelayGranularPlayer& player() const { return player_; }
  const MultitapDelay& multitap() const { return multitap_; }
  float feedback_level() const { return feedback_level_; }
  float pitch_ratio() const { return pitch_ratio_; }
  float tone() const { return tone_; }
  const Limiter& limiter() const { return limiter_; }

 private:
  template <class Line>
  void RenderBlock(Line& line, const TriggerGenerator::Output* triggers,
                   const DelayController::Output* delays, const bool* freeze,
                   const Parameters& parameters, float feedback, float pitch, float tone,
                   const Frame<float>* in, Frame<float>* out, size_t n) {
    const float nf = static_cast<float>(n);
    const float feedback_step = (feedback - feedback_level_) / nf;
    const float ratio_step = (dspkit::PitchRatio(pitch) - pitch_ratio_) / nf;
    const float tone_step = (tone - tone_) / nf;
    const float scale = delays != nullptr ? Constants::kDelayScale : Constants::kGranularScale;

    // The feedback signal and its filters, the feedback level, the limiter and the delay mode's
    // ramps are local to the block, left and right side by side.
    FeedbackHighPass::Run high_pass(feedback_filter_);
    dspkit::Lanes feedback_signal = FrameLanes(feedback_signal_);
    const dspkit::Lanes low_pass(Constants::kLowPass);
    float feedback_level = feedback_level_;
    float pitch_ratio = pitch_ratio_;
    float tone_level = tone_;
    Limiter limiter = limiter_;
    for (size_t i = 0; i < n; ++i) {
      feedback_level += feedback_step;
      const float f = feedback_level;
      const float law = Constants::kSquareLaw ? f * f : f;
      const dspkit::Lanes dry = FrameLanes(in[i]);
      const dspkit::Lanes x = dry + feedback_signal * law * scale;
      // Sign-cleared magnitudes: -0 gives +0, which the limiter's arithmetic treats alike.
      const Frame<float> magnitude = LanesFrame(xsimd::abs(x));
      const float k = limiter.Process(magnitude.l > magnitude.r ? magnitude.l : magnitude.r);
      dspkit::Lanes w = k * x;
      if constexpr (resolution != RESOLUTION_16_BIT) {
        const dspkit::Lanes saturated = dspkit::SoftSaturateBounded(w * Constants::kDrive);
        w = dry + f * (saturated - dry);
      }
      out[i] = {0.0f, 0.0f};
      line.WriteLanes(w, freeze != nullptr && freeze[i]);
      if (triggers != nullptr) {
        player_.Render(line, triggers[i], parameters, &out[i]);
      }
      if (delays != nullptr) {
        pitch_ratio += ratio_step;
        tone_level += tone_step;
        multitap_.Render(line, delays[i], pitch_ratio, tone_level, &out[i]);
      }
      const dspkit::Lanes hp = high_pass.Process(FrameLanes(out[i]));
      feedback_signal = feedback_signal + low_pass * (hp - feedback_signal);
    }
    high_pass.Save(feedback_filter_);
    feedback_signal_ = LanesFrame(feedback_signal);
    feedback_level_ = feedback_level;
    pitch_ratio_ = pitch_ratio;
    tone_ = tone_level;
    limiter_ = limiter;
  }

  DelayGranularPlayer player_;
  MonoLine mono_line_;
  StereoLine stereo_line_;
  MultitapDelay multitap_;
  FeedbackHighPass feedback_filter_;
  RandomWalkModulation pitch_walk_;
  float sample_rate_;
  float feedback_level_;
  float pitch_ratio_;
  float tone_;
  Frame<float> feedback_signal_;
  Limiter limiter_;
  // Used by the half-rate medium only.
  Decimator decimator_[2];
  Interpolator interpolator_[2];
};

}  // namespace loom
