/*
 * Turns the time, shape, density and rate controls into delays and gains for eight read taps per
 * sample, plus a gate. Render chooses between a free-running mode, whose period follows density,
 * and a clocked mode, whose period DelayClock measures from edges and button presses. Taps form
 * two groups of four, so a new clock period can fade in on one group while the other keeps the old
 * one. Unfrozen, the taps are repeats at multiples of the period; frozen, they are paired readers
 * looping over segments of the recording. Init must run first, since it sets the capacity and the
 * per-sample rates.
 */
#include "engines/loom/DelayController.h"

#include "engines/dspkit/Dsp.h"
#include "engines/loom/Tables.h"

namespace loom {

namespace {

inline float Triangle(float p) { return p < 0.5f ? 2.0f * p : 2.0f - 2.0f * p; }

// Envelope of a repeat at phase p for shape s; loop readers get a flat window with short fades
// in place of the plain level below SHAPE 0.2.
inline float RepeatEnvelope(float p, float s, bool loop) {
  if (s < 0.2f) {
    // A sawtooth that rises within the first thousandth of the phase and falls to 0 at the end.
    // Shape blends it in from a flat level: at s = 0.1 it has half its depth.
    const float r = p < 0.001f ? 999.99994f * p : 1.0f - 1.001001f * (p - 0.001f);
    if (!loop) {
      return 1.0f + 5.0f * s * (r - 1.0f);
    }
    // The flat window for loops rises and falls within 0.5% of the phase at each end, since 100 *
    // 2p reaches 1 at p = 0.005.
    float f = 100.0f * Triangle(p);
    f = f < 1.0f ? f : 1.0f;
    return f + 5.0f * s * (r - f);
  }
  const float x = 5.0f * s;
  int32_t i = static_cast<int32_t>(x);
  // Limiting i to 4 keeps the read of entry i + 1 within index 5.
  i = i < 4 ? i : 4;
  const float a = kTapEnvelopeAttack[i] + (kTapEnvelopeAttack[i + 1] - kTapEnvelopeAttack[i]) *
                                              (x - static_cast<float>(i));
  // An attack of 0 goes straight to the falling part, so p / a never divides by zero.
  return p < a ? p / a : 1.0f - (p - a) / (1.0f - a);
}

}  // namespace

// Starts with quarter-second periods and a finished fade. Fades last between 20 ms and 250 ms, the
// tolerance is 1 ms, and edges 4 s or more apart are not measured.
void DelayClock::Init(float sample_rate) {
  period0 = period1 = period2 = sample_rate / 4.0f;
  phase = 1.0f;
  increment = 1.0f / (0.02f * sample_rate);
  maxIncrement = increment;
  minIncrement = 1.0f / (0.25f * sample_rate);
  tolerance = 0.001f * sample_rate;
  toleranceScale = 1.0f;
  pending = false;
  counter = 0;
  clockTimeout = static_cast<int32_t>(4.0f * sample_rate);
  ticks = 0;
}

// Measures the spacing of edges into period2 and decides when it becomes the playing period. force
// applies a newly measured period at once, even in the middle of a fade.
void DelayClock::Process(bool edge, bool force) {
  // The count stops at a ceiling so that a long silence cannot overflow it.
  if (counter < 0x3FFFFFFF) {
    ++counter;
  }
  phase = phase + increment < 1.0f ? phase + increment : 1.0f;
  if (edge || force) {
    if (counter < clockTimeout) {
      const float c = static_cast<float>(counter);
      const float previous_scale = toleranceScale;
      const float deviation = c > period1 ? c - period1 : period1 - c;
      // A jump beyond the tolerance replaces the period at once. Smaller jitter is averaged in by
      // a tenth, while the threshold for adopting the average shrinks with each steady edge to a
      // twentieth, so slow drift is followed too.
      if (deviation > tolerance) {
        toleranceScale = 1.0f;
        period2 = c;
      } else {
        toleranceScale = 0.95f * toleranceScale > 0.05f ? 0.95f * toleranceScale : 0.05f;
        period2 += 0.1f * (c - period2);
      }
      const float change = period2 > period1 ? period2 - period1 : period1 - period2;
      pending = pending || force || change > tolerance * previous_scale || deviation > tolerance;
    }
    counter = 0;
  }
  // Waits for the fade to end, when the outgoing group is silent. The tick swaps the groups' roles
  // and period0 takes the old period1, so the audible group keeps its period and full weight while
  // the silent one takes the new period.
  if (pending && (phase >= 1.0f || force)) {
    ++ticks;
    period0 = period1;
    period1 = period2;
    phase = 0.0f;
    // The fade lasts half the new period within the limits: at 48 kHz, a period of 6,000 samples
    // gives 3,000 samples, or 62.5 ms.
    increment = dspkit::Clamp(2.0f / period2, minIncrement, maxIncrement);
    pending = false;
  }
}

void DelayController::Init(float sample_rate, uint32_t capacity) {
  capacity_ = capacity;
  clock_.Init(sample_rate);
  for (LoopReader& r : readers_) {
    r = {0, 0, 0, 0.0f, 0.0f, 0.0f};
  }
  for (Quantizer& q : quantizers_) {
    q = {2, 0.05f, 2.0f, -0.5f, 0};
  }
  for (TapState& t : tap_states_) {
    t = {0.0f, 0.0f};
  }
  time_walk_.Init(0.1f / sample_rate);
  shape_walk_.Init(0.1f / sample_rate);
  oscillator_ = {0.0f, 0.17f / sample_rate};
  density_hysteresis_ = {0.0f, 0.0025f};
  rate_hysteresis_ = {0.0f, 0.0025f};
  frozen_time_hysteresis_ = {0.0f, 0.0025f};
  smoothed_time_ = 0.0f;
  shape_ramp_ = 0.0f;
  smoothed_density_modulation_ = 0.0f;
  rate_ratio_ramp_ = 1.0f;
  density_ramp_ = 0.0f;
  frozen_ = false;
  seed_state_ = SEED_BUTTON_RELEASED;
}

void DelayController::Render(SeedButtonState state, const uint8_t* gate, const bool* freeze,
                             float density, float density_modulation, float rate_modulation,
                             const RandomizedParameter& time, const RandomizedParameter& shape,
                             Output* out, size_t n) {
  // Free-running needs both a latched button and no gate input. Without a gate but with the button
  // not latched, the clock advances on presses alone.
  if (state == SEED_BUTTON_LATCHED && gate == nullptr) {
    RenderInternal<false>(state, gate, freeze, density, density_modulation, rate_modulation, time,
                          shape, out, n);
  } else {
    RenderInternal<true>(state, gate, freeze, density, density_modulation, rate_modulation, time,
                         shape, out, n);
  }
}

// Starts a reader on one of the equal segments that the recording divides into, chosen by the held
// time. Its gain is fixed here for the whole segment.
void DelayController::SetUpReader(LoopReader* reader, int32_t head, float period, float ratio,
                                  float gain) {
  // A segment is at least one sample and at most the whole recording.
  const float span = period * ratio;
  const float capacity = static_cast<float>(capacity_);
  const int32_t length = span >= 1.0f ? static_cast<int32_t>(span < capacity ? span : capacity) : 1;
  uint32_t positions = capacity_ / static_cast<uint32_t>(length);
  positions = positions > 1 ? positions : 1;
  Quantizer& q = quantizers_[head];
  // A new segment count makes the old index meaningless, so the hysteresis starts over from index
  // 0.
  if (q.positions != static_cast<int32_t>(positions)) {
    q.positions = static_cast<int32_t>(positions);
    q.hysteresis = 0.01f * static_cast<float>(positions);
    q.scale = static_cast<float>(positions);
    q.offset = -0.5f;
    q.index = 0;
  }
  float y = frozen_time_hysteresis_.held * q.scale + q.offset;
  // Pulls the value towards the current index, so a small wobble cannot switch segments. With 4
  // positions, index 0 and held time 0.6, y = 1.9 becomes 1.86, which rounds to segment 2.
  y += y > static_cast<float>(q.index) ? -q.hysteresis : q.hysteresis;
  int32_t index = y + 0.5f > 0.0f ? static_cast<int32_t>(y + 0.5f) : 0;
  index = index < q.positions - 1 ? index : q.positions - 1;
  q.index = index;
  reader->start = static_cast<uint32_t>(index) * static_cast<uint32_t>(length) + 68u;
  reader->remaining = static_cast<uint32_t>(length);
  reader->half = static_cast<uint32_t>(length) / 2;
  reader->phase = 0.0f;
  reader->increment = 1.0f / static_cast<float>(length);
  reader->gain = gain;
}

template <bool clocked>
void DelayController::RenderInternal(SeedButtonState state, const uint8_t* gate,
                                     const bool* freeze, float density, float density_modulation,
                                     float rate_modulation, const RandomizedParameter& time,
                                     const RandomizedParameter& shape, Output* out, size_t n) {
  // Rate modulation scales the period when free-running; when clocked it adds to the density
  // modulation instead.
  const float modulation = clocked ? density_modulation + rate_modulation : density_modulation;
  // Smoothed once per call, so the speed depends on the block size.
  smoothed_density_modulation_ += 0.05f * (modulation - smoothed_density_modulation_);
  const float d = dspkit::Clamp(density + smoothed_density_modulation_, 0.0f, 1.0f);
  const float t = time.Value(&time_walk_, n, 1.0f, true);
  const float s = shape.Value(&shape_walk_, n, 1.0f, true);
  const float q = dspkit::PitchRatio(-60.0f * rate_hysteresis_.Process(clocked ? 0.0f : rate_modulation));
  const float held_density = density_hysteresis_.Process(d);
  // Only the change from released to pressed counts, so holding the button taps the clock once.
  const bool press = clocked && state == SEED_BUTTON_PRESSED && seed_state_ == SEED_BUTTON_RELEASED;
  seed_state_ = state;
  // The steps below divide by n.
  if (n == 0) {
    return;
  }
  const float nf = static_cast<float>(n);
  // Staying below 1 keeps 5 * shape under 5 and so within the attack table.
  const float shape_target = 0.995f * s;
  const float shape_step = (shape_target - shape_ramp_) / nf;
  const float rate_step = (q - rate_ratio_ramp_) / nf;
  const float density_step = (held_density - density_ramp_) / nf;
  // The small excess lets the smoothed time pass 1, so the full multiple of 16 is reached rather
  // than only approached.
  const float time_input = 1.005f * t;
  const float capacity = static_cast<float>(capacity_);

  for (size_t i = 0; i < n; ++i) {
    Output& o = out[i];
    const bool last = i + 1 == n;
    // The last sample takes the target itself, so rounding in the steps does not build up between
    // blocks.
    density_ramp_ = last ? held_density : density_ramp_ + density_step;
    rate_ratio_ramp_ = last ? q : rate_ratio_ramp_ + rate_step;
    shape_ramp_ = last ? shape_target : shape_ramp_ + shape_step;
    const float delta = density_ramp_;
    const float rho = rate_ratio_ramp_;
    const float sigma = shape_ramp_;

    if (!clocked) {
      // The period is longest at density 0.5 and shrinks towards both ends.
      const float distance = delta > 0.5f ? delta - 0.5f : 0.5f - delta;
      float period = rho * capacity * dspkit::PitchRatio(-216.0f * distance);
      period = period > kMinDelay ? period : kMinDelay;
      // Short periods follow faster: 1,000 samples give 0.01, while 10,000 are held at the floor
      // of 0.005.
      const float c = dspkit::Clamp(10.0f / period, 0.005f, 0.7f);
      clock_.period0 += c * (period - clock_.period0);
      clock_.period1 = clock_.period0;
      clock_.phase = 1.0f;
    } else {
      const bool edge = gate != nullptr && (gate[i] & GATE_FLAG_RISING) != 0;
      clock_.Process(edge, press && i == 0);
    }

    oscillator_.phase += oscillator_.rate;
    if (oscillator_.phase >= 1.0f) {
      oscillator_.phase -= 1.0f;
    }

    float level[2];
    float ratio[2];
    float group_weight[2];
    float group_period[2];
    if (!clocked) {
      // Above density 0.5 a second voice at 0.77 of the period fades in, complete at 0.54, its
      // level swayed by the slow oscillator.
      const float w = dspkit::Clamp(25.0f * (delta - 0.5f), 0.0f, 1.0f);
      const float osc = 0.25f + 0.75f * (0.5f + 0.5f * SineOfPhase(oscillator_.phase));
      level[0] = 1.0f - 0.2f * w * osc;
      level[1] = 0.8f * w * osc;
      ratio[0] = 1.0f;
      ratio[1] = 0.77f;
      // Only group 1 sounds when free-running.
      group_weight[0] = 0.0f;
      group_weight[1] = 1.0f;
      group_period[0] = clock_.period0;
      group_period[1] = clock_.period1;
    } else {
      const float x = 20.0f * delta;
      int32_t index = static_cast<int32_t>(x);
      index = index < 0 ? 0 : (index > 20 ? 20 : index);
      const float y = dspkit::Clamp(
          (delta < 0.5f ? 4.0f : 1.5f) * (x - static_cast<float>(index) - 0.5f) + 0.5f, 0.0f, 1.0f);
      // Even table entries go to voice 0 and odd ones to voice 1. Moving from index 6 to 7, voice
      // 1 keeps entry 7 at full level and only the silent voice 0 changes, from entry 6 to entry
      // 8.
      const int32_t a = index & 1;
      ratio[a] = kRatio[index] * rho;
      ratio[1 - a] = kRatio[index + 1] * rho;
      level[a] = 1.0f - y;
      level[1 - a] = y;
      for (int32_t g = 0; g < 2; ++g) {
        const bool odd = ((clock_.ticks + g) & 1) != 0;
        group_period[g] = odd ? clock_.period1 : clock_.period0;
        group_weight[g] = odd ? clock_.phase : 1.0f - clock_.phase;
      }
    }
    // Right after a clock update the group fading in starts its repeats afresh.
    const bool updated = clocked && clock_.phase == 0.0f && clock_.counter == 0;
    // Matches the group that takes period1 and the rising weight above.
    const int32_t fading_in = (clock_.ticks & 1) != 0 ? 0 : 1;

    const bool frozen = freeze != nullptr && freeze[i];
    if (!frozen) {
      if (frozen_) {
        for (TapState& ts : tap_states_) {
          ts = {0.0f, 0.0f};
        }
      }
      if (updated) {
        for (int32_t slot = 4 * fading_in; slot < 4 * fading_in + 4; ++slot) {
          tap_states_[slot] = {0.0f, 0.0f};
        }
      }
      smoothed_time_ += 0.01f * (time_input - smoothed_time_);
      const float multiple = dspkit::Clamp(1.0f + 15.0f * smoothed_time_, 1.0f, 16.0f);
      const int32_t k = static_cast<int32_t>(multiple);
      // Crossfades from multiple k to k + 1 in a narrow band around the middle: a smoothed time of
      // 0.1 gives 2.5, so multiples 2 and 3 sound equally.
      const float x = dspkit::Clamp(8.0f * (multiple - static_cast<float>(k) - 0.5f) + 0.5f, 0.0f, 1.0f);
      float best = 0.0f;
      size_t best_slot = 0;
      for (int32_t j = 0; j < 8; ++j) {
        const int32_t b0 = j & 1;
        const int32_t b1 = (j >> 1) & 1;
        const int32_t g = (j >> 2) & 1;
        const float delay = dspkit::Clamp(
            group_period[g] * ratio[b1] * static_cast<float>(k + b0), kMinDelay, capacity);
        // The low bit depends on the parity of k + b0, so a multiple keeps its slot and envelope
        // phase when k changes: multiple 3 uses the same slot as k = 2, b0 = 1 and as k = 3, b0 =
        // 0.
        const size_t slot = static_cast<size_t>((((j ^ k) & 1) | (j & 2) | (j & 4)) ^ 1);
        TapState& ts = tap_states_[slot];
        ts.increment = 1.0f / delay;
        // Delays are in 1/1024 sample, so the capacity must stay below 2,097,152 samples to fit 32
        // bits.
        o.tap[slot].delay = static_cast<int32_t>(1024.0f * delay);
        const float v = group_weight[g] * (b0 ? x : 1.0f - x) * level[b1];
        o.tap[slot].gain = v * RepeatEnvelope(ts.phase, sigma, false);
        ts.phase += ts.increment;
        if (ts.phase >= 1.0f) {
          ts.phase -= 1.0f;
        }
        // The gate follows the tap with the largest level before its envelope; the envelope would
        // make the choice jump within a repeat.
        if (v > best) {
          best = v;
          best_slot = slot;
        }
      }
      o.gate = tap_states_[best_slot].phase < 0.5f;
    } else {
      // Cleared readers have nothing remaining, so the first readers of all four heads start a
      // segment on this very sample.
      if (!frozen_) {
        for (LoopReader& r : readers_) {
          r = {0, 0, 0, 0.0f, 0.0f, 0.0f};
        }
      }
      if (updated) {
        for (int32_t h = 2 * fading_in; h < 2 * fading_in + 2; ++h) {
          readers_[h] = {0, 0, 0, 0.0f, 0.0f, 0.0f};
          readers_[4 + h] = {0, 0, 0, 0.0f, 0.0f, 0.0f};
        }
      }
      frozen_time_hysteresis_.Process(time_input);
      // The second reader's level peaks at shape 0.6 and is 0 below 0.4 and above 0.8.
      const float b_level = 1.0f - (5.0f * sigma > 3.0f ? 5.0f * sigma - 3.0f : 3.0f - 5.0f * sigma);
      for (int32_t h = 0; h < 4; ++h) {
        const int32_t g = (h >> 1) & 1;
        LoopReader& a = readers_[h];
        LoopReader& b = readers_[4 + h];
        // Free-running: heads 0 and 1 are silent; clocked: the group weight applies at the tap.
        const float gain = level[h & 1] * (clocked ? 1.0f : group_weight[g]);
        // The first reader restarts when its segment runs out, and the second starts when the
        // first is halfway, so the second covers the first one's seam.
        if (a.remaining == 0) {
          SetUpReader(&a, h, group_period[g], ratio[h & 1], gain);
        } else if (a.remaining == a.half) {
          SetUpReader(&b, h, group_period[g], ratio[h & 1], gain);
        }
        const float weight = clocked ? group_weight[g] : 1.0f;
        Tap& tap_a = o.tap[2 * h];
        if (a.remaining == 0) {
          tap_a = {0, 0.0f};
        } else {
          // The delay shrinks by one per sample, from start + length down to start + 1, which
          // reads a still recording forwards.
          const uint32_t delay = a.start + a.remaining;
          tap_a.delay = static_cast<int32_t>(delay < capacity_ ? delay : capacity_) * 1024;
          tap_a.gain = a.gain * RepeatEnvelope(a.phase, sigma, true) * weight;
          --a.remaining;
          a.phase += a.increment;
        }
        Tap& tap_b = o.tap[2 * h + 1];
        if (b.remaining == 0) {
          tap_b = {0, 0.0f};
        } else {
          const uint32_t delay = b.start + b.remaining;
          tap_b.delay = static_cast<int32_t>(delay < capacity_ ? delay : capacity_) * 1024;
          tap_b.gain = b.gain * Triangle(b.phase) * (b_level > 0.0f ? b_level : 0.0f) * weight;
          --b.remaining;
          b.phase += b.increment;
        }
      }
      // Follows the first head of the group that is fading in, or of group 1 when free-running.
      const int32_t gate_head = clocked ? (((clock_.ticks + 1) & 1) != 0 ? 2 : 0) : 2;
      o.gate = readers_[gate_head].phase < 0.5f;
    }
    frozen_ = frozen;
  }
  if (!clocked) {
    // An even tick count with the phase at 1 gives group 1 the full weight, so a switch to clocked
    // mode continues on the group that was sounding.
    clock_.ticks = 0;
  }
}

}  // namespace loom
