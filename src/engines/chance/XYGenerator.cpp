/*
 * Works out what each output channel needs from two groups of settings, then runs the four
 * channels over a call's samples. Configuring stores both groups in settings_, which the clock
 * divider and the follower setup read again later, so it has to come before any processing. Each
 * call first derives the clock ramps, then takes X 1 before X 2 and X 3, because with a shared
 * clock these replay X 1's sequence from the point it had reached before the call. A block loop
 * handles general sizes and a separate path handles single samples.
 */
#include "engines/chance/XYGenerator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engines/dspkit/Lanes.h"

namespace chance {

namespace {

// The settings as two runs of bytes without padding: the fields up to register_mode, and the
// fields from register_value on.
constexpr size_t kHeadBytes = offsetof(GroupSettings, register_mode) + sizeof(bool);
constexpr size_t kTailStart = offsetof(GroupSettings, register_value);
// The tail runs to the end of the struct, so a field added after the ratio, or one that changes
// the tail's size, fails the asserts below instead of being left out of the comparison.
constexpr size_t kTailBytes = offsetof(GroupSettings, ratio) + sizeof(Ratio) - kTailStart;
static_assert(kTailStart + kTailBytes == sizeof(GroupSettings), "no padding after the ratio");
static_assert(kTailBytes == 9 * sizeof(int32_t), "nine four-byte fields from register_value on");

}  // namespace

// Compared as bytes, in wide words: every field byte is compared, no padding byte is.
bool SameSettings(const GroupSettings& a, const GroupSettings& b) {
  const auto* pa = reinterpret_cast<const unsigned char*>(&a);
  const auto* pb = reinterpret_cast<const unsigned char*>(&b);
  return std::memcmp(pa, pb, kHeadBytes) == 0 &&
         std::memcmp(pa + kTailStart, pb + kTailStart, kTailBytes) == 0;
}

const uint32_t hashes[9] = {
    0x00000000u, 0x8F1BBCDCu, 0xCA62C1D6u,
    std::bit_cast<uint32_t>(2.0f), std::bit_cast<uint32_t>(5.0f), std::bit_cast<uint32_t>(10.0f),
    std::bit_cast<uint32_t>(0.0f), std::bit_cast<uint32_t>(0.0f), std::bit_cast<uint32_t>(-5.0f),
};

// Leaves Y's divider at a count of 1, so the first fall of its source restarts it with the
// configured ratio. The external clock countdown of 16 holds that clock's ramp at 0 for 15 calls,
// and the 16th resets the extractor and lets the ramp through. Clearing configured_ makes the next
// Process that takes settings configure the channels whatever they hold.
void XYGenerator::Init(RandomStream* stream, float sample_rate) {
  for (RandomSequence& s : sequence_) s.Init(stream);
  for (OutputChannel& c : channel_) c.Init();
  ramp_extractor_.Init(8000.0f / sample_rate);
  previous_source_phase_ = 0.0f;
  y_phase_ = 0.0f;
  y_max_phase_ = 1.0f;
  y_ratio_ = 0.99999f;
  y_divider_counter_ = 1;
  y_reset_ = false;
  external_clock_countdown_ = 16;
  for (bool& f : following_) f = false;
  configured_ = false;
}

namespace {

void ConfigureRange(const GroupSettings& g, OutputChannel& channel) {
  if (g.voltage_range >= 0 && g.voltage_range <= 2) {
    // Scales start at entry 3 and offsets at entry 6: range 2 reads 10 and -5, which maps 0..1 to
    // -5..5 V.
    channel.scale = std::bit_cast<float>(hashes[3 + g.voltage_range]);
    channel.offset = std::bit_cast<float>(hashes[6 + g.voltage_range]);
  }
}

void ConfigureSequence(const GroupSettings& g, RandomSequence& own) {
  if (g.length >= 1 && g.length <= 16) {
    own.length = g.length;
    // Keeps the step inside a shortened loop: step 10 under a new length of 4 becomes 2.
    if (own.step >= g.length) own.step %= g.length;
  }
  own.loop_repeat = g.loop_repeat;
}

// The settings of a channel that its group's controls set, as another channel worked them out.
void CopyControls(const OutputChannel& from, OutputChannel& to) {
  // Scale and offset are left out because an out-of-range voltage_range must keep each channel's
  // own previous range, not take X 1's.
  to.spread = from.spread;
  to.bias = from.bias;
  to.steps = from.steps;
  to.scale_index = from.scale_index;
  to.register_mode = from.register_mode;
  to.register_value = from.register_value;
  to.register_transposition = from.register_transposition;
}

}  // namespace

template <int k>
void XYGenerator::ConfigureChannel(const GroupSettings& g, OutputChannel& channel, RandomSequence& own) {
  constexpr bool is_y = k == 3;
  ConfigureRange(g, channel);
  // The factor f swings a control around its centre 0.5. Bump gives -1, 1, -1 for X 1..X 3 and -1
  // for Y; tilt gives -1, 0, 1 and 1 for Y; identical leaves 1. A spread of 0.8 thus becomes 0.2
  // at -1 and 0.5 at 0.
  float f = 1.0f;
  if (g.control_mode == CONTROL_MODE_BUMP) {
    f = k == 1 ? 1.0f : -1.0f;
  } else if (g.control_mode == CONTROL_MODE_TILT) {
    f = is_y ? 1.0f : static_cast<float>(k - 1);
  }
  channel.spread = 0.5f + (g.spread - 0.5f) * f;
  channel.bias = 0.5f + (g.bias - 0.5f) * f;
  // In register mode the steps control reaches each channel unchanged, without the factor.
  channel.steps = 0.5f + (g.steps - 0.5f) * (g.register_mode ? 1.0f : f);
  channel.scale_index = g.scale_index;
  channel.register_mode = g.register_mode;
  channel.register_value = g.register_value;
  // Zero when the bias is centred or the spread is 0; with f at 1 and both controls at 1 it is 4 *
  // 1 * 0.5 = 2.
  channel.register_transposition = f * 4.0f * g.spread * (g.bias - 0.5f);
  ConfigureSequence(g, own);
}

void XYGenerator::Configure(const GroupSettings& x, const GroupSettings& y) {
  settings_[0] = x;
  settings_[1] = y;
  configured_ = true;
  ConfigureChannel<0>(x, channel_[0], sequence_[0]);
  if (x.control_mode == CONTROL_MODE_IDENTICAL) {
    // The same factor for X 1..X 3: X 2 and X 3 take what X 1 worked out.
    for (int k = 1; k < 3; ++k) {
      ConfigureRange(x, channel_[k]);
      CopyControls(channel_[0], channel_[k]);
      ConfigureSequence(x, sequence_[k]);
    }
  } else {
    ConfigureChannel<1>(x, channel_[1], sequence_[1]);
    ConfigureChannel<2>(x, channel_[2], sequence_[2]);
  }
  ConfigureChannel<3>(y, channel_[3], sequence_[3]);
}

// The channels' settings are worked out again only when a group's settings changed.
void XYGenerator::Process(ClockSource clock_source, const GroupSettings& x,
                          const GroupSettings& y, bool* reset, const uint8_t* external_clock,
                          const Ramps& ramps, float* output, size_t size) {
  // configured_ is tested first because settings_ holds nothing to compare with before the first
  // Configure.
  if (!configured_ || !SameSettings(x, settings_[0]) || !SameSettings(y, settings_[1])) {
    Configure(x, y);
  }
  Process(clock_source, reset, external_clock, ramps, output, size);
}

// A new ratio takes effect only here, at a restart. With p = 1 and q = 4 the phase climbs to 4
// over four source cycles and is scaled by 0.249975, ending at 0.9999. The factor 0.9999 keeps the
// scaled phase just under p, so the ramp does not wrap while it is held at its maximum.
void XYGenerator::RestartY(float v) {
  const Ratio ratio = settings_[1].ratio;
  const int32_t q = std::max<int32_t>(ratio.q, 1);
  y_phase_ = v;
  y_divider_counter_ = q;
  y_ratio_ = 0.9999f * static_cast<float>(ratio.p) / static_cast<float>(q);
  y_max_phase_ = static_cast<float>(q);
}

// Rewinds the leader for each follower, so X 2 and X 3 both read from the same start. In register
// mode the identical setting shifts X 2 by 1 and X 3 by 2, bump shifts only X 3, by 1, and tilt
// shifts neither. Otherwise the follower's hash varies the values. Only register mode marks the
// channel as following.
RandomSequence* XYGenerator::Follow(int k, int32_t replay_start) {
  const GroupSettings& x = settings_[0];
  RandomSequence& leader = sequence_[0];
  leader.replay_ptr = replay_start;
  if (x.register_mode) {
    leader.replay_hash = 0;
    if (x.control_mode == CONTROL_MODE_IDENTICAL) {
      leader.replay_shift = k;
    } else if (x.control_mode == CONTROL_MODE_BUMP) {
      leader.replay_shift = k == 2 ? 1 : 0;
    } else {
      leader.replay_shift = 0;
    }
  } else {
    leader.replay_hash = hashes[k];
    leader.replay_shift = 0;
  }
  following_[k] = x.register_mode;
  return &leader;
}

// Hands X 1's sequence to a channel that was copying it in register mode, for use once the clock
// is no longer shared.
void XYGenerator::StopFollowing(int k) {
  sequence_[k].CopyFrom(sequence_[0]);
  following_[k] = false;
}

inline RandomSequence* XYGenerator::BeginChannel(int k, bool shared_clock, bool reset_now) {
  RandomSequence& own = *BeginOwn(k);
  if (reset_now) own.step = own.length - 1;
  // Relies on channel 0 having gone first in this call: its BeginOwn stored the history head in
  // replay_start before X 1 drew anything.
  if (shared_clock && (k == 1 || k == 2)) return Follow(k, sequence_[0].replay_start);
  if (following_[k]) [[unlikely]] StopFollowing(k);
  return &own;
}

void XYGenerator::ProcessBlock(bool shared_clock, bool reset_now, const float* const* ramp,
                               float* output, size_t size) {
  // The order of k matters, since the followers need X 1's draws of this block to be done. Each
  // channel writes every fourth float, starting at its own index.
  for (int k = 0; k < kNumChannels; ++k) {
    RandomSequence* sequence = BeginChannel(k, shared_clock, reset_now);
    channel_[k].Process(sequence, ramp[k], output + k, size, kNumChannels);
  }
}

void XYGenerator::Process(ClockSource clock_source, bool* reset, const uint8_t* external_clock,
                          const Ramps& ramps, float* output, size_t size) {
  const float* ramp[kNumChannels];  // the clock ramps of X 1, X 2, X 3 and Y
  // Must run before the channels: it fills the ramps they read and settles the reset, which the
  // clock extractor may change.
  const bool reset_now = Clocks(clock_source, reset, external_clock, ramps, ramp, size);
  const bool shared_clock = clock_source != CLOCK_SOURCE_T1_T2_T3;
  if (size != 1) {
    ProcessBlock(shared_clock, reset_now, ramp, output, size);
    return;
  }
  OneSample(shared_clock, reset_now, ramp, output);
}

}  // namespace chance
