// Random voltage generator: X 1, X 2, X 3 (one group of settings) and Y (its own). The X
// channels step on a ramp of the gate generator or on the external X clock; Y steps on a
// division of that clock. With a shared X clock, X 2 and X 3 follow X 1's sequence, as hashed
// variations of its values or, in register mode, as delayed copies (a shift register).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engines/chance/OutputChannel.h"
#include "engines/chance/RampExtractor.h"
#include "engines/chance/RandomSequence.h"
#include "engines/chance/Ratio.h"
#include "engines/chance/TGenerator.h"
#include "engines/dspkit/Lanes.h"

namespace chance {

enum ControlMode : int32_t { CONTROL_MODE_IDENTICAL, CONTROL_MODE_BUMP, CONTROL_MODE_TILT };

enum ClockSource : int32_t {
  CLOCK_SOURCE_T1_T2_T3,
  CLOCK_SOURCE_T1,
  CLOCK_SOURCE_T2,
  CLOCK_SOURCE_T3,
  CLOCK_SOURCE_EXTERNAL,
};

struct GroupSettings {
  int32_t control_mode;
  int32_t voltage_range;  // 0: 0..2 V, 1: 0..5 V, 2: -5..5 V; others keep the previous range
  bool register_mode;
  float register_value;
  float spread;
  float bias;
  float steps;
  float loop_repeat;
  int32_t scale_index;
  int32_t length;  // 1..16; others keep the previous length
  Ratio ratio;     // Y's division of the clock
};

// Settings equal bit for bit (a bool as its byte, floats by their bits), so that reusing what
// was worked out from them changes nothing.
bool SameSettings(const GroupSettings& a, const GroupSettings& b);

// Follower hashes of X 1..X 3, then the voltage-range scales and offsets (as f32 bits).
extern const uint32_t hashes[9];

class XYGenerator {
 public:
  static constexpr int kNumChannels = 4;

  void Init(RandomStream* stream, float sample_rate);

  // output receives four floats per sample: X 1, X 2, X 3, Y. Configures the channels first
  // when x or y differs from the settings last configured.
  void Process(ClockSource clock_source, const GroupSettings& x, const GroupSettings& y,
               bool* reset, const uint8_t* external_clock, const Ramps& ramps, float* output,
               size_t size);
  // Works out the channels' settings from x and y, for the calls below.
  void Configure(const GroupSettings& x, const GroupSettings& y);
  // Process with the settings of the last Configure (call Configure once first).
  void Process(ClockSource clock_source, bool* reset, const uint8_t* external_clock,
               const Ramps& ramps, float* output, size_t size);
  // That Process of one sample, inline for an owner that runs the generator sample by sample.
  [[gnu::always_inline]] void ProcessOne(ClockSource clock_source, bool* reset,
                                         const uint8_t* external_clock, const Ramps& ramps,
                                         float* output);

  OutputChannel& channel(int k) { return channel_[k]; }
  const RandomSequence& sequence(int k) const { return sequence_[k]; }

 private:
  // The settings of channel k that follow from its group's settings alone.
  template <int k>
  void ConfigureChannel(const GroupSettings& g, OutputChannel& channel, RandomSequence& own);
  // Y's divider restarts aligned with its source at phase v.
  [[gnu::noinline]] void RestartY(float v);
  // The sequence channel k draws from in this call, after its per-call bookkeeping. With a
  // shared clock X 2 and X 3 follow X 1's sequence.
  [[gnu::always_inline]] RandomSequence* BeginChannel(int k, bool shared_clock, bool reset_now);
  // The leader set up to replay its values from replay_start for follower k.
  RandomSequence* Follow(int k, int32_t replay_start);
  // Channel k's own sequence set up for a draw.
  [[gnu::always_inline]] RandomSequence* BeginOwn(int k);
  [[gnu::noinline, gnu::cold]] void StopFollowing(int k);
  // What Process does before its channels: the clock ramps of X 1..X 3 and Y into ramp (the
  // external clock extracted first), and Y's ramp over the call's samples. Returns whether the
  // channels restart (the reset as the clock extractor left it).
  [[gnu::always_inline]] bool Clocks(ClockSource clock_source, bool* reset,
                                     const uint8_t* external_clock, const Ramps& ramps,
                                     const float** ramp, size_t size);
  // The four channels over one sample.
  [[gnu::always_inline]] void OneSample(bool shared_clock, bool reset_now, const float* const* ramp,
                                        float* output);
  // Channel k at clock phase `phase` in OneSample.
  template <int k>
  [[gnu::always_inline]] float OneChannel(bool shared_clock, int32_t replay_start, float phase);
  // The four channels over a block of more than one sample.
  [[gnu::noinline]] void ProcessBlock(bool shared_clock, bool reset_now, const float* const* ramp,
                                      float* output, size_t size);

  RandomSequence sequence_[kNumChannels];
  OutputChannel channel_[kNumChannels];
  RampExtractor ramp_extractor_;
  float previous_source_phase_;
  float y_phase_;
  float y_max_phase_;
  float y_ratio_;
  int32_t y_divider_counter_;
  bool y_reset_;
  uint32_t external_clock_countdown_;
  bool following_[kNumChannels];
  GroupSettings settings_[2];  // X and Y as last configured
  bool configured_;
};

inline bool XYGenerator::Clocks(ClockSource clock_source, bool* reset,
                                const uint8_t* external_clock, const Ramps& ramps,
                                const float** ramp, size_t size) {
  const float* y_source;
  if (clock_source == CLOCK_SOURCE_EXTERNAL) {
    if (external_clock_countdown_ != 0) {
      external_clock_countdown_ -= 1;
      if (external_clock_countdown_ == 0) ramp_extractor_.Reset();
    }
    if (size == 1) {
      ramps.slave[0][0] = ramp_extractor_.ProcessOne({1, 1}, false, reset, external_clock[0]);
    } else {
      ramp_extractor_.Process({1, 1}, false, reset, external_clock, ramps.slave[0], size);
    }
    if (external_clock_countdown_ > 0) {
      for (size_t i = 0; i < size; ++i) ramps.slave[0][i] = 0.0f;
    }
    ramp[0] = ramp[1] = ramp[2] = ramps.slave[0];
    y_source = ramps.slave[0];
  } else {
    external_clock_countdown_ = 16;
    switch (clock_source) {
      case CLOCK_SOURCE_T1:
        ramp[0] = ramp[1] = ramp[2] = ramps.slave[0];
        break;
      case CLOCK_SOURCE_T2:
        ramp[0] = ramp[1] = ramp[2] = ramps.master;
        break;
      case CLOCK_SOURCE_T3:
        ramp[0] = ramp[1] = ramp[2] = ramps.slave[1];
        break;
      default:
        ramp[0] = ramps.slave[0];
        ramp[1] = ramps.master;
        ramp[2] = ramps.slave[1];
        break;
    }
    y_source = clock_source == CLOCK_SOURCE_T1_T2_T3 ? ramps.master : ramp[0];
  }
  ramp[3] = ramps.external;

  const bool reset_now = *reset;  // as the clock extractor left it
  if (reset_now) y_reset_ = true;

  for (size_t i = 0; i < size; ++i) {
    const float v = y_source[i];
    float d = v - previous_source_phase_;
    if (d < 0.0f) {
      bool restart = false;
      if (y_reset_) {
        y_reset_ = false;
        restart = true;
      } else {
        y_divider_counter_ -= 1;
        if (y_divider_counter_ > 0) {
          d += 1.0f;
        } else {
          restart = true;
        }
      }
      if (restart) {
        RestartY(v);
        d = 0.0f;
      }
    }
    y_phase_ = std::min(y_phase_ + d, y_max_phase_);
    const float phase = y_phase_ * y_ratio_;
    ramps.external[i] = PhaseFraction(phase);
    previous_source_phase_ = v;
  }
  return reset_now;
}

inline RandomSequence* XYGenerator::BeginOwn(int k) {
  RandomSequence& own = sequence_[k];
  own.replay_start = own.history_head;
  own.replay_ptr = -1;
  return &own;
}

template <int k>
inline float XYGenerator::OneChannel(bool shared_clock, int32_t replay_start, float phase) {
  OutputChannel& channel = channel_[k];
  const bool follows = shared_clock && (k == 1 || k == 2);
  if (follows) {
    following_[k] = settings_[0].register_mode;
  } else if (following_[k]) [[unlikely]] {
    StopFollowing(k);
  }
  if (channel.Draws(phase)) [[unlikely]] {
    return channel.ProcessOne(follows ? Follow(k, replay_start) : BeginOwn(k), phase);
  }
  return channel.HoldOne(phase);
}

// BeginChannel's work, with a channel's sequence set up only when it draws: every draw reads only
// replay fields set up for it, and the leader's replay starts at its history head as it was before
// X 1 drew in this sample.
inline void XYGenerator::OneSample(bool shared_clock, bool reset_now, const float* const* ramp,
                                   float* output) {
  if (reset_now) [[unlikely]] {
    for (RandomSequence& s : sequence_) s.step = s.length - 1;
  }
  const int32_t replay_start = sequence_[0].history_head;
  static_assert(kNumChannels == 4 && kNumChannels == dspkit::Lanes::size);
  const float x1 = OneChannel<0>(shared_clock, replay_start, ramp[0][0]);
  const float x2 = OneChannel<1>(shared_clock, replay_start, ramp[1][0]);
  const float x3 = OneChannel<2>(shared_clock, replay_start, ramp[2][0]);
  const float y = OneChannel<3>(shared_clock, replay_start, ramp[3][0]);
  // One sample leaves as one four-lane store, so that a caller reading the four values as lanes
  // is not held up by four separate stores.
  dspkit::StoreLanes(output, dspkit::Lanes{x1, x2, x3, y});
}

inline void XYGenerator::ProcessOne(ClockSource clock_source, bool* reset,
                                    const uint8_t* external_clock, const Ramps& ramps,
                                    float* output) {
  const float* ramp[kNumChannels];
  const bool reset_now = Clocks(clock_source, reset, external_clock, ramps, ramp, 1);
  OneSample(clock_source != CLOCK_SOURCE_T1_T2_T3, reset_now, ramp, output);
}

}  // namespace chance
