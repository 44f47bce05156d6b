/*
 * Checks the voltage outputs of the X/Y generator, three X channels and one Y at index 3, over
 * long seeded runs. Most tests set the fields of a Garden, run it sample by sample and examine the
 * returned frames, where a fall of the master ramp from one frame to the next marks a clock tick.
 * Others run two or three generators or channels from the same seed in lockstep and demand exactly
 * equal output. The last test compares the generator with a plain per-call model of its four
 * channels. Equal seeds only help while both sides draw random values in the same order, so every
 * compared pair must be advanced together.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <set>

#include "GardenHarness.h"

namespace {

using chance_test::Frame;
using chance_test::Garden;

// Values of one output at the steps of its clock (the sample after each change).
std::vector<float> Steps(const std::vector<Frame>& frames, int channel) {
  // The first frame serves only as a baseline. Two ticks in a row that give the same voltage leave
  // no step here, so the result can be shorter than the number of ticks.
  std::vector<float> values;
  for (size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].xy[channel] != frames[i - 1].xy[channel]) values.push_back(frames[i].xy[channel]);
  }
  return values;
}

// Twelve equal degrees in an interval of 1 V, all with the same weight: degree 3 lies at 3/12 =
// 0.25 V.
chance::Scale Chromatic() {
  chance::Scale s{};
  s.base_interval = 1.0f;
  s.num_degrees = 12;
  for (int k = 0; k < 12; ++k) s.degree[k] = {static_cast<float>(k) / 12.0f, 255};
  return s;
}

TEST(ChanceVoltages, ZeroSpreadGivesTheBiasVoltage) {
  Garden g(3);
  g.x.spread = 0.0f;
  g.x.bias = 0.7f;
  for (const Frame& f : g.Run(3000)) {
    for (int k = 0; k < 3; ++k) {
      // With the span from -5 V to 5 V, a bias of 0.7 gives 0.7 * 10 - 5 = 2 V. Samples at exactly
      // 0 are passed over, so only nonzero output is held to that value.
      if (f.xy[k] != 0.0f) {
        EXPECT_NEAR(f.xy[k], 2.0f, 1e-5f);
      }
    }
  }
}

TEST(ChanceVoltages, FullSpreadIsACoinBetweenTheRangeEnds) {
  Garden g(4);
  g.x.spread = 1.0f;
  g.x.bias = 0.3f;
  g.source = chance::CLOCK_SOURCE_T2;
  int high = 0, total = 0;
  // Only the two end values are checked here, not how often each occurs.
  for (float v : Steps(g.Run(62 * 2000), 0)) {
    EXPECT_TRUE(std::fabs(v - 4.99999f) < 1e-4f || v == -5.0f) << v;
  }
  // The share of high values needs a count at every tick. Counting steps would not do: a coin with
  // two outcomes changes only by alternating, so steps would be about half high whatever the bias.
  // The same seed repeats the run above.
  Garden h(4);
  h.x.spread = 1.0f;
  h.x.bias = 0.3f;
  h.source = chance::CLOCK_SOURCE_T2;
  const auto frames = h.Run(62 * 2000);
  for (size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].master < frames[i - 1].master) {
      ++total;
      high += frames[i].xy[0] > 0.0f;
    }
  }
  // For about 2000 independent draws at 0.3 the standard error is sqrt(0.3 * 0.7 / 2000), about
  // 0.01, so the tolerance leaves some four standard errors.
  EXPECT_NEAR(static_cast<double>(high) / total, 0.3, 0.04);
}

TEST(ChanceVoltages, VoltageRangesScaleTheDistribution) {
  struct Case {
    int range;
    float low, high;
  };
  for (const Case c : {Case{0, 0.0f, 2.0f}, Case{1, 0.0f, 5.0f}, Case{2, -5.0f, 5.0f}}) {
    Garden g(6);
    g.x.voltage_range = c.range;
    g.x.spread = 0.9f;
    // The limits start far outside each range, so the first sample replaces both.
    float lo = 1e9f, hi = -1e9f;
    for (const Frame& f : g.Run(62 * 500)) {
      for (int k = 0; k < 3; ++k) {
        lo = std::min(lo, f.xy[k]);
        hi = std::max(hi, f.xy[k]);
      }
    }
    EXPECT_GE(lo, c.low) << c.range;
    EXPECT_LE(hi, c.high) << c.range;
    // Staying inside the range is not enough, as a constant output would do that too. The values
    // must also cover over 60 % of the span, for example more than 6 V for the range from -5 V to
    // 5 V.
    EXPECT_GT(hi - lo, 0.6f * (c.high - c.low)) << c.range;
  }
}

TEST(ChanceVoltages, HalfLoopRepeatRepeatsXAndItsFollowers) {
  Garden g(10);
  g.source = chance::CLOCK_SOURCE_T2;
  g.x.loop_repeat = 0.5f;
  g.x.length = 6;
  g.x.spread = 0.8f;
  const auto frames = g.Run(62 * 200);
  std::vector<std::array<float, 3>> at_ticks;
  for (size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].master < frames[i - 1].master) {
      at_ticks.push_back({frames[i].xy[0], frames[i].xy[1], frames[i].xy[2]});
    }
  }
  ASSERT_GT(at_ticks.size(), 150u);
  // With a loop of 6, each tick must equal the one six earlier. Starting at 12 makes tick 6 the
  // oldest one compared, which leaves the first pass through the loop out.
  for (size_t i = 12; i < at_ticks.size(); ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(at_ticks[i][k], at_ticks[i - 6][k]) << i << " X" << k + 1;
  }
  EXPECT_NE(at_ticks[20][0], at_ticks[20][1]) << "X 2 is a variation, not a copy";
  EXPECT_NE(at_ticks[20][1], at_ticks[20][2]);
}

TEST(ChanceVoltages, ZeroLoopRepeatNeverRepeatsAValue) {
  Garden g(12);
  g.source = chance::CLOCK_SOURCE_T2;
  g.x.spread = 0.8f;
  const auto values = Steps(g.Run(62 * 300), 0);
  const std::set<float> distinct(values.begin(), values.end());
  EXPECT_GT(values.size(), 250u);
  // At most two values may coincide with earlier ones; a loop that replayed now and then would
  // lose many more.
  EXPECT_GT(distinct.size(), values.size() - 3);
}

TEST(ChanceVoltages, FullLoopRepeatDrawsOnlyFromTheLoop) {
  Garden g(13);
  g.source = chance::CLOCK_SOURCE_T2;
  g.x.loop_repeat = 1.0f;
  g.x.spread = 0.8f;
  // These frames are dropped so that output from the start of the run does not count among the
  // distinct values.
  g.Run(62 * 20);
  std::set<float> seen;
  const auto frames = g.Run(62 * 400);
  for (size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].master < frames[i - 1].master) seen.insert(frames[i].xy[0]);
  }
  // The upper bound shows that nothing new is drawn during 400 periods; the lower one shows that
  // the draws move about the loop instead of staying on a few entries.
  EXPECT_LE(seen.size(), 8u);
  EXPECT_GE(seen.size(), 6u);
}

TEST(ChanceVoltages, RegisterModeShiftsXThroughTheFollowers) {
  Garden g(14);
  g.source = chance::CLOCK_SOURCE_T2;
  g.x.register_mode = true;
  std::vector<std::array<float, 3>> at_ticks;
  float register_value = 0.0f;
  Frame previous = g.Step();
  for (int i = 0; i < 62 * 40; ++i) {
    // The register changes at sample 30 of each 62 and the outputs are read at sample 50, so one
    // reading is taken for each register value. Steps of 0.137 modulo 1 (0.137, 0.274, ... 0.959,
    // 0.096) keep neighbouring values well apart, so a shift by the wrong number of ticks shows.
    if (i % 62 == 30) register_value = std::fmod(register_value + 0.137f, 1.0f);
    g.x.register_value = register_value;
    const Frame f = g.Step();
    if (i % 62 == 50) at_ticks.push_back({f.xy[0], f.xy[1], f.xy[2]});
    previous = f;
  }
  // X 2 must hold what X 1 had one tick ago and X 3 what it had two ticks ago. The first readings
  // are left out while the followers still hold earlier contents.
  for (size_t i = 5; i < at_ticks.size(); ++i) {
    EXPECT_NEAR(at_ticks[i][1], at_ticks[i - 1][0], 1e-5f) << i;
    EXPECT_NEAR(at_ticks[i][2], at_ticks[i - 2][0], 1e-5f) << i;
  }
}

TEST(ChanceVoltages, YStepsOnEverySecondSourceWrap) {
  Garden g(15);
  g.y.spread = 0.8f;
  const auto frames = g.Run(62 * 200);
  const int ticks = chance_test::CountTicks(frames);
  const int y_steps = static_cast<int>(Steps(frames, 3).size());
  // Steps are counted by changed values, which works because a spread of 0.8 makes two equal draws
  // in a row unlikely. The margin of 2 covers the ends of the run and the rounding of ticks / 2.
  EXPECT_NEAR(y_steps, ticks / 2, 2);
}

TEST(ChanceVoltages, StrictStepsQuantizeToTheScale) {
  Garden g(16);
  // The scale must be in the slot that scale_index selects, on each channel, before the run
  // begins.
  for (int k = 0; k < 4; ++k) g.voltages.channel(k).quantizer[2].Init(Chromatic());
  g.x.scale_index = 2;
  g.x.steps = 1.0f;
  g.x.spread = 0.8f;
  for (const Frame& f : g.Run(62 * 100)) {
    for (int k = 0; k < 3; ++k) {
      // Multiplying by 12 turns scale degrees into whole numbers: 1.25 V becomes 15, while 1.29 V
      // would give 15.48 and fail.
      EXPECT_NEAR(f.xy[k] * 12.0f, std::round(f.xy[k] * 12.0f), 1e-3f) << f.xy[k];
    }
  }
}

TEST(ChanceVoltages, LowStepsGlideBetweenValues) {
  // Both gardens share a seed and differ only in steps, so the largest change from one sample to
  // the next separates a jump from a glide.
  Garden held(17), glide(17);
  held.source = glide.source = chance::CLOCK_SOURCE_T2;
  held.x.spread = glide.x.spread = 0.8f;
  glide.x.steps = 0.0f;
  float held_jump = 0.0f, glide_jump = 0.0f;
  Frame a_prev = held.Step(), b_prev = glide.Step();
  for (int i = 0; i < 62 * 100; ++i) {
    const Frame a = held.Step(), b = glide.Step();
    held_jump = std::max(held_jump, std::fabs(a.xy[0] - a_prev.xy[0]));
    glide_jump = std::max(glide_jump, std::fabs(b.xy[0] - b_prev.xy[0]));
    a_prev = a;
    b_prev = b;
  }
  EXPECT_GT(held_jump, 2.0f);
  EXPECT_LT(glide_jump, 0.5f);
}

TEST(ChanceVoltages, ExtremeSettingsStayFiniteAndInRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {0.0f, 1.0f, 0.5f, nan};
  for (float v : values) {
    for (int model = 0; model < 7; ++model) {
      Garden g(18 + model);
      g.gates.model = model;
      // `v == v` is false only for NaN. NaN therefore reaches just the spread and bias of X and Y,
      // while the other settings get an ordinary value in its place.
      g.gates.bias = v == v ? v : 0.5f;
      g.gates.jitter = v == v ? v : 0.0f;
      g.x.spread = g.y.spread = v;
      g.x.bias = g.y.bias = v;
      g.x.steps = g.y.steps = v == v ? v : 0.5f;
      g.x.loop_repeat = v == v ? v : 0.0f;
      g.x.scale_index = model % 6;
      for (const Frame& f : g.Run(62 * 30)) {
        for (float x : f.xy) {
          ASSERT_TRUE(std::isfinite(x)) << model << " " << v;
          ASSERT_LE(std::fabs(x), 5.0f) << model << " " << v;
        }
        ASSERT_GE(f.master, 0.0f);
        ASSERT_LE(f.master, 1.0f);
      }
    }
  }
}

TEST(ChanceVoltages, ExternalXClockStepsAfterTheSwitchDelay) {
  Garden g(30);
  g.source = chance::CLOCK_SOURCE_EXTERNAL;
  g.x.spread = 0.8f;
  uint8_t previous = 0;
  int changes_early = 0, changes = 0, edges = 0;
  float last = 0.0f;
  for (int i = 0; i < 300 * 40; ++i) {
    // The edge flags come from the previous flags and the new level, so the result must be carried
    // from sample to sample. The clock is high for 100 of every 300 samples, and the first rising
    // edge falls on sample 0.
    previous = tidal::ExtractGateFlags(previous, (i % 300) < 100);
    const Frame f = g.Step(false, 0, false, previous);
    // The edge at sample 0 must not move the output within the first 15 samples.
    if (i < 15) changes_early += f.xy[0] != last;
    // Counting begins after ten clock periods. The remaining 9000 samples hold 30 rising edges, so
    // 28 to 32 changes pass.
    if (i >= 300 * 10) {
      changes += f.xy[0] != last;
      edges += (previous & tidal::GATE_RISING) != 0;
    }
    last = f.xy[0];
  }
  EXPECT_EQ(changes_early, 0);
  EXPECT_NEAR(changes, edges, 2);
}

// X and Y settings are worked out for the channels only when they change: a change of any one
// of them shows on the next sample exactly as in a generator made to work them out on every
// sample (its X ratio, which only Y reads, alternates between two values), and as in one whose
// owner calls Configure at the change.
TEST(ChanceVoltages, ASettingChangeShowsAtOnce) {
  using chance::GroupSettings;
  using Change = void (*)(GroupSettings& x, GroupSettings& y);
  const struct {
    const char* name;
    Change change;
    // Rows without a third entry leave this null. The register value row needs it to put X in
    // register mode beforehand, where a new register value can reach the output.
    Change start = nullptr;  // settings of both generators from the first sample on
  } cases[] = {
      {"x spread", [](GroupSettings& x, GroupSettings&) { x.spread = 0.95f; }},
      {"x bias", [](GroupSettings& x, GroupSettings&) { x.bias = 0.15f; }},
      {"x steps", [](GroupSettings& x, GroupSettings&) { x.steps = 0.05f; }},
      {"x loop repeat", [](GroupSettings& x, GroupSettings&) { x.loop_repeat = 0.2f; }},
      {"x scale", [](GroupSettings& x, GroupSettings&) { x.scale_index = 0; }},
      {"x length", [](GroupSettings& x, GroupSettings&) { x.length = 3; }},
      {"x range", [](GroupSettings& x, GroupSettings&) { x.voltage_range = 0; }},
      {"x control mode", [](GroupSettings& x, GroupSettings&) { x.control_mode = chance::CONTROL_MODE_TILT; }},
      {"x register", [](GroupSettings& x, GroupSettings&) { x.register_mode = true; }},
      {"x register value", [](GroupSettings& x, GroupSettings&) { x.register_value = 0.3f; },
       [](GroupSettings& x, GroupSettings&) { x.register_mode = true, x.loop_repeat = 0.0f; }},
      {"y spread", [](GroupSettings&, GroupSettings& y) { y.spread = 0.1f; }},
      {"y range", [](GroupSettings&, GroupSettings& y) { y.voltage_range = 1; }},
  };
  for (const auto& c : cases) {
    Garden cached(40), reference(40), configured(40);
    configured.preconfigured = true;
    for (Garden* g : {&cached, &reference, &configured}) {
      for (int k = 0; k < 4; ++k) g->voltages.channel(k).quantizer[2].Init(Chromatic());
      g->x.spread = 0.7f;
      g->x.bias = 0.6f;
      g->x.steps = 0.8f;
      g->x.scale_index = 2;
      g->x.loop_repeat = 0.9f;
      if (c.start != nullptr) c.start(g->x, g->y);
      g->source = chance::CLOCK_SOURCE_T1;  // X 2 and X 3 follow X 1
    }
    // A preconfigured garden relies on its owner for this call, both before the first sample and
    // again after each change below.
    configured.voltages.Configure(configured.x, configured.y);
    int first_difference = -1, first_configured_difference = -1;
    // The change comes at sample 1240 of 3720, so the samples before it also prove that the three
    // agree beforehand. The loop ends at the first mismatch, and -1 means there was none.
    for (int i = 0; i < 62 * 60 && first_difference < 0 && first_configured_difference < 0; ++i) {
      if (i == 62 * 20) {
        c.change(cached.x, cached.y);
        c.change(reference.x, reference.y);
        c.change(configured.x, configured.y);
        configured.voltages.Configure(configured.x, configured.y);
      }
      // Must be set before the reference steps, so that its X settings differ from those of the
      // sample before.
      reference.x.ratio.p = 1 + i % 2;
      const auto expected = reference.Step().xy;
      if (cached.Step().xy != expected) first_difference = i;
      if (configured.Step().xy != expected) first_configured_difference = i;
    }
    EXPECT_EQ(first_difference, -1) << c.name;
    EXPECT_EQ(first_configured_difference, -1) << c.name << " (Configure)";
  }
}

// Every field takes part in the comparison, by its bits; the padding bytes do not.
TEST(ChanceVoltages, SettingsCompareEveryFieldAndNoPadding) {
  using chance::GroupSettings;
  using Change = void (*)(GroupSettings& s);
  // Each row must give its field a value other than the base value set below. Two rows need a
  // bitwise comparison or an exact one: -0.0f equals 0.0f under ==, and nextafter moves the spread
  // by a single unit in the last place.
  const struct {
    const char* name;
    Change change;
  } fields[] = {
      {"control mode", [](GroupSettings& s) { s.control_mode = chance::CONTROL_MODE_BUMP; }},
      {"voltage range", [](GroupSettings& s) { s.voltage_range = 1; }},
      {"register mode", [](GroupSettings& s) { s.register_mode = true; }},
      {"register value", [](GroupSettings& s) { s.register_value = -0.0f; }},
      {"spread", [](GroupSettings& s) { s.spread = std::nextafter(0.5f, 1.0f); }},
      {"bias", [](GroupSettings& s) { s.bias = 0.25f; }},
      {"steps", [](GroupSettings& s) { s.steps = 0.75f; }},
      {"loop repeat", [](GroupSettings& s) { s.loop_repeat = 1.0f; }},
      {"scale", [](GroupSettings& s) { s.scale_index = 3; }},
      {"length", [](GroupSettings& s) { s.length = 16; }},
      {"ratio p", [](GroupSettings& s) { s.ratio.p = 3; }},
      {"ratio q", [](GroupSettings& s) { s.ratio.q = 5; }},
  };
  // Two records of the same settings whose padding bytes differ.
  alignas(GroupSettings) unsigned char bytes_a[sizeof(GroupSettings)];
  alignas(GroupSettings) unsigned char bytes_b[sizeof(GroupSettings)];
  std::memset(bytes_a, 0x00, sizeof(bytes_a));
  std::memset(bytes_b, 0xA5, sizeof(bytes_b));
  // Written without parentheses on purpose: `GroupSettings()` could zero the whole object, padding
  // included. The fields may be left unset this way, so the loop below assigns every one.
  auto* a = new (bytes_a) GroupSettings;
  auto* b = new (bytes_b) GroupSettings;
  for (GroupSettings* s : {a, b}) {
    s->control_mode = chance::CONTROL_MODE_IDENTICAL;
    s->voltage_range = 2;
    s->register_mode = false;
    s->register_value = 0.0f;
    s->spread = s->bias = s->steps = 0.5f;
    s->loop_repeat = 0.0f;
    s->scale_index = 0;
    s->length = 8;
    s->ratio = {1, 2};
  }
  EXPECT_TRUE(chance::SameSettings(*a, *b));
  for (const auto& f : fields) {
    // A fresh copy for each row keeps the changes from adding up, so a failure points to one
    // field.
    GroupSettings changed = *a;
    f.change(changed);
    EXPECT_FALSE(chance::SameSettings(changed, *a)) << f.name;
    EXPECT_FALSE(chance::SameSettings(*b, changed)) << f.name;
  }
}

// An output channel drawing from its own seeded random sequence.
struct SeededChannel {
  // The stream works on this word through a pointer, so it has to live as long as the stream does.
  uint32_t state;
  chance::RandomStream stream;
  chance::RandomSequence sequence;
  chance::OutputChannel output;
  explicit SeededChannel(uint32_t seed) : state(seed) {
    stream.Init(&state);
    sequence.Init(&stream);
    output.Init();
  }
  // The stream and the sequence were initialised with addresses of members of this object; a copy
  // would go on drawing from the original's state.
  SeededChannel(const SeededChannel&) = delete;
  SeededChannel& operator=(const SeededChannel&) = delete;
};

// The per-sample path of an output channel gives what a one-sample block gives, through steps
// and glides, register mode and its read-back.
TEST(ChanceVoltages, OneSampleStepsMatchOneSampleBlocks) {
  struct Channel : SeededChannel {
    Channel() : SeededChannel(99) {
      output.scale = 10.0f;
      output.offset = -5.0f;
      output.spread = 0.8f;
    }
  } one, block;
  for (int i = 0; i < 4000; ++i) {
    const float phase = static_cast<float>(i % 37) / 37.0f;
    for (Channel* c : {&one, &block}) {
      // Steps sweeps from 0 to 1 every 1000 samples, so the last 1000, in register mode, get a
      // full sweep of their own.
      c->output.steps = static_cast<float>(i % 1000) / 999.0f;
      c->output.register_mode = i >= 3000;
      c->output.register_value = 0.25f;
    }
    float from_block = 0.0f;
    block.output.Process(&block.sequence, &phase, &from_block, 1, 1);
    // Each side advances its own sequence once per sample, and a single differing draw would throw
    // off everything after it, hence the stop at the first mismatch.
    ASSERT_EQ(one.output.ProcessOne(&one.sequence, phase), from_block) << i;
  }
}

// A new voltage follows the bias and spread of its own step, whether they changed since the
// channel's last step or were set before its first.
TEST(ChanceVoltages, NewVoltagesFollowBiasAndSpreadChangedBetweenSteps) {
  struct Channel : SeededChannel {
    Channel() : SeededChannel(7) {}
  };
  const struct {
    float bias, spread;
  } settings[] = {{0.5f, 0.5f}, {0.1f, 0.3f}, {0.9f, 0.3f}, {0.9f, 0.95f}, {0.0f, 1.0f},
                  {1.0f, 0.0f}, {0.3f, 0.04f}, {0.3f, 0.04f}, {-0.0f, 0.5f}, {0.0f, 0.5f}};
  Channel changing;
  int step = 0;
  for (const auto& s : settings) {
    changing.output.bias = s.bias;
    changing.output.spread = s.spread;
    Channel fresh;
    fresh.output.bias = s.bias;
    fresh.output.spread = s.spread;
    // Brings the fresh channel to the same place in the random sequence: the third row has step 2,
    // so two values are discarded before the third is used. This relies on GenerateNewVoltage
    // taking one value from the sequence per call.
    for (int k = 0; k < step; ++k) fresh.sequence.NextValue(false, 0.0f);
    const float expected = fresh.output.GenerateNewVoltage(&fresh.sequence);
    // Comparing bits also tells -0.0f from 0.0f, which the rows with zero bias could otherwise
    // hide.
    EXPECT_EQ(std::bit_cast<uint32_t>(changing.output.GenerateNewVoltage(&changing.sequence)),
              std::bit_cast<uint32_t>(expected))
        << s.bias << " " << s.spread;
    ++step;
  }
}

}  // namespace

namespace {

// The X channels worked out call by call as written: every call sets up each channel's own
// sequence, a follower replays X 1's sequence from where its history stood before X 1's turn,
// and a channel leaving register-mode following takes over a copy of X 1's sequence.
struct WrittenOutX {
  uint32_t state;
  chance::RandomStream stream;
  // All four sequences share one stream, so the channels must take their turns in index order;
  // another order would hand the random values to different channels.
  chance::RandomSequence sequence[4];
  chance::OutputChannel channel[4];
  // True while a channel's latest shared-clock call was in register mode. It is updated on every
  // such call, whether or not the channel drew a new voltage.
  bool following[4] = {};

  explicit WrittenOutX(uint32_t seed) : state(seed) {
    stream.Init(&state);
    for (chance::RandomSequence& s : sequence) s.Init(&stream);
    for (chance::OutputChannel& c : channel) c.Init();
  }

  std::array<float, 4> Step(bool shared_clock, const chance::GroupSettings& x,
                            const chance::GroupSettings& y, const float (&phase)[4]) {
    std::array<float, 4> out{};
    for (int k = 0; k < 4; ++k) {
      const chance::GroupSettings& g = k == 3 ? y : x;  // control mode identical: factor 1
      chance::OutputChannel& c = channel[k];
      c.spread = g.spread;
      c.bias = g.bias;
      c.steps = g.steps;
      c.register_mode = g.register_mode;
      c.register_value = g.register_value;
      // Zero at a bias of 0.5. With spread 0.8 and bias 0.6 it is 4 * 0.8 * 0.1 = 0.32.
      c.register_transposition = 4.0f * g.spread * (g.bias - 0.5f);
      chance::RandomSequence& own = sequence[k];
      // Must be stored before this channel draws, since X 2 and X 3 later in the same call rewind
      // X 1's sequence to this point.
      own.replay_start = own.history_head;
      // Ends the replay that a follower may have left active on X 1's sequence in the previous
      // call, so that X 1 draws for itself again.
      own.replay_ptr = -1;
      own.length = g.length;
      // Keeps the position inside a loop that has become shorter: step 7 with length 5 becomes 2.
      // The length must not be zero.
      own.step %= g.length;
      own.loop_repeat = g.loop_repeat;
      chance::RandomSequence* drawn = &own;
      if (shared_clock && (k == 1 || k == 2)) {
        drawn = &sequence[0];
        drawn->replay_ptr = drawn->replay_start;
        // In register mode the follower reads X 1's values unaltered but k steps back; otherwise
        // it reads the same step and the hash turns the value into a variation.
        drawn->replay_hash = g.register_mode ? 0 : chance::hashes[k];
        drawn->replay_shift = g.register_mode ? k : 0;
        following[k] = g.register_mode;
      } else if (following[k]) {
        // X 1 has already had its turn in this call, so the copy includes anything it has just
        // drawn.
        own.CopyFrom(sequence[0]);
        following[k] = false;
      }
      c.Process(drawn, &phase[k], &out[k], 1, 1);
    }
    return out;
  }
};

}  // namespace

// One-sample calls against the channels worked out call by call, while the clock source and the
// register mode switch between draws: a follower drawing while X 1 does not, and a follower
// leaving the shared clock after the register mode changed since its last draw.
TEST(ChanceVoltages, FollowersTrackClockAndRegisterSwitchesBetweenDraws) {
  // The source changes every 23 samples and the register mode every 37. Their combined pattern
  // repeats after 5106 samples, so the 6000 samples below pass through every alignment of the two.
  const chance::ClockSource sources[] = {chance::CLOCK_SOURCE_T1_T2_T3, chance::CLOCK_SOURCE_T1,
                                         chance::CLOCK_SOURCE_T1_T2_T3, chance::CLOCK_SOURCE_T2,
                                         chance::CLOCK_SOURCE_T1_T2_T3, chance::CLOCK_SOURCE_T3};
  const uint32_t seed = 321;
  uint32_t state = seed;
  chance::RandomStream stream;
  stream.Init(&state);
  chance::XYGenerator generator;
  generator.Init(&stream, 8000.0f);
  WrittenOutX written(seed);
  chance::GroupSettings x{chance::CONTROL_MODE_IDENTICAL, 2, false, 0.0f, 0.8f, 0.6f, 0.3f,
                          0.3f, 0, 5, {1, 1}};
  // Copied before the loop, so the register changes made to x there never reach Y.
  chance::GroupSettings y = x;
  y.ratio = {1, 3};
  for (int i = 0; i < 6000; ++i) {
    const chance::ClockSource source = sources[(i / 23) % 6];
    x.register_mode = (i / 37) % 2 == 1;
    x.register_value = static_cast<float>(i % 11) / 11.0f;
    // Ramp periods of 7, 10 and 13 samples make the channels draw at different moments when they
    // are on separate clocks.
    float master = static_cast<float>(i % 7) / 7.0f;
    float slave[2] = {static_cast<float>(i % 10) / 10.0f, static_cast<float>(i % 13) / 13.0f};
    float external = 0.0f;
    const chance::Ramps ramps{&external, &master, {&slave[0], &slave[1]}};
    bool reset = false;
    const uint8_t no_clock = 0;
    std::array<float, 4> got{};
    generator.Process(source, x, y, &reset, &no_clock, ramps, got.data(), 1);
    const float* x_ramp[] = {&slave[0], &master, &slave[1]};
    // Turns the source into an index into x_ramp, with -1 for separate clocks: T2 gives 1, the
    // master ramp, which all three X channels then use.
    const int shared = source == chance::CLOCK_SOURCE_T1_T2_T3 ? -1 : source - 1;
    // Built after Process because the generator is handed a pointer to `external`, which is read
    // here as the ramp of Y.
    const float phase[4] = {*x_ramp[shared < 0 ? 0 : shared], *x_ramp[shared < 0 ? 1 : shared],
                            *x_ramp[shared < 0 ? 2 : shared], external};
    ASSERT_EQ(got, written.Step(shared >= 0, x, y, phase)) << i;
  }
}
