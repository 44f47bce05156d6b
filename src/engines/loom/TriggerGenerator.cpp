/*
 * Produces one record per sample (trigger, gate, sub-sample position, regularity, phase) telling
 * when grains or repeats start. A latched button with a gate input divides or randomly thins the
 * incoming pulses; otherwise density picks a regular pulse train, a random one, or in the narrow
 * middle zone one trigger per rising edge. The branches share the phase and carry it from block to
 * block, along with the edge state and measured intervals, so blocks must be rendered in order
 * after Init.
 */
#include "engines/loom/TriggerGenerator.h"

#include "engines/dspkit/Dsp.h"
#include "engines/dspkit/Random.h"
#include "engines/loom/Tables.h"

namespace loom {

namespace {
constexpr size_t kMaxBlock = 64;
}  // namespace

void TriggerGenerator::Init(float sample_rate) {
  const int32_t half = static_cast<int32_t>(sample_rate / 2.0f);
  phase_ = 0.0f;
  increment_ = 1.0f / static_cast<float>(half);
  target_increment_ = increment_;
  increment_coefficient_ = 1.0f;
  interval_scale_ = 1.0f;
  sample_period_ = 1.0f / sample_rate;
  last_division_ = 1;
  fast_clock_ = false;
  quantizer_ = {8, 0.075f, 8.0f, -0.5f, 0};
  base_frequency_ = 130.81277f / sample_rate;
  fast_clock_threshold_ = static_cast<int32_t>(sample_rate / 48.0f);
  selected_ = true;
  division_counter_ = 0;
  // Preset to half a second so that a first edge measures a usable interval: at 48 kHz, 24000
  // samples, the same as the initial increment.
  samples_since_edge_ = half;
  timeout_ = static_cast<int32_t>(4.0f * sample_rate);
  min_timeout_ = timeout_;
  gate_state_ = 0;
}

void TriggerGenerator::Render(SeedButtonState state, const uint8_t* gate, float density,
                              float density_modulation, float rate_modulation, Output* out,
                              size_t n) {
  // The divider uses the caller's edge flags as they are and needs no scratch array, so it takes
  // the whole block before the split below.
  if (state == SEED_BUTTON_LATCHED && gate != nullptr) {
    RenderDivider(gate, dspkit::Clamp(density + density_modulation + rate_modulation, 0.0f, 1.0f),
                  out, n);
    return;
  }
  const float d = dspkit::Clamp(density + density_modulation, 0.0f, 1.0f);
  const float m = dspkit::PitchRatio(60.0f * rate_modulation);

  // Frame flags of the seed button or gate input (blocks longer than 64 run in pieces).
  while (n > kMaxBlock) {
    Render(state, gate, density, density_modulation, rate_modulation, out, kMaxBlock);
    gate = gate != nullptr ? gate + kMaxBlock : nullptr;
    out += kMaxBlock;
    n -= kMaxBlock;
  }
  uint8_t flags[kMaxBlock];
  for (size_t i = 0; i < n; ++i) {
    // Edges are derived from the combined level and the previous sample's state, which outlives
    // the block, so a gate held across two blocks gives one rising edge.
    const bool high = state != SEED_BUTTON_RELEASED || (gate != nullptr && (gate[i] & GATE_FLAG_HIGH));
    const bool was_high = (gate_state_ & GATE_FLAG_HIGH) != 0;
    uint8_t f = GATE_FLAG_LOW;
    if (high) {
      f = was_high ? GATE_FLAG_HIGH : (GATE_FLAG_HIGH | GATE_FLAG_RISING);
    } else if (was_high) {
      f = GATE_FLAG_FALLING;
    }
    flags[i] = f;
    gate_state_ = f;
  }

  // The rate is highest at both ends of the density range and falls towards the middle: the pitch
  // argument runs from 0 at d = 0 to -92.16 near 0.48, and back to 0 between 0.52 and 1.
  if (d < 0.48f) {
    RenderPulseTrain(flags, base_frequency_ * dspkit::PitchRatio(-192.0f * d) * m, false, out, n);
  } else if (d > 0.52f) {
    RenderPulseTrain(flags, base_frequency_ * 0.5f * dspkit::PitchRatio(-192.0f * (1.0f - d)) * m,
                     true, out, n);
  } else if (state == SEED_BUTTON_LATCHED) {
    for (size_t i = 0; i < n; ++i) {
      out[i] = {0, 0, 0.0f, 0.0f, phase_};
    }
  } else {
    // Falls from 1 at d = 0.48 to 0 at 0.52, so d = 0.5 gives 0.5.
    const float regularity = 1.0f - 25.0f * (d - 0.48f);
    for (size_t i = 0; i < n; ++i) {
      const bool rising = (flags[i] & GATE_FLAG_RISING) != 0;
      if (rising) {
        // Read the interval before clearing the count: edges 24000 samples apart make the phase
        // reach 1 in about the same time. A late edge finds it held at 1.
        increment_ = 1.0f / static_cast<float>(samples_since_edge_);
        phase_ = 0.0f;
        samples_since_edge_ = 0;
      } else {
        phase_ += increment_;
      }
      CountSample();
      phase_ = phase_ < 1.0f ? phase_ : 1.0f;
      out[i] = {static_cast<uint8_t>(rising ? 1 : 0),
                static_cast<uint8_t>((flags[i] & GATE_FLAG_HIGH) ? 1 : 0), 0.0f, regularity, phase_};
    }
  }
}

void TriggerGenerator::RenderPulseTrain(const uint8_t* flags, float frequency, bool random,
                                        Output* out, size_t n) {
  if (!random) {
    interval_scale_ = 1.0f;
  }
  const float regularity = random ? 0.0f : 1.0f;
  // The phase step changes only with the interval scale.
  const auto step_of = [frequency](float interval_scale) {
    // The upper bound keeps a step to a quarter cycle, so one subtraction is enough to wrap the
    // phase.
    return dspkit::Clamp(frequency * interval_scale, 0.000001f, 0.25f);
  };
  float step = step_of(interval_scale_);
  // The phase is a local copy: the records written may not change it.
  float phase = phase_;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t f = flags[i];
    const bool high = (f & GATE_FLAG_HIGH) != 0;
    if (high) {
      phase += step;
    }
    bool trigger = false;
    float sub_sample = 0.0f;
    if (f & GATE_FLAG_RISING) {
      phase = 0.0f;
      trigger = true;
    } else if (phase >= 1.0f) {
      phase -= 1.0f;
      // Time since the wrap in samples: phase 1.1 with step 0.25 gives 0.4. It needs the step that
      // caused the wrap, so a new random step is drawn only afterwards.
      sub_sample = phase / step;
      trigger = true;
    }
    if (trigger && random) {
      const float x = 0.1f + 0.9f * dspkit::Random::NextFloat();
      // The divisor is the start of the series for -ln(1 - x), giving roughly exponential
      // intervals, from about 0.105 to 2.083 times the nominal one.
      interval_scale_ = 1.0f / (x * (1.0f + x * (0.5f + x * (0.3333f + 0.25f * x))));
      step = step_of(interval_scale_);
    }
    // A phase left at 1 by the one-trigger-per-edge case can wrap here while the gate is low;
    // masking with high suppresses that trigger.
    out[i].trigger = static_cast<uint8_t>(trigger && high ? 1 : 0);
    out[i].gate = static_cast<uint8_t>(high && phase < 0.5f ? 1 : 0);
    out[i].subSample = sub_sample;
    out[i].regularity = regularity;
    out[i].phase = phase;
  }
  phase_ = phase;
}

void TriggerGenerator::RenderDivider(const uint8_t* gate, float density, Output* out, size_t n) {
  int32_t division = 1;
  float p;
  if (density < 0.48f) {
    float x = density * 2.15f * quantizer_.scale + quantizer_.offset;
    // Hysteresis pulls x towards the last index: going from 3 to 4 takes x of about 3.575, going
    // back takes x below about 3.425.
    x += x > static_cast<float>(quantizer_.index) ? -quantizer_.hysteresis : quantizer_.hysteresis;
    int32_t index = x + 0.5f > 0.0f ? static_cast<int32_t>(x + 0.5f) : 0;
    index = index < quantizer_.steps - 1 ? index : quantizer_.steps - 1;
    quantizer_.index = index;
    division = kDivisionRatios[index];
    // Above any draw, so no pulse is lost to chance; p >= 1 also marks exact division further
    // down.
    p = 1.01f * 1.01f;
  } else {
    float x = (density - 0.52f) * 2.15f;
    // Densities from 0.48 to 0.52 give p = 0, which selects no pulse.
    x = x > 0.0f ? x : 0.0f;
    p = x * x;
  }
  const float regularity = p >= 1.0f ? 1.0f : 0.0f;

  for (size_t i = 0; i < n; ++i) {
    increment_ += increment_coefficient_ * (target_increment_ - increment_);
    phase_ += increment_;
    const uint8_t flags = gate[i];
    if (flags & GATE_FLAG_RISING) {
      // After a long pause the count restarts, so the next accepted pulse is selected whatever the
      // division. The test uses the old timeout, before this interval replaces it.
      if (samples_since_edge_ >= timeout_) {
        division_counter_ = 0;
        phase_ = 0.0f;
      }
      timeout_ = min_timeout_ > 4 * samples_since_edge_ ? min_timeout_ : 4 * samples_since_edge_;
      // Edges closer than 1/48 second switch to triggers from the phase; at 48 kHz that means
      // under 1000 samples to enter and 1008 or more to leave.
      fast_clock_ = p >= 1.0f &&
                    samples_since_edge_ < fast_clock_threshold_ + (fast_clock_ ? 8 : 0);
      const float u = dspkit::Random::NextFloat();
      if (u < p) {
        selected_ = (division_counter_ % division) == 0;
        if (selected_) {
          const float period = static_cast<float>(samples_since_edge_);
          if (p < 1.0f) {
            // Expected spacing of accepted pulses: period 12000 with p = 0.25 gives 1/48000 per
            // sample.
            target_increment_ = p / period;
            phase_ = 0.0f;
            increment_coefficient_ = 1.0f;
          } else {
            target_increment_ = 1.0f / (period * static_cast<float>(division));
            if (!fast_clock_) {
              phase_ = 0.0f;
              increment_coefficient_ = 1.0f;
            } else {
              const bool tracking =
                  division == last_division_ &&
                  target_increment_ >= increment_ * (0.98f - 2.0f / period) &&
                  target_increment_ <= increment_ * (1.02f + 2.0f / period);
              // While the clock is steady the increment glides to its target, smoothing
              // whole-sample jitter in the period (480 samples at 48 kHz give a coefficient of
              // 0.01). A new division or a larger tempo change jumps at once.
              increment_coefficient_ = tracking ? sample_period_ * period : 1.0f;
            }
          }
          last_division_ = division;
        } else if (p < 1.0f) {
          target_increment_ *= 1.0f - p;
        }
      } else {
        selected_ = false;
        if (p < 1.0f) {
          // A skipped pulse stretches the predicted interval, so the phase slows down while
          // waiting for the next accepted one.
          target_increment_ *= 1.0f - p;
        }
      }
      samples_since_edge_ = 0;
      // 48 is a multiple of every entry in kDivisionRatios, so the wrap does not disturb the
      // pattern.
      division_counter_ = (division_counter_ + 1) % 48;
    }
    CountSample();

    out[i].regularity = regularity;
    if (fast_clock_) {
      bool trigger = false;
      float sub_sample = 0.0f;
      if (phase_ >= 1.0f) {
        phase_ -= 1.0f;
        sub_sample = phase_ / increment_;
        trigger = true;
      }
      out[i].trigger = static_cast<uint8_t>(trigger ? 1 : 0);
      out[i].subSample = sub_sample;
      out[i].gate = static_cast<uint8_t>(phase_ < 0.5f ? 1 : 0);
    } else {
      // Slow clocks trigger on the input edge itself; the phase only reports progress and waits at
      // 1 for a late pulse.
      phase_ = phase_ < 1.0f ? phase_ : 1.0f;
      out[i].trigger = static_cast<uint8_t>((flags & GATE_FLAG_RISING) && selected_ ? 1 : 0);
      out[i].gate = static_cast<uint8_t>((flags & GATE_FLAG_HIGH) && selected_ ? 1 : 0);
      out[i].subSample = 0.0f;
    }
    out[i].phase = phase_;
  }
}

}  // namespace loom
