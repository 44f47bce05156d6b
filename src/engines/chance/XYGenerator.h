// Random voltage generator: X 1, X 2, X 3 (one group of settings) and Y (its own). The X
// channels step on a ramp of the gate generator or on the external X clock; Y steps on a
// division of that clock. With a shared X clock, X 2 and X 3 follow X 1's sequence, as hashed
// variations of its values or, in register mode, as delayed copies (a shift register).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/chance/OutputChannel.h"
#include "engines/chance/RampExtractor.h"
#include "engines/chance/RandomSequence.h"
#include "engines/chance/Ratio.h"
#include "engines/chance/TGenerator.h"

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
  // The four channels over one sample.
  [[gnu::always_inline]] void ProcessOne(bool shared_clock, bool reset_now, const float* const* ramp,
                                         float* output);
  // Channel k at clock phase `phase` in ProcessOne.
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

}  // namespace chance
