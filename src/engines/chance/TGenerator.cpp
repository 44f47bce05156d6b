/*
 * Turns a clock into two gate streams. Begin runs once per call, yielding the internal frequency
 * or filling the external ramp, and handles a reset; Step then advances the master phase for each
 * sample. When that phase passes 1, Tick draws one random vector, sets the jitter for the coming
 * period and has ConfigureSlaveRamps decide what both slave ramps do. Step compares those ramps
 * with their pulse widths to make the gates. Init must come before everything else.
 */
#include "engines/chance/TGenerator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engines/chance/Tables.h"
#include "engines/dspkit/Dsp.h"

namespace chance {
namespace {

// Both ratios are ramp cycles per master period, and length is a number of master periods in which
// both complete whole cycles: 1/4 and 2/1 over 4 periods give 1 and 8.
struct DividerPattern {
  Ratio a;
  Ratio b;
  int32_t length;
};

const Ratio kInputDividerRatios[9] = {{1, 4}, {1, 3}, {1, 2}, {2, 3}, {1, 1},
                                      {3, 2}, {2, 1}, {3, 1}, {4, 1}};

const DividerPattern kDividerPatterns[17] = {
    {{1, 1}, {1, 1}, 1}, {{1, 1}, {2, 1}, 1}, {{1, 2}, {1, 1}, 2}, {{1, 1}, {4, 1}, 1},
    {{1, 2}, {2, 1}, 2}, {{1, 1}, {3, 2}, 2}, {{1, 4}, {4, 1}, 4}, {{1, 4}, {2, 1}, 4},
    {{1, 2}, {3, 2}, 2}, {{1, 1}, {8, 1}, 1}, {{1, 1}, {3, 1}, 1}, {{1, 3}, {1, 1}, 3},
    {{1, 1}, {5, 4}, 4}, {{1, 2}, {5, 4}, 4}, {{1, 1}, {6, 1}, 1}, {{1, 3}, {2, 1}, 3},
    {{1, 1}, {16, 1}, 1},
};

const DividerPattern kFixedDividerPatterns[17] = {
    {{8, 1}, {1, 8}, 8},   {{6, 1}, {1, 6}, 6},   {{4, 1}, {1, 4}, 4},  {{3, 1}, {1, 3}, 3},
    {{2, 1}, {1, 2}, 2},   {{3, 2}, {2, 3}, 6},   {{4, 3}, {3, 4}, 12}, {{5, 4}, {4, 5}, 20},
    {{1, 1}, {1, 1}, 1},   {{4, 5}, {5, 4}, 20},  {{3, 4}, {4, 3}, 12}, {{2, 2}, {3, 2}, 6},
    {{1, 2}, {2, 1}, 2},   {{1, 3}, {3, 1}, 3},   {{1, 4}, {4, 1}, 4},  {{1, 6}, {6, 1}, 6},
    {{1, 8}, {8, 1}, 8},
};

// Each entry is a gate mask for one master tick: 1 fires the first slave ramp, 2 the second, 0
// neither.
const uint8_t kDrumPatterns[18][8] = {
    {1, 0, 0, 0, 2, 0, 0, 0}, {0, 0, 1, 0, 2, 0, 0, 0}, {1, 0, 1, 0, 2, 0, 0, 0},
    {0, 0, 1, 0, 2, 0, 0, 2}, {1, 0, 1, 0, 2, 0, 1, 0}, {0, 2, 1, 0, 2, 0, 0, 2},
    {1, 0, 0, 0, 2, 0, 1, 0}, {0, 2, 1, 0, 2, 0, 1, 2}, {1, 0, 0, 1, 2, 0, 0, 0},
    {0, 2, 1, 1, 2, 0, 1, 2}, {1, 0, 0, 1, 2, 0, 1, 0}, {0, 2, 1, 1, 2, 2, 1, 2},
    {1, 0, 0, 1, 2, 0, 1, 2}, {0, 2, 0, 1, 2, 0, 1, 2}, {1, 0, 1, 1, 2, 0, 1, 2},
    {2, 0, 1, 2, 0, 1, 2, 0}, {1, 2, 1, 1, 2, 0, 1, 2}, {2, 0, 1, 2, 0, 1, 2, 2},
};

}  // namespace

void TGenerator::Init(RandomStream* stream, float sample_rate) {
  GetTables();
  one_hertz = 1.0f / sample_rate;
  model = MODEL_COMPLEMENTARY_BERNOULLI;
  range = 1;
  rate = 0.0f;
  bias = 0.5f;
  jitter = 0.0f;
  pulse_width_mean = 0.0f;
  pulse_width_std = 0.0f;
  master_phase_ = 0.0f;
  jitter_multiplier_ = 1.0f;
  phase_difference_ = 0.0f;
  previous_external_ramp_ = 0.0f;
  use_external_clock_ = false;
  divider_pattern_countdown_ = 0;
  streak_[0] = streak_[1] = 0;
  for (uint32_t& h : markov_history_) h = 0;
  markov_history_ptr_ = 0;
  drum_pattern_step_ = 0;
  drum_pattern_index_ = 0;
  sequence.Init(stream);
  ramp_extractor_.Init(1000.0f / sample_rate);
  for (SlaveRamp& s : slave_ramp_) s = {0.0f, 0.9999f, 1.0f, 0.0f, 1.0f, 0, false, false};
  // A bias of 0.5 maps to 17 * 0.5 - 0.5 = 8, the 1:1 row in the middle of the fixed patterns.
  fixed_pattern_quantizer_ = {17, 0.1f, 17.0f, -0.5f, 0};
  // NaN compares unequal to any rate, so the first Begin on the internal clock computes the
  // frequency.
  cached_rate_ = std::numeric_limits<float>::quiet_NaN();
  cached_range_ = -1;
  cached_one_hertz_ = 0.0f;
  cached_frequency_ = 0.0f;
  input_divider_quantizer_ = {9, 0.05f, 9.0f, -0.5f, 0};
}

// Expands one sequence value into six by linear congruential steps, so a repeated sequence value
// repeats the whole vector and loop length counts in ticks. Elements 0 and 1 set pulse widths, 2
// and 3 decide gates, 4 decides the Markov repeat and 5 the jitter. Conversion to float can round
// an element up to exactly 1.
TGenerator::RandomVector TGenerator::DrawRandomVector() {
  RandomVector v;
  uint32_t w = static_cast<uint32_t>(static_cast<double>(sequence.NextValue(false, 0.0f)) *
                                     4294967296.0);
  for (int k = 0; k < 6; ++k) {
    if (k > 0) w = w * 1664525u + 1013904223u;
    v.value[k] = static_cast<float>(static_cast<double>(w) * (1.0 / 4294967296.0));
  }
  return v;
}

float TGenerator::RandomPulseWidth(int, float u) const {
  // Means from 0 to 1 give widths from 0.05 to 0.95. The floor matters because Step treats a width
  // of 0 as a separate case, a pulse limited to 32 samples.
  if (pulse_width_std == 0.0f) return 0.05f + 0.9f * pulse_width_mean;
  return 0.05f + 0.9f * Distribution(pulse_width_mean, pulse_width_std, u);
}

// Scores each gate from earlier masks and turns the score into a probability. The history ring is
// written backwards, so slot p + n holds the mask of n ticks ago, and p ^ 8 is the same slot as p
// + 8. Near bias 1/3, up is about 0 and only the base score is left: -1.5 reads entry 108, a
// chance of about 0.25. After 25 ticks without a pulse the base rises to 8.5.
uint32_t TGenerator::GenerateMarkov(const RandomVector& v) {
  const float b = bias;
  const float up = 1.5f * b - 0.5f;
  auto s = [&](bool bit) { return bit ? up : -up; };
  const int32_t p = markov_history_ptr_;
  markov_history_[p] = 0;
  const uint32_t h8 = markov_history_[p ^ 8];
  const uint32_t h1 = markov_history_[(p + 1) & 15];
  const uint32_t h4 = markov_history_[(p + 4) & 15];
  const float abs_up = std::fabs(up);
  float x[2];
  x[0] = (streak_[0] < 25 ? -1.5f : 8.5f) + 8.0f * abs_up * s(h8 & 1) - 2.0f * s(h8 & 2) -
         ((h1 & 1) ? up : 0.0f) + ((h4 & 2) ? up : 0.0f);
  x[1] = (streak_[1] < 25 ? -1.5f : 8.5f) + 8.0f * abs_up * s(h8 & 2) - 2.0f * s(h8 & 1) -
         ((h1 & 2) ? up : 0.0f) + ((h4 & 1) ? up : 0.0f);
  const float* logit = GetTables().lut_logit;
  const uint32_t replay = markov_history_[(p + sequence.length) & 15];
  const bool repeat = v.value[4] <= sequence.loop_repeat;
  uint32_t mask = 0;
  for (int k = 0; k < 2; ++k) {
    bool fire;
    if (repeat) {
      fire = (replay >> k) & 1;
    } else {
      // The clamp keeps the table index within 0 to 256.
      const float xk = std::clamp(x[k], -10.0f, 10.0f);
      fire = v.value[2 + k] < logit[static_cast<int32_t>(12.8f * xk + 128.0f)];
    }
    if (fire) {
      mask |= 1u << k;
      streak_[k] = 0;
    } else if (streak_[k] < (1 << 30)) {
      streak_[k] += 1;
    }
  }
  markov_history_[p] |= mask;
  markov_history_ptr_ = (p + 15) & 15;
  return mask;
}

void TGenerator::ConfigureSlaveRamps(const RandomVector& v) {
  const float* value = v.value;
  if (model == MODEL_CLUSTERS || model == MODEL_DIVIDER) {
    const int32_t old = divider_pattern_countdown_;
    divider_pattern_countdown_ -= 1;
    // A running pattern is left alone until its last tick: length 4 counts 3, 2, 1 and is replaced
    // at 0. A countdown already at 0, as after Restart, starts a pattern at once.
    if (divider_pattern_countdown_ != 0 && old > 0) return;
    DividerPattern pattern;
    if (model == MODEL_DIVIDER) {
      pattern = kFixedDividerPatterns[fixed_pattern_quantizer_.Process(bias)];
    } else {
      const float h = 2.0f * std::fabs(bias - 0.5f);
      const float v2 = value[2];
      // Bias 0.5 always gives row 0, 1:1 on both ramps, and the extremes spread evenly over the
      // rows. With bias 0.75 and v2 0.5: 0.5 * 0.5 * 0.625 * 17 = 2.66, row 2.
      int32_t row = static_cast<int32_t>(h * v2 * (v2 + (1.0f - v2) * h * h) * 17.0f);
      row = std::clamp(row, 0, 16);
      pattern = kDividerPatterns[row];
      if (bias < 0.5f) std::swap(pattern.a, pattern.b);
    }
    const Ratio ratios[2] = {pattern.a, pattern.b};
    for (int k = 0; k < 2; ++k) {
      SlaveRamp& s = slave_ramp_[k];
      s.one_shot = false;
      s.phase = 0.0f;
      // Stopping just short of the pattern's end keeps the ramp from wrapping early and opening an
      // extra gate before the next tick.
      s.max_phase = static_cast<float>(pattern.length) * 0.9999f;
      s.ratio = static_cast<float>(ratios[k].p) / static_cast<float>(ratios[k].q);
      s.pulse_width = RandomPulseWidth(k, value[k]);
      s.next_boundary = 1.0f;
      s.pulse_length = 0;
    }
    divider_pattern_countdown_ = pattern.length;
    return;
  }

  uint32_t mask = 0;
  switch (model) {
    case MODEL_COMPLEMENTARY_BERNOULLI:
      mask = value[2] > bias ? 1u : 2u;
      break;
    case MODEL_INDEPENDENT_BERNOULLI:
      // Separate draws allow both gates or neither; the first fires with chance 1 - bias, the
      // second with chance bias.
      mask = (value[2] > bias ? 1u : 0u) | (value[3] <= bias ? 2u : 0u);
      break;
    case MODEL_THREE_STATES: {
      // Bias 0.5 leaves 75% of ticks silent and splits the rest evenly; bias 1 leaves 25% silent
      // and gives the second gate three quarters of the rest.
      const float t = 0.75f - std::fabs(bias - 0.5f);
      if (value[2] <= t) {
        mask = 0;
      } else if (value[2] <= t + (0.5f * bias + 0.25f) * (1.0f - t)) {
        mask = 2;
      } else {
        mask = 1;
      }
      break;
    }
    case MODEL_DRUMS: {
      drum_pattern_step_ += 1;
      if (drum_pattern_step_ >= 8) {
        drum_pattern_step_ = 0;
        size_t index =
            static_cast<size_t>(2.0f * value[2] * std::fabs(bias - 0.5f) * 18.0f);
        // Clearing the low bit limits the lower half of bias to even rows. A draw of 0.5 gives row
        // 8 at bias 0 and row 9 at bias 1.
        if (bias <= 0.5f) index &= ~static_cast<size_t>(1);
        drum_pattern_index_ = std::min<size_t>(index, 17);
      }
      mask = kDrumPatterns[drum_pattern_index_][drum_pattern_step_];
      break;
    }
    default:
      mask = GenerateMarkov(v);
      break;
  }
  for (int k = 0; k < 2; ++k) {
    SlaveRamp& s = slave_ramp_[k];
    const float pw = RandomPulseWidth(k, value[k]);
    s.one_shot = true;
    // The pulse decided at the previous tick starts here.
    if (s.scheduled) {
      s.phase = 0.0f;
      s.pulse_width = pw;
      s.pulse_length = 0;
    }
    const bool fire = (mask >> k) & 1;
    // A pulse due at the next tick needs the phase to reach 1 there; otherwise the ramp covers
    // half of what remains. From 0, a silent tick leads to 0.5, and a firing one then completes
    // the ramp.
    s.ratio = fire ? 1.0f - s.phase : (1.0f - s.phase) * 0.5f;
    s.scheduled = fire;
  }
}

// Clock extraction at the division the rate knob picks (only with the external clock).
void TGenerator::ExtractClock(bool* reset, const uint8_t* clock_flags, float* ramp, size_t size) {
  // Begin updates this flag only after extraction, so here it still tells the previous call's
  // source: the extractor restarts when the external clock takes over.
  if (!use_external_clock_) ramp_extractor_.Reset();
  const float x = rate * 1.05f / 96.0f + 0.5f;
  Ratio ratio = kInputDividerRatios[input_divider_quantizer_.Process(x)];
  if (range == 0) ratio.q *= 4;
  if (range == 2) ratio.p *= 4;
  // Only factors of 2 can appear, from the range scaling. 2/1 at range 0 becomes 2/4, then 1/2,
  // which shortens the cycle of q periods between alignments.
  while (ratio.p % 2 == 0 && ratio.q % 2 == 0) {
    ratio.p /= 2;
    ratio.q /= 2;
  }
  if (size == 1) {
    *ramp = ramp_extractor_.ProcessOne(ratio, true, reset, *clock_flags);
  } else {
    ramp_extractor_.Process(ratio, true, reset, clock_flags, ramp, size);
  }
}

void TGenerator::Restart() {
  // One-shot ramps parked at phase 1 get ratio 0, so their gates stay low until a scheduled pulse
  // starts at a tick.
  for (SlaveRamp& s : slave_ramp_) s = {1.0f, 0.9999f, 1.0f, 0.0f, 1.0f, 0, false, false};
  // Stepping on from the last position wraps to 0, the start of the loop.
  sequence.step = sequence.length - 1;
  divider_pattern_countdown_ = 0;
  drum_pattern_step_ = 8;
  if (model != MODEL_DIVIDER) ConfigureSlaveRamps(DrawRandomVector());
}

void TGenerator::Tick() {
  // Subtracting 1 instead of clearing keeps the overshoot, so the period does not drift.
  master_phase_ -= 1.0f;
  const RandomVector v = DrawRandomVector();
  const float j = jitter * jitter;
  const float amount = j * j * 36.0f;
  // Pulls the jittered phase back towards the clock: half a period behind gives 1.5, half a period
  // ahead 1 / 1.5.
  const float c =
      phase_difference_ > 0.0f ? phase_difference_ + 1.0f : 1.0f / (1.0f - phase_difference_);
  const float* icdf = GetTables().dist_icdf[4][3];
  const float position = 128.0f * v.value[5];
  // An element rounded up to 1 gives position 128; index 127 with fraction 1 then reads the last
  // entry.
  const int32_t index = std::min(static_cast<int32_t>(position), 127);
  const float t = icdf[index] + (icdf[index + 1] - icdf[index]) * (position - index);
  const float s = 128.0f + amount * (2.0f * t - 1.0f);
  jitter_multiplier_ = dspkit::PitchRatio(s - 128.0f) * c;
  // A non-finite multiplier would spoil the master phase for good, and no further tick would come.
  if (!std::isfinite(jitter_multiplier_)) jitter_multiplier_ = 1.0f;
  ConfigureSlaveRamps(v);
}

void TGenerator::Process(bool use_external_clock, bool* reset, const uint8_t* clock_flags,
                         Ramps ramps, bool* gates, size_t size) {
  // The external ramp must be filled for the whole block before any Step reads it, and a reset
  // takes effect before the first sample.
  const float frequency = Begin(use_external_clock, reset, clock_flags, ramps.external, size);
  for (size_t i = 0; i < size; ++i) Step(use_external_clock, frequency, ramps, i, gates + 2 * i);
}

}  // namespace chance
