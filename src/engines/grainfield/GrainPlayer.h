// Granular playback: a scheduler that starts windowed, pitched and panned grains at random or
// periodic times over the recorded memory, and the overlap-add of up to 57 grains per block.
// Output is interleaved stereo at full scale 1.0.
#pragma once

#include <cmath>

#include "engines/dspkit/Dsp.h"
#include "engines/dspkit/Random.h"
#include "engines/grainfield/AudioBuffer.h"

namespace grainfield {

// Starts grains at single-frame precision and sums them into one block. For each block, Play picks
// start frames from a periodic phase or a random draw, has ScheduleGrain fill a free slot, then
// lets each active grain add its samples to the cleared output and finally scales the sum by a
// smoothed gain. A grain carries its own read and envelope positions from block to block and frees
// its slot by clearing its active flag. The smoothed grain size feeds back into the start rate, so
// density holds when sizes change. Init must come before Play.
struct Grain {
  int32_t firstSample_ = 0;
  int32_t length_ = 0;
  // Distance read from firstSample_ in 16.16 fixed point: the upper bits count samples, the lower
  // 16 are the fraction used for interpolation.
  int32_t phase_ = 0;
  int32_t phaseIncrement_ = 0;
  int32_t preDelay_ = 0;
  float windowSmoothness_ = 0.0f;
  float windowSlope_ = 0.0f;
  // Runs from 0 to 2 over the grain: up to 1 the window rises, after that it falls.
  float envelopePhase_ = 2.0f;
  float envelopeIncrement_ = 0.0f;
  float gainLeft_ = 0.0f;
  float gainRight_ = 0.0f;
  bool active_ = false;
  GrainQuality quality_ = GRAIN_QUALITY_HIGH;

  template <int resolution>
  void OverlapAdd(const AudioBuffer<resolution>* buffers, int numChannels, float* out,
                  float* envelope, size_t n) {
    if (!active_) {
      return;
    }
    // A grain started at frame t of the block leaves the first t output frames alone. As t is
    // below the block's length, the delay is used up in that same block.
    if (preDelay_ > 0 && n > 0) {
      const size_t k = static_cast<size_t>(preDelay_) < n ? static_cast<size_t>(preDelay_) : n;
      out += 2 * k;
      n -= k;
      preDelay_ -= static_cast<int32_t>(k);
    }
    size_t filled = 0;
    while (filled < n) {
      const float e = envelopePhase_ < 1.0f ? envelopePhase_ : 2.0f - envelopePhase_;
      envelopePhase_ += envelopeIncrement_;
      if (envelopePhase_ >= 2.0f) {
        // The marker -1 tells the render loop to stop here. With a length of 4 the increment is
        // 0.5, so a plain triangle yields 0, 0.5 and 1, and the fourth step ends the grain.
        envelope[filled++] = -1.0f;
        break;
      }
      float value;
      // A slope of 0 (shape exactly 0.5) takes the smooth branch, which is then the triangle.
      if (windowSlope_ > 0.0f) {
        value = windowSlope_ * e;
        value = value < 1.0f ? value : 1.0f;
      } else if (quality_ == GRAIN_QUALITY_HIGH) {
        float h;
        if (e <= 0.0f) {
          h = 0.0f;
        } else if (e >= 1.0f) {
          h = 1.0f;
        } else {
          h = dspkit::InterpolateLinear(lut_window.data(), e, 4096.0f);
        }
        value = e + (h - e) * windowSmoothness_;
      } else {
        value = e;
      }
      envelope[filled++] = value;
    }
    const int32_t size = buffers[0].size();
    for (size_t t = 0; t < filled; ++t) {
      const float e = envelope[t];
      if (e == -1.0f) {
        active_ = false;
        return;
      }
      int32_t i = firstSample_ + (phase_ >> 16);
      // One subtraction brings a read past the end back to the start; firstSample_ itself is below
      // size.
      if (i >= size) {
        i -= size;
      }
      const float frac = static_cast<float>(phase_ & 0xFFFF) / 65536.0f;
      if (numChannels == 1) {
        const float v = e * (quality_ == GRAIN_QUALITY_HIGH ? buffers[0].ReadHermite(i, frac)
                                                             : buffers[0].ReadLinear(i, frac));
        out[2 * t] += gainLeft_ * v;
        out[2 * t + 1] += gainRight_ * v;
      } else {
        float vl, vr;
        if (quality_ == GRAIN_QUALITY_HIGH) {
          vl = buffers[0].ReadHermite(i, frac);
          vr = buffers[1].ReadHermite(i, frac);
        } else {
          vl = buffers[0].ReadLinear(i, frac);
          vr = buffers[1].ReadLinear(i, frac);
        }
        vl *= e;
        vr *= e;
        // Panning moves the far channel across instead of losing it. With gains 1 and 0.5, the
        // left output gets vl + 0.5 vr and the right gets 0.5 vr.
        out[2 * t] += gainLeft_ * vl + (1.0f - gainRight_) * vr;
        out[2 * t + 1] += gainRight_ * vr + (1.0f - gainLeft_) * vl;
      }
      phase_ += phaseIncrement_;
    }
  }
};

class GranularSamplePlayer {
 public:
  static constexpr int kMaxGrains = 64;

  // maxNumGrains must not exceed kMaxGrains, the length of the grain and free-slot arrays.
  void Init(int numChannels, int maxNumGrains) {
    maxNumGrains_ = maxNumGrains;
    qualityThreshold_ = 3 * maxNumGrains / 4;
    numChannels_ = numChannels;
    for (Grain& g : grains_) {
      g = Grain{};
      g.active_ = false;
      g.envelopePhase_ = 2.0f;
    }
    activeGrainsLevel_ = 0.0f;
    gainNormalization_ = 1.0f;
    grainSizeHint_ = 1024.0f;
    schedulePhase_ = 0.0f;
  }

  template <int resolution>
  void Play(const AudioBuffer<resolution>* buffers, const Parameters& p, float* out, size_t n) {
    const float overlap = p.grainOverlap;
    const float target = overlap * overlap * overlap * static_cast<float>(maxNumGrains_);
    float probability = -1.0f;
    if (!p.grainSeedFixed) {
      // Chance of a start per frame, chosen so that starts times grain length average the target.
      // Overlap 0.5 with 32 grains gives a target of 4; at a size hint of 1024 that is 1 in 256.
      probability = target / grainSizeHint_;
      // A phase this far below zero keeps the periodic condition from firing early in a block
      // while random starts are in use.
      schedulePhase_ = -1000.0f;
    }
    int numFree = 0;
    for (int i = 0; i < maxNumGrains_; ++i) {
      if (!grains_[i].active_) {
        freeList_[numFree++] = i;
      }
    }
    bool triggerPending = p.trigger;
    const int32_t head = buffers[0].head();
    const int32_t size = buffers[0].size();
    // The schedule's phase and the phase that starts a grain are local to the block; a grain's
    // start moves the size hint and so that phase.
    float phase = schedulePhase_;
    // Frames between periodic starts: 1024 / 4 = 256. An overlap of 0 makes the target 0 and this
    // infinite, which leaves the trigger as the one way to start a grain.
    float due = grainSizeHint_ / target;
    for (size_t t = 0; t < n; ++t) {
      phase += 1.0f;
      const float r = dspkit::Random::NextFloat();
      bool start = phase >= due;
      if (r < probability && activeGrainsLevel_ < target) {
        start = true;
      }
      // A trigger that finds no free slot stays pending for later frames of this block; a slot
      // freed while rendering is not seen until the next block.
      if (numFree > 0 && (start || triggerPending)) {
        const int index = freeList_[--numFree];
        // Costlier Hermite reads go to grains started while more than three quarters of the slots
        // are free: with 32 slots, the first 8.
        const GrainQuality quality =
            numFree + 1 > qualityThreshold_ ? GRAIN_QUALITY_HIGH : GRAIN_QUALITY_MEDIUM;
        ScheduleGrain(&grains_[index], p, static_cast<int32_t>(t), size,
                      head - static_cast<int32_t>(n) + static_cast<int32_t>(t), quality);
        due = grainSizeHint_ / target;
        phase = 0.0f;
        triggerPending = false;
      }
    }
    schedulePhase_ = phase;
    for (size_t i = 0; i < 2 * n; ++i) {
      out[i] = 0.0f;
    }
    // Each grain is counted free once it has rendered its part of the block.
    int free = 0;
    for (int i = 0; i < maxNumGrains_; ++i) {
      grains_[i].OverlapAdd(buffers, numChannels_, out, envelopeScratch_, n);
      free += grains_[i].active_ ? 0 : 1;
    }
    const float d = static_cast<float>(maxNumGrains_ - free) - activeGrainsLevel_;
    // The level follows a rise quickly and a fall slowly, so the gain drops promptly when grains
    // pile up and recovers gently.
    activeGrainsLevel_ += d * (d > 0.0f ? 0.9f : 0.2f);
    // Loudness is held by the inverse root of the count: a level of 5 gives about 0.5. At 2 the
    // formula gives 1, so the two cases join without a jump.
    const float g = activeGrainsLevel_ <= 2.0f ? 1.0f
                                                 : dspkit::FastInverseSqrt(activeGrainsLevel_ - 1.0f);
    const float w = dspkit::Clamp(2.0f * p.grainWindowShape + 1.0f, 1.0f, 2.0f);
    // Dense overlap with smoother windows is raised by up to a factor of two, as such windows let
    // less of each grain through.
    const float gainTarget = g * (overlap * (w - 1.0f) + 1.0f);
    float normalization = gainNormalization_;
    for (size_t t = 0; t < n; ++t) {
      normalization += (gainTarget - normalization) * 0.01f;
      out[2 * t] *= normalization;
      out[2 * t + 1] *= normalization;
    }
    gainNormalization_ = normalization;
  }

  int active_grains() const {
    int a = 0;
    for (int i = 0; i < maxNumGrains_; ++i) {
      a += grains_[i].active_ ? 1 : 0;
    }
    return a;
  }

  const Grain& grain(int i) const { return grains_[i]; }
  int max_grains() const { return maxNumGrains_; }

  void ScheduleGrain(Grain* g, const Parameters& p, int32_t preDelay, int32_t bufferSize,
                     int32_t bufferHead, GrainQuality q) {
    float size;
    if (p.size <= 0.0f) {
      size = 1024.0f;
    } else if (p.size >= 1.0f) {
      size = 16384.0f;
    } else {
      size = dspkit::InterpolateLinear(lut_grain_size.data(), p.size, 256.0f);
    }
    const float ratio = dspkit::PitchRatio(p.pitch);
    const float inverse = dspkit::PitchRatio(-p.pitch);
    const float pan = 0.5f + (dspkit::Random::NextFloat() - 0.5f) * p.spread;
    if (numChannels_ == 1) {
      const float x = dspkit::Clamp(pan, 0.0f, 1.0f);
      g->gainLeft_ = dspkit::InterpolateLinear(lut_sin.data(), x, 256.0f);
      g->gainRight_ = dspkit::InterpolateLinear(lut_sin.data() + 256, x, 256.0f);
    } else if (pan < 0.5f) {
      g->gainLeft_ = 1.0f;
      g->gainRight_ = 2.0f * pan;
    } else {
      g->gainLeft_ = 2.0f * (1.0f - pan);
      g->gainRight_ = 1.0f;
    }
    // A grain pitched up covers ratio * size samples, so its size is cut until that span is at
    // most a quarter of the buffer. At ratio 2, a buffer of 60,000 limits it to 7,500.
    const float limit = static_cast<float>(bufferSize) * 0.25f * inverse;
    if (ratio > 1.0f && limit < size) {
      size = limit;
    }
    g->phaseIncrement_ = static_cast<int32_t>(ratio * 65536.0f);
    g->preDelay_ = preDelay;
    // Position 0 starts ratio * size behind the head, so a fast grain does not overtake the
    // recording. Position 1 stops size samples short of the full buffer, because the head advances
    // by that much while the grain plays.
    const float offset = ratio * size +
                         (static_cast<float>(bufferSize) - ratio * size - size) * p.position;
    int32_t first = (bufferHead + bufferSize - static_cast<int32_t>(offset)) % bufferSize;
    // The block's start may lie before sample 0, which leaves a negative remainder to fold back.
    if (first < 0) {
      first += bufferSize;
    }
    g->firstSample_ = first;
    g->length_ = static_cast<int32_t>(size) & ~1;
    // A minimum of 2 keeps the envelope increment finite and no greater than 1.
    if (g->length_ < 2) {
      g->length_ = 2;
    }
    g->phase_ = 0;
    g->envelopePhase_ = 0.0f;
    g->envelopeIncrement_ = 2.0f / static_cast<float>(g->length_);
    const float s = p.grainWindowShape;
    if (s >= 0.5f) {
      g->windowSmoothness_ = 2.0f * (s - 0.5f);
      g->windowSlope_ = 0.0f;
    } else {
      g->windowSmoothness_ = 0.0f;
      // Smaller shapes give steeper edges: 0 gives a slope of 50, nearly a rectangle, and 0.49
      // gives 1, the triangle. The added 0.01 avoids a division by zero.
      g->windowSlope_ = 0.5f / (s + 0.01f);
    }
    g->active_ = true;
    g->quality_ = q;
    grainSizeHint_ += (size - grainSizeHint_) * 0.1f;
  }

 private:
  int32_t maxNumGrains_ = 32;
  int32_t qualityThreshold_ = 24;
  int32_t numChannels_ = 2;
  float activeGrainsLevel_ = 0.0f;
  float gainNormalization_ = 1.0f;
  float grainSizeHint_ = 1024.0f;
  float schedulePhase_ = 0.0f;
  Grain grains_[kMaxGrains];
  int32_t freeList_[kMaxGrains] = {};
  // Shared by the grains in turn, so a block passed to Play must not exceed kMaxBlockSize frames.
  float envelopeScratch_[kMaxBlockSize] = {};
};

}  // namespace grainfield
