// Grain player of the granular mode: on each trigger draws a grain's time, size, shape, pitch
// and pan from the main controls and their randomisation, starts the grain at the head of its
// order and shortens the grains about to be reused (round-robin under dense triggers, nearest
// their end otherwise); renders every grain started since it last fell idle, every frame.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engines/dspkit/Dsp.h"
#include "engines/dspkit/Random.h"
#include "engines/loom/DelayGrain.h"
#include "engines/loom/Frame.h"
#include "engines/loom/RandomizedParameter.h"
#include "engines/loom/TriggerGenerator.h"

namespace loom {

// Evaluated pitch, in semitones, is held here before the pitch-ratio lookup: knob and CV together
// can leave the table's range.
inline constexpr float kMaxPitch = 120.0f;

inline float ClampPitch(float semitones) {
  if (!(semitones > -kMaxPitch)) {
    return semitones == semitones ? -kMaxPitch : 0.0f;
  }
  return semitones < kMaxPitch ? semitones : kMaxPitch;
}

template <class G, size_t num_grains>
class GranularPlayer {
  static_assert(num_grains <= 32, "one bit per grain");

 public:
  void Init(float sample_rate) {
    long_fade_ = static_cast<int32_t>(0.1f * sample_rate);
    short_fade_ = static_cast<int32_t>(0.005f * sample_rate);
    burst_interval_ = static_cast<int32_t>(0.025f * sample_rate);
    max_size_ = 4.0f * sample_rate;
    sample_rate_ = sample_rate;
    since_start_ = 1;
    ResetGrains();
  }

  // Idle grains, each listed once in the order.
  void ResetGrains() {
    for (size_t i = 0; i < num_grains; ++i) {
      grains_[i].Reset(sample_rate_);
      order_[i] = static_cast<uint8_t>(i);
    }
    started_ = 0;
    dense_frames_ = 0;
    dense_ = false;
  }

  template <class Line>
  void Render(const Line& line, const TriggerGenerator::Output& trigger,
              const Parameters& parameters, Frame<float>* out) {
    if (trigger.trigger == 1) {
      StartGrain(line, trigger, parameters);
    }
    // An idle grain renders nothing. With few grains started only those run, in index order as
    // every grain would; with many, every grain runs and the started set is refreshed now and
    // then, so that it shrinks again once the grains fall idle.
    if (!dense_) {
      for (uint32_t pending = started_; pending != 0; pending &= pending - 1) {
        const int i = std::countr_zero(pending);
        if (!grains_[i].Render(line, out)) {
          started_ &= ~(1u << i);  // fewer started grains: still few
        }
      }
    } else {
      for (G& grain : grains_) {
        grain.Render(line, out);
      }
      if (++dense_frames_ % kRefreshFrames == 0) {
        SetStarted(PlayingGrains());
      }
    }
    ++since_start_;
  }

  // After a start: picks the next grain to start and shortens the grains about to be reused.
  void SortGrainList(bool exclusive) {
    const int32_t c = since_start_ > 1 ? since_start_ : 1;
    const int32_t s = short_fade_;
    const int32_t g = long_fade_;
    if (exclusive) {
      std::rotate(order_, order_ + 1, order_ + num_grains);
      Ordered(0).Shorten(s < c ? s : c);
      for (size_t i = 1; i < num_grains - 1; ++i) {
        Ordered(i).Shorten(s);
      }
    } else if (c < burst_interval_) {
      std::rotate(order_, order_ + 1, order_ + num_grains);
      Ordered(0).Shorten(c <= s ? c + 1 : s);
      Ordered(1).Shorten(s);
      Ordered(2).Shorten(c <= s ? s : c + 1);
      Ordered(3).Shorten(g);
    } else {
      // Heap selection of the four grains nearest their end, in ascending order.
      std::partial_sort(order_, order_ + 4, order_ + num_grains, [this](uint8_t a, uint8_t b) {
        return Grain::Compare(&grains_[a], &grains_[b]);
      });
      Ordered(0).Shorten(s);
      Ordered(1).Shorten(s);
      Ordered(2).Shorten(c < g ? c : g);
      Ordered(3).Shorten(c > g ? c : g);
    }
    since_start_ = 0;
  }

  const G& grain(size_t i) const { return grains_[i]; }
  const G& next_grain() const { return grains_[order_[0]]; }
  size_t active_grains() const { return static_cast<size_t>(std::popcount(PlayingGrains())); }

 private:
  static constexpr uint32_t kRefreshFrames = 32;

  // The started set, and whether more than half the grains are in it (counted only here, where
  // the set is replaced or grows).
  void SetStarted(uint32_t started) {
    started_ = started;
    dense_ = std::popcount(started) > static_cast<int>(num_grains / 2);
  }

  // Bit i set while grain i plays.
  uint32_t PlayingGrains() const {
    uint32_t playing = 0;
    for (size_t i = 0; i < num_grains; ++i) {
      playing |= grains_[i].playing() ? 1u << i : 0u;
    }
    return playing;
  }

  template <class Line>
  void StartGrain(const Line& line, const TriggerGenerator::Output& trigger,
                  const Parameters& parameters) {
    const float size = parameters.size.Value(nullptr, 1, 1.0f, true);
    const size_t active = active_grains();

    float depth = 0.0f;
    const RandomizedParameter* records[4] = {&parameters.time, &parameters.size, &parameters.shape,
                                             &parameters.pitch};
    for (const RandomizedParameter* r : records) {
      if (r->cvPatched) {
        depth += r->amount < 0.0f ? -r->amount : 0.0f;
      } else {
        depth += r->amount < 0.0f ? -r->amount : r->amount;
      }
    }
    const float u1 = dspkit::Random::NextFloat();
    const float u2 = dspkit::Random::NextFloat();
    float spread = 1.0f - trigger.regularity + depth;
    spread = spread < 1.0f ? spread : 1.0f;
    spread = spread * static_cast<float>(active + 1) * 0.5f * u2;
    spread = spread < 1.0f ? spread : 1.0f;
    const float pan = spread * (u1 - 0.5f) + 0.5f;

    const float time = parameters.time.Value(nullptr, 1, 1.0f, true);
    const float pitch = ClampPitch(parameters.pitch.Value(nullptr, 1, 24.0f, false));
    const float shape = parameters.shape.Value(nullptr, 1, 1.0f, true);

    const float position = time * static_cast<float>(Line::kLength - 514) + 257.0f;
    float rate = dspkit::PitchRatio(pitch);
    if (size < 0.3333333f) {
      rate = -rate;
    }
    const float k = size < 0.3333333f ? 3.0f * size * (2.0f - 3.0f * size)
                                      : 1.0f - 1.5f * (size - 0.3333333f);
    float octaves = 1.025f * k;
    octaves = octaves < 1.0f ? octaves : 1.0f;
    const float grain_size = max_size_ * dspkit::PitchRatio(-108.0f * octaves);
    const float gain = 1.0f / std::sqrt(static_cast<float>(active + 1));

    Ordered(0).Start(line, position, rate, grain_size, shape, gain, pan, trigger.subSample);
    SetStarted(started_ | 1u << order_[0]);
    SortGrainList(parameters.exclusiveGrains);
  }

  G& Ordered(size_t i) { return grains_[order_[i]]; }

  G grains_[num_grains];
  uint8_t order_[num_grains];  // grain indices; order_[0] is the grain the next trigger starts
  uint32_t started_;           // bit i: grain i was started and may still be playing
  uint32_t dense_frames_;      // frames rendered with many grains started
  bool dense_;                 // more than half the grains in started_
  int32_t long_fade_;
  int32_t short_fade_;
  int32_t burst_interval_;
  float max_size_;
  float sample_rate_;
  int32_t since_start_;
};

using DelayGranularPlayer = GranularPlayer<DelayGrain, 32>;

}  // namespace loom
