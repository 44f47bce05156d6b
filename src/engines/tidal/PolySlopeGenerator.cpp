// Slope generator: ramp advance, shaping and output modes. One template instance per
// (ramp mode, output mode, range), chosen once per Render call through a constant table.
#include "engines/tidal/PolySlopeGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engines/tidal/Shaping.h"
#include "engines/tidal/Tables.h"

namespace tidal {

const Ratio control_ratio_table_[21][4] = {
    {{1.0f, 1}, {0.5f, 2}, {0.25f, 4}, {0.125f, 8}},
    {{1.0f, 1}, {0.5f, 2}, {0.33333334f, 3}, {0.2f, 5}},
    {{1.0f, 1}, {0.5f, 2}, {0.33333334f, 3}, {0.25f, 4}},
    {{1.0f, 1}, {0.6666667f, 3}, {0.5f, 2}, {0.25f, 4}},
    {{1.0f, 1}, {0.6666667f, 3}, {0.5f, 2}, {0.33333334f, 3}},
    {{1.0f, 1}, {0.75f, 4}, {0.6666667f, 3}, {0.5f, 2}},
    {{1.0f, 1}, {0.8f, 5}, {0.6666667f, 3}, {0.5f, 2}},
    {{1.0f, 1}, {0.8f, 5}, {0.75f, 3}, {0.5f, 2}},
    {{1.0f, 1}, {0.8f, 5}, {0.75f, 4}, {0.6666667f, 3}},
    {{1.0f, 1}, {0.90909094f, 11}, {0.85714287f, 7}, {0.8f, 5}},
    {{1.0f, 1}, {1.0f, 1}, {1.0f, 1}, {1.0f, 1}},
    {{1.0f, 1}, {1.0909091f, 11}, {1.1428572f, 7}, {1.2f, 5}},
    {{1.0f, 1}, {1.25f, 4}, {1.3333334f, 3}, {1.5f, 2}},
    {{1.0f, 1}, {1.25f, 4}, {1.3333334f, 3}, {2.0f, 2}},
    {{1.0f, 1}, {1.25f, 4}, {1.5f, 3}, {2.0f, 2}},
    {{1.0f, 1}, {1.3333334f, 3}, {1.5f, 2}, {2.0f, 1}},
    {{1.0f, 1}, {1.5f, 2}, {2.0f, 1}, {3.0f, 1}},
    {{1.0f, 1}, {1.5f, 2}, {2.0f, 1}, {4.0f, 1}},
    {{1.0f, 1}, {2.0f, 1}, {3.0f, 1}, {4.0f, 1}},
    {{1.0f, 1}, {2.0f, 1}, {3.0f, 1}, {5.0f, 1}},
    {{1.0f, 1}, {2.0f, 1}, {4.0f, 1}, {8.0f, 1}},
};

// Same layout for the audio range, where the looping frequency mode lets the phases run freely and
// takes just the ratio. Rows 9 and 11 lie close to unison, as with 1.0091743, so their channels
// beat slowly against each other.
const Ratio audio_ratio_table_[21][4] = {
    {{1.0f, 1}, {0.5f, 2}, {0.25f, 4}, {0.125f, 8}},
    {{1.0f, 1}, {0.5f, 2}, {0.33333334f, 3}, {0.2f, 5}},
    {{1.0f, 1}, {0.5f, 2}, {0.33333334f, 3}, {0.25f, 4}},
    {{1.0f, 1}, {0.6666667f, 3}, {0.44444445f, 9}, {0.2962963f, 27}},
    {{1.0f, 1}, {0.6666667f, 3}, {0.5f, 2}, {0.33333334f, 3}},
    {{1.0f, 1}, {0.75f, 4}, {0.6666667f, 3}, {0.5f, 2}},
    {{1.0f, 1}, {0.79012346f, 81}, {0.6666667f, 3}, {0.5f, 2}},
    {{1.0f, 1}, {0.79012346f, 81}, {0.75f, 4}, {0.6666667f, 3}},
    {{1.0f, 1}, {0.8888889f, 9}, {0.79012346f, 81}, {0.6666667f, 3}},
    {{1.0f, 1}, {0.9909091f, 109}, {0.98734176f, 79}, {0.9811321f, 53}},
    {{1.0f, 1}, {1.0f, 1}, {1.0f, 1}, {1.0f, 1}},
    {{1.0f, 1}, {1.0091743f, 109}, {1.0126582f, 79}, {1.018868f, 53}},
    {{1.0f, 1}, {1.125f, 8}, {1.265625f, 64}, {1.5f, 2}},
    {{1.0f, 1}, {1.265625f, 64}, {1.3333333f, 3}, {1.5f, 2}},
    {{1.0f, 1}, {1.265625f, 64}, {1.5f, 2}, {2.0f, 1}},
    {{1.0f, 1}, {1.3333334f, 3}, {1.5f, 2}, {2.0f, 1}},
    {{1.0f, 1}, {1.5f, 2}, {2.0f, 1}, {3.0f, 1}},
    {{1.0f, 1}, {1.5f, 2}, {2.25f, 4}, {3.375f, 8}},
    {{1.0f, 1}, {2.0f, 1}, {3.0f, 1}, {4.0f, 1}},
    {{1.0f, 1}, {2.0f, 1}, {3.0f, 1}, {5.0f, 1}},
    {{1.0f, 1}, {2.0f, 1}, {4.0f, 1}, {8.0f, 1}},
};

namespace {

using dspkit::LoadLanes;
using dspkit::StoreLanes;

// The cast truncates towards zero, so x has to be zero or more for a result from 0 to 1.
inline float Frac(float x) { return x - static_cast<float>(static_cast<int32_t>(x)); }

// fold acts twice, as the drive into the table and as the mix between v and the folded value. At
// fold 0.5 and v 1 the table is read at 0.5 and the result lies halfway between 1 and that
// reading.
inline float UnipolarFold(const Luts& luts, float v, float fold) {
  if (fold <= 0.0f) return v;
  const float y = FoldRead(luts.lut_unipolar_fold, fold * v);
  return v + (y - v) * fold;
}

// Correction for a change of slope, for u from 0 to 0.5. It is 0.1875 at the corner, and both its
// value and its slope reach 0 at u = 0.5, so it joins the uncorrected signal smoothly.
inline float Blamp(float u) {
  const float u2 = u * u;
  return 0.1875f - u + 1.5f * u2 - u2 * u2;
}

// Band-limited triangle of slope p at phase x; returns the value one sample late.
inline float BandLimitedTriangle(float x, float g, float p, float* carry) {
  // Clamped before anything else, because the corner, both slopes and the correction have to agree
  // on one p.
  p = SlopeClamp(p, g);
  // Picks the corner the phase may just have passed: 0 early in the rise, p around the peak. Past
  // the middle of the fall it is 1, which leaves d negative, so no correction is made there.
  const float corner = x < 0.5f * p ? 0.0f : (x > 0.5f + 0.5f * p ? 1.0f : p);
  const float d = x - corner;
  const float fall = 1.0f - p;
  const float tri = x < p ? x / p : (fall > 0.0f ? 1.0f - (x - p) / fall : 0.0f);
  float now = *carry;
  if (d >= 0.0f && d < g) {
    // t is the part of a step since the corner. With p = 0.5, g = 0.01 and x = 0.0025, t is 0.25
    // and a is 0.04: the held sample gains Blamp(0.375) x 0.04 and the new one Blamp(0.125) x
    // 0.04. Returning one sample late is what lets the sample before the corner still be changed.
    const float t = d / g;
    float a = (1.0f / p + 1.0f / fall) * g;
    if (corner == p) a = -a;
    if (g < 0.0f) a = -a;
    now += Blamp(0.5f * (1.0f - t)) * a;
    *carry = tri + Blamp(0.5f * t) * a;
  } else {
    *carry = tri;
  }
  return now;
}

// Band-limited pulse (0 before the width, 1 after); returns the value one sample late.
inline float BandLimitedPulse(float x, float g, float width, float* state) {
  const float p = SlopeClamp(width, g);
  const float corner = x < 0.5f * p ? 0.0f : (x > 0.5f + 0.5f * p ? 1.0f : p);
  const float d = x - corner;
  const float level = x < p ? 0.0f : 1.0f;
  float now = *state;
  if (d >= 0.0f && d < g) {
    // The samples on both sides of the edge are bent towards each other: a rising edge at t = 0.5
    // gives 0.125 before it and 0.875 after it.
    const float t = d / g;
    float s = corner == p ? 1.0f : -1.0f;
    if (g < 0.0f) s = -s;
    now += s * t * t * 0.5f;
    *state = level - s * (1.0f - t) * (1.0f - t) * 0.5f;
  } else {
    *state = level;
  }
  return now;
}

// Keeps the envelope continuous when the gate changes midway. Crossing 0.5 in either direction
// stores the level reached, and the new segment is scaled to start there: an attack from 0.4 with
// v = 0.5 gives 0.4 + 0.6 x 0.5 = 0.7. At exactly 0.5 or 1 the stored level is dropped, so the
// held level is v itself. It keeps state, so call it once per sample for a given tracker.
inline float TrackLevel(PolySlopeGenerator::LevelTracker& t, float x, float v) {
  if ((x > 0.5f && t.previous_phase <= 0.5f) || (x < 0.5f && t.previous_phase > 0.5f)) {
    t.start_level = t.value;
  } else if (x == 1.0f) {
    t.start_level = 1.0f;
  } else if (x == 0.5f) {
    t.start_level = 0.0f;
  }
  const float level = x <= 0.5f ? t.start_level + (1.0f - t.start_level) * v : v * t.start_level;
  t.previous_phase = x;
  t.value = level;
  return level;
}

// The denominator tested belongs to the ratio in use, so a change of row waits until the running
// pattern is complete.
inline void Relatch(Ratio* ratio, int32_t* count, const Ratio& source) {
  *count += 1;
  if (*count >= ratio->denominator) {
    *ratio = source;
    *count = 0;
  }
}

}  // namespace

// Advances the phases by one sample and leaves phase and frequency for RenderSample and Smooth to
// read. With external set, ramp supplies the timing and gate_flags are ignored. pw matters just in
// the AR mode; elsewhere the slope is applied later, to the finished phase.
template <size_t N>
template <RampMode ramp_mode, OutputMode output_mode, Range range, bool external>
void RampGenerator<N>::Step(float f, const float* pw, uint8_t gate_flags, float ramp) {
  const bool rising = !external && (gate_flags & GATE_RISING);
  if constexpr (ramp_mode == RAMP_MODE_AD) {
    constexpr size_t n = output_mode == OUTPUT_MODE_FREQUENCY ? N : 1;
    for (size_t i = 0; i < n; ++i) {
      const float r = ratio_source[i].ratio;
      // The limit applies after the ratio, so a channel at ratio 8 reaches it at f = 0.03125.
      const float g = std::min(r * f, 0.25f);
      frequency[i] = g;
      if constexpr (external) {
        // Ratio 2 finishes the slope halfway through the ramp and then holds at 1; ratio 0.5 gets
        // no further than half the slope before the ramp restarts.
        phase[i] = std::min(ramp * r, 1.0f);
      } else {
        if (rising) phase[i] = 0.0f;
        // A triggered phase is advanced at once, so its first sample is at g, not 0. It then holds
        // at 1 until the next rising edge.
        phase[i] = std::min(phase[i] + g, 1.0f);
      }
    }
  } else if constexpr (ramp_mode == RAMP_MODE_AR) {
    constexpr bool multi =
        output_mode == OUTPUT_MODE_FREQUENCY || output_mode == OUTPUT_MODE_SLOPE_PHASE;
    constexpr size_t n = multi ? N : 1;
    bool gate;
    if constexpr (external) {
      gate = ramp < 0.5f;
    } else {
      gate = (gate_flags & GATE_HIGH) != 0;
    }
    for (size_t i = 0; i < n; ++i) {
      float g;
      if constexpr (output_mode == OUTPUT_MODE_SLOPE_PHASE) {
        g = f;
      } else {
        g = std::min(f * ratio_source[i].ratio, 0.25f);
      }
      const float p = output_mode == OUTPUT_MODE_SLOPE_PHASE ? pw[i] : pw[0];
      const float x = phase[i];
      // Attack runs from 0 to 0.5 and release from 0.5 to 1. A gate change jumps to the start of
      // the other half, and TrackLevel hides the jump by continuing from the level reached.
      const float start = gate ? (x > 0.5f ? 0.0f : x) : (x < 0.5f ? 0.5f : x);
      // Spreads half the phase over p or 1 - p of a period: with p = 0.25 and g = 0.01 the attack
      // takes 25 samples and the release 75. The small constant keeps the divisor above zero at p
      // = 0 and p = 1.
      const float segment = start < 0.5f ? p + 0.000001f : 1.000001f - p;
      phase[i] = std::min(start + g * 0.5f / segment, gate ? 0.5f : 1.0f);
      frequency[i] = g;
    }
  } else if constexpr (output_mode == OUTPUT_MODE_FREQUENCY && range == RANGE_AUDIO) {
    // The phases accumulate separately, so a new ratio changes the speed at once without moving
    // the phase. One subtraction is enough to wrap, as g is at most 0.25.
    for (size_t i = 0; i < N; ++i) {
      const float g = std::min(ratio_source[i].ratio * f, 0.25f);
      frequency[i] = g;
      if (rising) {
        phase[i] = 0.0f;
      } else {
        phase[i] += g;
        if (phase[i] >= 1.0f) phase[i] -= 1.0f;
      }
    }
  } else {
    // Looping on a master phase with latched ratios (one channel, or four in frequency mode).
    constexpr size_t n = output_mode == OUTPUT_MODE_FREQUENCY ? N : 1;
    for (size_t i = 0; i < n; ++i) frequency[i] = std::min(ratio[i].ratio * f, 0.25f);
    // A rising edge restarts the pattern and takes the new ratios at once, without waiting for the
    // counts.
    if (rising) {
      master_phase = 0.0f;
      for (size_t i = 0; i < n; ++i) {
        ratio[i] = ratio_source[i];
        cycle_count[i] = 0;
        if constexpr (n == 1) frequency[i] = std::min(ratio[i].ratio * f, 0.25f);
      }
    } else {
      bool wrapped;
      if constexpr (external) {
        // A fall in the ramp counts as a wrap, so the ramp must not dip within a cycle. The test
        // needs the old master_phase and has to come before the assignment.
        wrapped = ramp < master_phase;
        master_phase = ramp;
      } else {
        master_phase += f;
        wrapped = master_phase >= 1.0f;
        if (wrapped) master_phase -= 1.0f;
      }
      if (wrapped) {
        for (size_t i = 0; i < n; ++i) Relatch(&ratio[i], &cycle_count[i], ratio_source[i]);
      }
    }
    for (size_t i = 0; i < n; ++i) {
      // The count extends the master phase over several cycles: with ratio 1.5, count 1 and master
      // phase 0.5 the product is 2.25 and the phase 0.25. Deriving the channels from one master
      // keeps them from drifting apart.
      phase[i] = Frac((master_phase + static_cast<float>(cycle_count[i])) * ratio[i].ratio);
    }
  }
}

// One ramp mode's row of a table of instances of `fn`, by output mode and range.
#define TIDAL_TABLE_ROW(fn, rm)                                                                  \
  {{&PolySlopeGenerator::fn<rm, OUTPUT_MODE_GATES, RANGE_CONTROL>,                               \
    &PolySlopeGenerator::fn<rm, OUTPUT_MODE_GATES, RANGE_AUDIO>},                                \
   {&PolySlopeGenerator::fn<rm, OUTPUT_MODE_AMPLITUDE, RANGE_CONTROL>,                           \
    &PolySlopeGenerator::fn<rm, OUTPUT_MODE_AMPLITUDE, RANGE_AUDIO>},                            \
   {&PolySlopeGenerator::fn<rm, OUTPUT_MODE_SLOPE_PHASE, RANGE_CONTROL>,                         \
    &PolySlopeGenerator::fn<rm, OUTPUT_MODE_SLOPE_PHASE, RANGE_AUDIO>},                          \
   {&PolySlopeGenerator::fn<rm, OUTPUT_MODE_FREQUENCY, RANGE_CONTROL>,                           \
    &PolySlopeGenerator::fn<rm, OUTPUT_MODE_FREQUENCY, RANGE_AUDIO>}}
// The order here has to follow the numeric values of RampMode, OutputMode and Range, because
// Render indexes the tables with them directly.
#define TIDAL_TABLE(fn) \
  {TIDAL_TABLE_ROW(fn, RAMP_MODE_AD), TIDAL_TABLE_ROW(fn, RAMP_MODE_LOOPING), TIDAL_TABLE_ROW(fn, RAMP_MODE_AR)}

PolySlopeGenerator::RenderFn
    PolySlopeGenerator::render_fn_table_[RAMP_MODE_LAST][OUTPUT_MODE_LAST][RANGE_LAST] = TIDAL_TABLE(RenderInternal);

// Same layout, for blocks of one sample; the entries take the generator as an argument.
PolySlopeGenerator::RenderOneFn
    PolySlopeGenerator::render_one_table_[RAMP_MODE_LAST][OUTPUT_MODE_LAST][RANGE_LAST] = TIDAL_TABLE(RenderOneEntry);
#undef TIDAL_TABLE
#undef TIDAL_TABLE_ROW

void PolySlopeGenerator::Init() {
  luts_ = &GetLuts();
  frequency_ = 0.01f;
  pw_ = 0.0f;
  shift_ = 0.0f;
  shape_ = 0.0f;
  fold_ = 0.0f;
  ratio_index_quantizer_ = {21, 0.05f, 21.0f, -0.5f, 0};
  // Points into this object until PickRatios selects a table row, so a plain copy of the generator
  // would still refer to the original's ratios.
  ramp_generator_.ratio_source = &ramp_generator_.ratio[0];
  ramp_generator_.master_phase = 0.0f;
  for (size_t i = 0; i < 4; ++i) {
    ramp_generator_.cycle_count[i] = 0;
    ramp_generator_.phase[i] = 0.0f;
    ramp_generator_.frequency[i] = 0.0f;
    ramp_generator_.ratio[i] = {1.0f, 1};
    blamp_carry_[i] = phase_offset_[i] = 0.0f;
    level_tracker_[i] = {0.0f, 0.0f, 0.0f};
  }
  ClearFilterState();
  // -1 is a value that no combination of the mode bits read in Condition can produce.
  controls_ = {0.0f, 0.0f, 0.0f, 0.0f, -1};
  conditioned_ = controls_;
}

void PolySlopeGenerator::ClearFilterState() {
  for (auto& stage : filter_state_) {
    for (float& s : stage) s = 0.0f;
  }
}

// The block's frequency, slope, shape and smoothness as the renderer uses them: frequency
// limited, slope warped in the control range, shape and smoothness eased off at high
// frequencies.
void PolySlopeGenerator::Condition(const Controls& c) {
  controls_ = c;
  // Bits 0 and 1 hold the ramp mode, bit 2 the range and bit 3 the external ramp: 13 means ramp
  // mode 1, range 1, external.
  const int32_t ramp_mode = c.modes & 3;
  const int32_t range = (c.modes >> 2) & 1;
  const bool external = (c.modes & 8) != 0;
  float pw = c.pw;
  float shape = c.shape;
  float smoothness = c.smoothness;
  float f = std::min(c.frequency, 0.25f);
  if (!(f >= -0.25f)) f = 0.0f;  // NaN or far below range
  if (range == RANGE_CONTROL && pw < 0.5f) {
    // Bends the lower half of the control while keeping its ends: 0 stays 0, 0.4 becomes 0.2, and
    // 0.5 joins the untouched upper half.
    pw = (pw - 0.5f) * 0.6f / (std::fabs(pw - 0.5f) + 0.1f) + 0.5f;
  }
  // The factor equals twice the larger of pw and 1 - pw, so the longer segment fits the half
  // period for which the ramp holds its gate: at pw = 0.75 the attack takes 0.75 / 1.5 = 0.5 of a
  // period.
  if (external && ramp_mode == RAMP_MODE_AR) f *= 1.0f + 2.0f * std::fabs(pw - 0.5f);
  const float k = 3.0f + 5.0f * std::fabs(pw - 0.5f);
  // Falls from 1 at k x f = 0.03125 to 0 at 0.5. Halfway, at 0.265625, a is 0.5 and a3 is 0.125,
  // which brings a shape of 1 down to 0.5625.
  const float a = std::clamp((k * f - 0.03125f) / -0.46875f + 1.0f, 0.0f, 1.0f);
  const float a3 = a * a * a;
  if (smoothness > 0.5f) {
    // Works from the unmodified shape and applies a3 itself, so it has to come before shape is
    // eased below, or the easing would count twice. Smoothness of 0.5 or less controls the
    // low-pass and passes unchanged.
    const float b = std::clamp(
        (f * k * (3.0f + 5.0f * 2.0f * std::fabs(shape - 0.5f) * a3) - 0.041666668f) /
                -0.45833334f +
            1.0f,
        0.0f, 1.0f);
    smoothness = 0.5f + (smoothness - 0.5f) * b * b * b;
  }
  shape = 0.5f + (shape - 0.5f) * a3;
  conditioned_ = {f, pw, shape, smoothness, 0};
}

void PolySlopeGenerator::Render(RampMode ramp_mode, OutputMode output_mode, Range range,
                                float frequency, float pw, float shape, float smoothness,
                                float shift, const uint8_t* gate_flags, const float* ramp,
                                OutputSample* out, size_t size) {
  Prepare(ramp_mode, output_mode, range, frequency, pw, shape, smoothness, ramp != nullptr);
  // The one-sample entries do their own smoothing, hence the return before Smooth; running it
  // twice would advance the filter state twice.
  if (size == 1) {
    render_one_table_[ramp_mode][output_mode][range](
        *this, shift, gate_flags != nullptr ? gate_flags[0] : 0, ramp, out);
    return;
  }
  const RenderFn render = render_fn_table_[ramp_mode][output_mode][range];
  (this->*render)(conditioned_.frequency, conditioned_.pw, conditioned_.shape,
                  conditioned_.smoothness, shift, gate_flags, ramp, out, size);
  Smooth(output_mode, conditioned_.smoothness, out, size);
}

inline void PolySlopeGenerator::Smooth(OutputMode output_mode, float smoothness,
                                       OutputSample* out, size_t size) {
  if (smoothness < 0.5f) {
    const float c2 = 2.0f * smoothness;
    // The fourth power gives fine control at the low end. At smoothness 0.25, c is 0.0625, and
    // with g = 0.01 the coefficient is about 0.067; as smoothness nears 0.5 it approaches 1 and
    // the filter becomes transparent.
    const float c = c2 * c2 * c2 * c2;
    // In the gates mode just the first output is filtered, which leaves the edges of the others
    // sharp.
    const size_t channels = output_mode == OUTPUT_MODE_GATES ? 1 : 4;
    for (size_t ch = 0; ch < channels; ++ch) {
      // The cutoff follows the channel's frequency as set by Step, so Smooth has to run after the
      // samples are rendered.
      const float g = output_mode == OUTPUT_MODE_FREQUENCY ? ramp_generator_.frequency[ch]
                                                           : ramp_generator_.frequency[0];
      const float coefficient = g * 0.5f + (1.0f - g * 0.5f) * c;
      float s1 = filter_state_[0][ch];
      float s2 = filter_state_[1][ch];
      for (size_t i = 0; i < size; ++i) {
        s1 += (out[i].channel[ch] - s1) * coefficient;
        s2 += (s1 - s2) * coefficient;
        out[i].channel[ch] = s2;
      }
      filter_state_[0][ch] = s1;
      filter_state_[1][ch] = s2;
    }
  }
}

template <RampMode ramp_mode, Range range>
PolySlopeGenerator::Targets PolySlopeGenerator::TargetsOf(float frequency, float pw, float shape,
                                                          float smoothness, float shift) {
  constexpr bool audio = range == RANGE_AUDIO;
  constexpr bool looping = ramp_mode == RAMP_MODE_LOOPING;
  // Shift becomes -1 to 1. Shape becomes a wavetable position, 0 to 3.9999 for audio loops and 5
  // to 10.9999 otherwise, so the two groups use separate regions. Fold stays 0 up to smoothness
  // 0.5, where the low-pass ends, so the two effects do not overlap.
  return {frequency, pw, 2.0f * shift - 1.0f,
          (audio && looping) ? 3.9999f * shape : 5.0f + 5.9999f * shape,
          std::max(0.0f, 2.0f * smoothness - 1.0f)};
}

// Other output modes leave ratio_source as it was; they use at most channel 0's ratio, which is 1
// in both tables.
template <OutputMode output_mode, Range range>
void PolySlopeGenerator::PickRatios(float shift) {
  if constexpr (output_mode == OUTPUT_MODE_FREQUENCY) {
    const int32_t row = ratio_index_quantizer_.Process(shift);
    ramp_generator_.ratio_source =
        range == RANGE_AUDIO ? audio_ratio_table_[row] : control_ratio_table_[row];
  }
}

// Handles a block of one sample without ramps. Land must come before RenderSample, which reads the
// landed members, and Smooth after it, for the frequencies that Step writes.
template <RampMode ramp_mode, OutputMode output_mode, Range range>
inline void PolySlopeGenerator::RenderOneInternal(float shift, uint8_t gate_flags, const float* ramp,
                                                  OutputSample* out) {
  PickRatios<output_mode, range>(shift);
  Land(TargetsOf<ramp_mode, range>(conditioned_.frequency, conditioned_.pw, conditioned_.shape,
                                   conditioned_.smoothness, shift));
  RenderSample<ramp_mode, output_mode, range>(gate_flags, ramp, out[0].channel);
  Smooth(output_mode, conditioned_.smoothness, out, 1);
}

template <RampMode ramp_mode, OutputMode output_mode, Range range>
void PolySlopeGenerator::RenderOneEntry(PolySlopeGenerator& g, float shift, uint8_t gate_flags,
                                        const float* ramp, OutputSample* out) {
  g.RenderOneInternal<ramp_mode, output_mode, range>(shift, gate_flags, ramp, out);
}

template <RampMode ramp_mode, OutputMode output_mode, Range range>
void PolySlopeGenerator::RenderInternal(float frequency, float pw, float shape, float smoothness,
                                        float shift, const uint8_t* gate_flags, const float* ramp,
                                        OutputSample* out, size_t size) {
  PickRatios<output_mode, range>(shift);
  // Returns before the division by size below.
  if (size == 0) return;

  // Per-sample steps of the block ramps; the last sample lands on the targets.
  const Targets t = TargetsOf<ramp_mode, range>(frequency, pw, shape, smoothness, shift);
  const float inv = 1.0f / static_cast<float>(size);
  const float frequency_step = (t.frequency - frequency_) * inv;
  const float pw_step = (t.pw - pw_) * inv;
  const float shift_step = (t.shift - shift_) * inv;
  const float shape_step = (t.shape - shape_) * inv;
  const float fold_step = (t.fold - fold_) * inv;
  for (size_t i = 0; i < size; ++i) {
    // Setting the targets directly stops rounding errors from building up over blocks. For four
    // samples from 0.01 to 0.02 the frequency goes 0.0125, 0.015, 0.0175 and then exactly the
    // target.
    if (i == size - 1) {
      Land(t);
    } else {
      frequency_ += frequency_step;
      pw_ += pw_step;
      shift_ += shift_step;
      shape_ += shape_step;
      fold_ += fold_step;
    }
    // Missing gate flags read as low, so an AR envelope without gates or a ramp stays in its
    // release.
    RenderSample<ramp_mode, output_mode, range>(gate_flags != nullptr ? gate_flags[i] : 0,
                                                ramp != nullptr ? ramp + i : nullptr, out[i].channel);
  }
}

// Advances the ramp generator by one sample, then turns its phases into four outputs according to
// the output mode. The mode tests are resolved at compile time, so an instance carries just its
// own branch.
template <RampMode ramp_mode, OutputMode output_mode, Range range>
[[gnu::always_inline]] inline void PolySlopeGenerator::RenderSample(uint8_t flags, const float* ramp,
                                                                    float* o) {
  constexpr bool audio = range == RANGE_AUDIO;
  constexpr bool looping = ramp_mode == RAMP_MODE_LOOPING;
  const Luts& luts = *luts_;
  const int16_t* wavetable = luts.lut_wavetable;
  RampGenerator<4>& rg = ramp_generator_;
  const float f = frequency_;
  const float p = pw_;
  const float sh = shift_;
  const float shp = shape_;
  const float fold = fold_;

  float slopes[4] = {p, p, p, p};
  if constexpr (output_mode == OUTPUT_MODE_SLOPE_PHASE && !looping) {
    // Spreads the slopes from p towards 1 for positive shift and towards 0 for negative, without
    // leaving that range. With p = 0.4 and sh = 0.5 the step is 0.1 and the slopes are 0.4, 0.5,
    // 0.6 and 0.7.
    const float s = sh > 0.0f ? sh / 3.0f * (1.0f - p) : sh / 3.0f * p;
    for (int c = 1; c < 4; ++c) slopes[c] = p + static_cast<float>(c) * s;
  }

  if (ramp != nullptr) {
    rg.template Step<ramp_mode, output_mode, range, true>(f, slopes, flags, *ramp);
  } else {
    rg.template Step<ramp_mode, output_mode, range, false>(f, slopes, flags, 0.0f);
  }

  // Shaped value of one channel at phase x with channel frequency g and slope q.
  auto shaped_ad = [&](float x, float g, float q) {
    const float v = Wavetable(wavetable, shp, SlopeWarp(x, SlopeClamp(q, g)));
    return 8.0f * UnipolarFold(luts, v, fold);
  };
  auto shaped_ar = [&](int c, float x) {
    // The phase goes in without SlopeWarp, because Step has already put the slope into the speed
    // of each half.
    const float level = TrackLevel(level_tracker_[c], x, Wavetable(wavetable, shp, x));
    return 8.0f * UnipolarFold(luts, level, fold);
  };
  auto shaped_loop_control = [&](float x, float g, float q) {
    const float v = Wavetable(wavetable, shp, SlopeWarp(x, SlopeClamp(q, g)));
    return 5.0f * BipolarFold(luts, v, fold);
  };
  // tau is the output of BandLimitedTriangle, which has the slope in it already, so no warp is
  // applied here either.
  auto shaped_loop_audio = [&](float tau) {
    return 5.0f * BipolarFold(luts, Wavetable(wavetable, shp, tau), fold);
  };

  const float x0 = rg.phase[0];
  const float g0 = rg.frequency[0];

  if constexpr (output_mode == OUTPUT_MODE_GATES || output_mode == OUTPUT_MODE_AMPLITUDE) {
    float v0;
    float extra[3] = {0.0f, 0.0f, 0.0f};  // outputs 1..3 of the gates mode
    constexpr bool gates = output_mode == OUTPUT_MODE_GATES;
    if constexpr (ramp_mode == RAMP_MODE_AD) {
      const float w = SlopeWarp(x0, SlopeClamp(p, g0));
      v0 = 8.0f * UnipolarFold(luts, Wavetable(wavetable, shp, w), fold);
      if constexpr (gates) {
        // Position 8 is fixed, so this output ignores shape and fold and follows just the slope.
        extra[0] = 8.0f * Wavetable(wavetable, 8.0f, w);
        extra[1] = x0 >= p ? 8.0f : 0.0f;
        extra[2] = x0 >= 1.0f ? 8.0f : 0.0f;
      }
    } else if constexpr (ramp_mode == RAMP_MODE_AR) {
      v0 = shaped_ar(0, x0);
      if constexpr (gates) {
        // Uses a second tracker, because the two outputs follow different curves and so reach
        // different levels when the gate changes.
        extra[0] = 8.0f * TrackLevel(level_tracker_[1], x0, Wavetable(wavetable, 8.0f, x0));
        extra[1] = x0 >= 0.5f ? 8.0f : 0.0f;
        extra[2] = x0 >= 1.0f ? 8.0f : 0.0f;
      }
    } else if constexpr (!audio) {
      const float w = SlopeWarp(x0, SlopeClamp(p, g0));
      v0 = 5.0f * BipolarFold(luts, Wavetable(wavetable, shp, w), fold);
      if constexpr (gates) {
        extra[0] = 10.0f * Wavetable(wavetable, 8.0f, w) - 5.0f;
        extra[1] = x0 >= p ? 8.0f : 0.0f;
        // A pulse at the start of the cycle, 96 samples long: at g0 = 0.001 it covers 0.096 of the
        // phase. Above g0 = 1/192 it is held at half a cycle.
        extra[2] = x0 < std::min(96.0f * g0, 0.5f) ? 8.0f : 0.0f;
      }
    } else {
      const float tau = BandLimitedTriangle(x0, g0, p, &blamp_carry_[0]);
      v0 = shaped_loop_audio(tau);
      if constexpr (gates) {
        extra[0] = 10.0f * tau - 5.0f;
        // The triangle and the two pulses need separate carry slots, since each holds its own
        // pending sample. All are one sample late, so the outputs stay aligned.
        extra[1] = 8.0f * BandLimitedPulse(x0, g0, p, &blamp_carry_[2]);
        extra[2] = 8.0f * (1.0f - BandLimitedPulse(x0, g0, std::min(96.0f * g0, 0.5f),
                                                   &blamp_carry_[3]));
      }
    }
    if constexpr (gates) {
      // Shift scales and inverts the first output alone; at sh = 0 it is silent while the other
      // three go on.
      o[0] = sh * v0;
      o[1] = extra[0];
      o[2] = extra[1];
      o[3] = extra[2];
    } else {
      // Moves the signal across the outputs as shift leaves the centre: at sh = 0.5, m is 2.55, so
      // the second output gets 0.45 and the third 0.55. At the centre and at both extremes every
      // gain is 0.
      const float m = 5.1f * std::fabs(sh);
      const float v = sh < 0.0f ? -v0 : v0;
      for (int c = 0; c < 4; ++c) {
        const float gain = std::max(0.0f, 1.0f - std::fabs(m - static_cast<float>(c + 1)));
        // The audio curve lifts the middle of a crossfade: a gain of 0.5 becomes 0.75, while 0 and
        // 1 stay put.
        o[c] = audio ? v * gain * (2.0f - gain) : v * gain;
      }
    }
  } else if constexpr (output_mode == OUTPUT_MODE_SLOPE_PHASE) {
    if constexpr (ramp_mode == RAMP_MODE_AD) {
      for (int c = 0; c < 4; ++c) o[c] = shaped_ad(x0, g0, slopes[c]);
    } else if constexpr (ramp_mode == RAMP_MODE_AR) {
      for (int c = 0; c < 4; ++c) o[c] = shaped_ar(c, rg.phase[c]);
    } else {
      // At full shift the control range places the channels a quarter cycle apart, while in the
      // audio range the fourth ends a whole cycle away, back in phase with the first.
      const float spread = audio ? sh / 3.0f : sh / 4.0f;
      if constexpr (audio) {
        for (int c = 0; c < 4; ++c) {
          const float offset = -static_cast<float>(c) * spread;
          // The offset lies between -1 and 1, so one wrap in either direction is enough.
          float x = x0 + offset;
          if (x >= 1.0f) x -= 1.0f;
          if (x < 0.0f) x += 1.0f;
          // A moving offset adds to the channel's speed, so the corner correction uses the step
          // the phase really took, not g0 alone.
          const float g = g0 + (offset - phase_offset_[c]);
          if (offset != 0.0f) phase_offset_[c] = offset;
          o[c] = shaped_loop_audio(BandLimitedTriangle(x, g, p, &blamp_carry_[c]));
        }
      } else {
        // The four channels side by side: phase offset, limited slope, warp, wavetable, fold.
        const Lanes offset = Lanes{-0.0f, -1.0f, -2.0f, -3.0f} * spread;
        Lanes x = x0 + offset;
        // Both results are computed for all lanes and Select keeps one per lane, in place of the
        // branches of the audio version. The second line works on the result of the first.
        x = Select(x >= 1.0f, x - 1.0f, x);
        x = Select(x < 0.0f, x + 1.0f, x);
        const Lanes previous = LoadLanes(phase_offset_);
        const Lanes g = g0 + (offset - previous);
        StoreLanes(phase_offset_, Select(offset != 0.0f, offset, previous));
        // The vector form of shaped_loop_control: slope and shape are shared, while the slope
        // limit differs between lanes because g does.
        const Lanes v = Wavetable(wavetable, shp, SlopeWarp(x, SlopeClamp(Lanes(p), g)));
        StoreLanes(o, 5.0f * BipolarFold(luts, v, fold));
      }
    }
  } else {
    // Shift has already been spent on choosing the ratio row, so the channels differ here just in
    // phase and frequency and share one slope, shape and fold.
    for (int c = 0; c < 4; ++c) {
      const float x = rg.phase[c];
      const float g = rg.frequency[c];
      if constexpr (ramp_mode == RAMP_MODE_AD) {
        o[c] = shaped_ad(x, g, p);
      } else if constexpr (ramp_mode == RAMP_MODE_AR) {
        o[c] = shaped_ar(c, x);
      } else if constexpr (audio) {
        o[c] = shaped_loop_audio(BandLimitedTriangle(x, g, p, &blamp_carry_[c]));
      } else {
        o[c] = shaped_loop_control(x, g, p);
      }
    }
  }
}

}  // namespace tidal
