// Looping delay playback: a smoothed delay read behind the write head while recording, a
// crossfaded loop of the held memory while frozen (length from size or from the time between
// triggers), and the two-tap pitch shifter that follows it.
#pragma once

#include "engines/dspkit/Dsp.h"
#include "engines/grainfield/AudioBuffer.h"

namespace grainfield {

// Play expects the buffers to hold the current block already: its read positions start from a head
// that lies n frames past the block's first frame. Phases, delays and durations are all counted in
// buffer samples.
class LoopingSamplePlayer {
 public:
  void Init(int numChannels) {
    *this = LoopingSamplePlayer{};
    numChannels_ = numChannels;
  }

  bool synchronized() const { return synchronized_; }

  template <int resolution>
  void Play(const AudioBuffer<resolution>* buffers, const Parameters& p, float* out, size_t n) {
    const int32_t B = buffers[0].size();
    const int32_t H = buffers[0].head();
    const float maxDelay = static_cast<float>(static_cast<int32_t>(static_cast<float>(B) - 64.0f));
    samplesSinceTrigger_ += static_cast<int32_t>(n);
    // When no trigger comes for longer than the memory can delay, the tapped time is dropped, and
    // position, size and pitch take control again.
    if (static_cast<float>(samplesSinceTrigger_) > maxDelay) {
      samplesSinceTrigger_ = 0;
      tappedDuration_ = 0;
      synchronized_ = false;
    }
    // Taps of 128 samples or fewer do not synchronise. The phase reached is kept so that the old
    // loop can fade out from there, and the zero phase forces a restart at the next frozen frame.
    if (p.trigger) {
      tappedDuration_ = samplesSinceTrigger_;
      samplesSinceTrigger_ = 0;
      synchronized_ = tappedDuration_ > 128;
      interruptedPhase_ = loopPhase_;
      loopPhase_ = 0.0f;
    }
    if (!p.freeze) {
      for (size_t t = 0; t < n; ++t) {
        const float target = synchronized_ ? static_cast<float>(tappedDuration_) : p.position * maxDelay;
        // A one-pole glide closes 0.005 % of the gap per frame, so about 63 % after 20,000 frames;
        // a jump in the target becomes a slow sweep rather than a click.
        currentDelay_ += (target - currentDelay_) * 0.00005f;
        const float r = static_cast<float>(B + H - static_cast<int32_t>(n) + static_cast<int32_t>(t) - 3) -
                        currentDelay_;
        Read(buffers, r, B, 1.0f, out + 2 * t, false);
      }
      loopPhase_ = 0.0f;
      return;
    }
    float start = p.position * maxDelay * 15.0f * 0.0625f + 64.0f;
    float duration, rate;
    if (synchronized_) {
      duration = static_cast<float>(tappedDuration_);
      rate = 1.0f;
    } else {
      duration = (p.size * p.size * p.size * 0.99f + 0.01f) * maxDelay;
      rate = dspkit::PitchRatio(p.pitch);
    }
    // Keeps the far end of the loop within maxDelay. At size 1 the duration is maxDelay itself, so
    // start becomes 0 whatever the position.
    if (start + duration >= maxDelay) {
      start = maxDelay - duration;
    }
    // The fade is measured in phase, not frames: at rate 0.5 it is 32 units and still lasts 64
    // frames, while at rate 2 its 64 units pass in 32 frames.
    const float fade = 64.0f * (rate < 1.0f ? rate : 1.0f);
    for (size_t t = 0; t < n; ++t) {
      // Start and duration are latched only at a loop boundary or restart, so parameter changes
      // cannot make a running loop jump.
      if (loopPhase_ == 0.0f || loopPhase_ >= loopDuration_) {
        float e = loopPhase_ == 0.0f ? interruptedPhase_ : loopPhase_;
        if (e > loopDuration_) {
          e = loopDuration_;
          interruptedPhase_ = e;
        }
        // Distance behind the head where the old loop stood, worked out before loopPoint_ and
        // loopDuration_ are overwritten. After a normal wrap e equals the duration, so the tail
        // simply runs on past the loop's end.
        tailPosition_ = loopDuration_ - e + loopPoint_;
        crossfadeLength_ = fade;
        loopPoint_ = start;
        loopDuration_ = duration;
        loopPhase_ = 0.0f;
      }
      loopPhase_ += rate;
      const float g = crossfadeLength_ == 0.0f ? 1.0f : dspkit::Clamp(loopPhase_ / crossfadeLength_, 0.0f, 1.0f);
      const float base = static_cast<float>(B + H - 4);
      Read(buffers, base - (loopDuration_ - loopPhase_ + loopPoint_), B, g, out + 2 * t, false);
      if (g < 1.0f) {
        Read(buffers, base - (tailPosition_ - loopPhase_), B, 1.0f - g, out + 2 * t, true);
      }
    }
  }

 private:
  template <int resolution>
  void Read(const AudioBuffer<resolution>* buffers, float r, int32_t B, float gain, float* frame,
            bool add) const {
    // The negated test also turns NaN into 0.
    if (!(r > 0.0f)) {
      r = 0.0f;
    }
    if (r > 4194304.0f) {
      r = 4194304.0f;
    }
    // Fixed point with 12 fraction bits: r = 100.25 gives 410,624, hence index 100 and fraction
    // 0.25.
    const int32_t fixed = static_cast<int32_t>(r * 4096.0f);
    int32_t index = fixed >> 12;
    while (index >= B) {
      index -= B;
    }
    const float fraction = static_cast<float>(fixed & 0xFFF) / 4096.0f;
    const float l = buffers[0].ReadHermite(index, fraction);
    const float rr = numChannels_ == 2 ? buffers[1].ReadHermite(index, fraction) : l;
    if (add) {
      frame[0] += gain * l;
      frame[1] += gain * rr;
    } else {
      frame[0] = gain * l;
      frame[1] = gain * rr;
    }
  }

  float loopPhase_ = 0.0f;
  float currentDelay_ = 0.0f;
  float loopPoint_ = 0.0f;
  float loopDuration_ = 0.0f;
  float tailPosition_ = 0.0f;
  float crossfadeLength_ = 1.0f;
  float interruptedPhase_ = 0.0f;
  bool synchronized_ = false;
  int32_t numChannels_ = 2;
  int32_t tappedDuration_ = 0;
  int32_t samplesSinceTrigger_ = 0;
};

// Two taps half a window apart sweep through a short delay line, and each is silent at the moment
// its delay jumps. The memory must hold 4,096 samples.
class PitchShifter {
 public:
  void Init(int16_t* memory) {
    memory_ = memory;
    Clear();
    phase_ = 0.0f;
    size_ = 2047.0f;
    ratio_ = 1.0f;
  }

  void Clear() {
    for (int i = 0; i < 4096; ++i) {
      memory_[i] = 0;
    }
    writeIndex_ = 0;
  }

  void set_ratio(float ratio) { ratio_ = ratio; }
  // The size must be above 0 and at most 2047, since each channel keeps only 2,048 samples of
  // history.
  void set_size(float size) { size_ = size; }
  float size() const { return size_; }

  void Process(FloatFrame* frame) {
    writeIndex_ = writeIndex_ == 0 ? 4095 : writeIndex_ - 1;
    // At ratio 2 the delay shrinks by one sample per frame, so the taps read at double speed; at
    // ratio 1 it stands still.
    phase_ += (1.0f - ratio_) / size_;
    if (phase_ >= 1.0f) {
      phase_ -= 1.0f;
    }
    if (phase_ <= 0.0f) {
      phase_ += 1.0f;
    }
    // Triangular weight of the first tap, 0 at both ends of the window and 1 in the middle; the
    // second tap gets the remainder.
    const float t = 2.0f * (phase_ < 0.5f ? phase_ : 1.0f - phase_);
    const float d1 = size_ * phase_;
    float d2 = d1 + size_ * 0.5f;
    if (d2 >= size_) {
      d2 -= size_;
    }
    // Left and right share one ring, half a ring apart, and trade halves as the index runs down. A
    // sample is overwritten by the other channel 2,048 frames later.
    memory_[writeIndex_] = ClipToShort(frame->l * 32768.0f);
    memory_[writeIndex_ ^ 2048] = ClipToShort(frame->r * 32768.0f);
    frame->l = t * Read(d1, 0) + (1.0f - t) * Read(d2, 0);
    frame->r = t * Read(d1, 2048) + (1.0f - t) * Read(d2, 2048);
  }

 private:
  float Read(float d, int32_t x) const {
    if (!(d >= 0.0f)) {
      d = 0.0f;
    }
    const int32_t i = static_cast<int32_t>(d);
    const float f = d - static_cast<float>(i);
    const float a = memory_[((writeIndex_ + i) & 4095) ^ x];
    const float b = memory_[((writeIndex_ + i + 1) & 4095) ^ x];
    return (a + f * (b - a)) / 32768.0f;
  }

  int32_t writeIndex_ = 0;
  int16_t* memory_ = nullptr;
  float phase_ = 0.0f;
  float ratio_ = 1.0f;
  float size_ = 2047.0f;
};

}  // namespace grainfield
