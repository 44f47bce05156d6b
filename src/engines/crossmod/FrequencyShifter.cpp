// Frequency-shifter mode of the modulator: the modulator (with saturated feedback) is made a
// quadrature pair by an all-pass chain and multiplied by a quadrature carrier (the oscillator,
// or the carrier input through its own chain, rotated by the phase control). Timbre balances
// the two sidebands between the outputs; drive[1] is the dry/wet mix.
#include <cmath>

#include "engines/crossmod/FrequencyShifter.h"
#include "engines/crossmod/Modulator.h"
#include "engines/crossmod/Helpers.h"
#include "engines/crossmod/Tables.h"
#include "engines/dspkit/Dsp.h"

namespace crossmod {

namespace {

// Reads a 1,024-step wave at a phase in cycles, interpolating linearly. The index stops at 1023
// because entry i + 1 is read too, so a wave needs 1,025 entries. Phase 1.0 gives i = 1023 and f =
// 1, which lands on the last entry.
inline float ReadWave(const float* wave, float phase) {
  const float x = phase * 1024.0f;
  int i = static_cast<int>(x);
  i = i < 0 ? 0 : (i > 1023 ? 1023 : i);
  const float f = x - static_cast<float>(i);
  return wave[i] + (wave[i + 1] - wave[i]) * f;
}

// Takes the index in table entries, not turns; it is held so that i + 1 stays inside the table.
inline float ReadSin(float index) {
  int i = static_cast<int>(index);
  i = i < 0 ? 0 : (i > static_cast<int>(kSinSize) - 2 ? static_cast<int>(kSinSize) - 2 : i);
  const float f = index - static_cast<float>(i);
  return lut_sin[i] + (lut_sin[i + 1] - lut_sin[i]) * f;
}

}  // namespace

float ShiftFrequency(float shift_amount, float shift_modulation) {
  const float offset = shift_amount - 0.5f;
  // The weight w is 1 at the centre and reaches 0 about 0.27 away from it, handing the modulation
  // over from an added offset to a pitch bend.
  const float w = std::fmax(0.0f, 1.0f - 14.0f * offset * offset);
  const float x = shift_amount + shift_modulation * w;
  const float direction = x >= 0.5f ? 1.0f : -1.0f;
  const float d = 2.0f * std::fabs(x - 0.5f);
  // The two laws meet at d = 0.4: 62.5 * 0.064 = 4 Hz, and the exponential starts from 4 Hz.
  const float base = d > 0.4f ? dspkit::PitchRatio((d - 0.4f) * 180.0f) * 4.0f : 62.5f * d * d * d;
  // The direction inside the exponent makes positive modulation move the signed frequency upwards
  // on both sides: a downward shift shrinks.
  return direction * base * dspkit::PitchRatio(direction * 60.0f * shift_modulation * (1.0f - w));
}

void QuadratureOscillator::Render(float shape, float frequency_hz, float* out_i, float* out_q,
                                  size_t size) {
  if (size == 0) {
    return;
  }
  float target = frequency_hz * one_over_sample_rate_;
  // NaN becomes 0. The quarter-cycle limit also lets a single wrap per sample keep the phase in
  // range.
  target = target == target ? dspkit::Clamp(target, -0.25f, 0.25f) : 0.0f;
  shape = shape == shape ? dspkit::Clamp(shape, 0.0f, 1.0f) : 0.0f;
  const float inv_size = 1.0f / static_cast<float>(size);
  const float increment_step = (target - increment_) * inv_size;
  const float shape_step = (shape - shape_) * inv_size;
  for (size_t i = 0; i < size; ++i) {
    increment_ += increment_step;
    shape_ += shape_step;
    phase_ += increment_;
    if (phase_ >= 1.0f) {
      phase_ -= 1.0f;
    } else if (phase_ < 0.0f) {
      phase_ += 1.0f;
      // Adding 1 to a tiny negative phase can round to exactly 1.0, which would break the 0 <=
      // phase < 1 rule.
      if (phase_ >= 1.0f) {
        phase_ = 0.0f;
      }
    }
    // The factor just under 2 keeps shape 1 in the last pair: x = 1.9999 gives pair 1 and f =
    // 0.9999.
    const float x = shape_ * 1.9999f;
    int pair = static_cast<int>(x);
    pair = pair < 0 ? 0 : (pair > 1 ? 1 : pair);
    const float f = x - static_cast<float>(pair);
    // Even tables are in-phase and odd ones quadrature, so pair 0 blends tables 0 and 2 for I, 1
    // and 3 for Q.
    const float i0 = ReadWave(wav_table[2 * pair], phase_);
    const float i1 = ReadWave(wav_table[2 * pair + 2], phase_);
    const float q0 = ReadWave(wav_table[2 * pair + 1], phase_);
    const float q1 = ReadWave(wav_table[2 * pair + 3], phase_);
    out_i[i] = i0 + (i1 - i0) * f;
    out_q[i] = q0 + (q1 - q0) * f;
  }
}

// Needs size 1..96, which Process ensures: size divides the ramps, and the carrier is rendered for
// the whole block before the sample loop reads it.
void Modulator::ProcessEasterEgg(const ShortFrame* in, ShortFrame* out, size_t size) {
  const ModulatorParameters p = Sanitize(parameters_);
  const ModulatorParameters& previous = previous_parameters_;
  // Two rows of the oversampling buffer serve as scratch for the carrier pair.
  float* carrier_i = carrier_6x_[0];
  float* carrier_q = carrier_6x_[1];
  const float inv_size = 1.0f / static_cast<float>(size);

  // Quadrature carrier.
  if (p.carrier_shape != 0) {
    const float frequency = ShiftFrequency(p.shift_amount, p.shift_modulation);
    quadrature_oscillator_.Render(static_cast<float>(p.carrier_shape - 1) * 0.5f, frequency,
                                  carrier_i, carrier_q, size);
  } else {
    float phi = previous.phase_shift;
    const float phi_step = (p.phase_shift - previous.phase_shift) * inv_size;
    for (size_t i = 0; i < size; ++i) {
      float in_phase;
      float quadrature;
      carrier_chain_.Process(static_cast<float>(in[i].l) / 32768.0f, &in_phase, &quadrature);
      phi += phi_step;
      // Phase shift may be negative or many turns, so only its fraction reaches the table: -0.25
      // becomes 0.75.
      const float turns = phi - std::floor(phi);
      const float s = ReadSin(turns * 1024.0f);
      // A quarter turn is 256 of 1,024 entries, which turns the sine table into a cosine.
      const float c = ReadSin(turns * 1024.0f + 256.0f);
      carrier_i[i] = in_phase * s + quadrature * c;
      carrier_q[i] = quadrature * s - in_phase * c;
    }
  }

  float timbre = previous.timbre;
  float drive_0 = previous.drive[0];
  float drive_1 = previous.drive[1];
  const float timbre_step = (p.timbre - previous.timbre) * inv_size;
  const float drive_0_step = (p.drive[0] - previous.drive[0]) * inv_size;
  const float drive_1_step = (p.drive[1] - previous.drive[1]) * inv_size;
  for (size_t i = 0; i < size; ++i) {
    // Stepping before use makes the last sample reach the new values, where the next block starts.
    timbre += timbre_step;
    drive_0 += drive_0_step;
    drive_1 += drive_1_step;

    float m = static_cast<float>(in[i].r) / 32768.0f;
    if (p.carrier_shape != 0) {
      // With an internal carrier the left input is free, so it joins the modulator.
      m += static_cast<float>(in[i].l) / 32768.0f;
    }
    // Applied twice, this curve gives 1 - (1 - drive)^4, a fast rise: 0.5 becomes 0.75, then
    // 0.9375.
    float g = drive_0 * (2.0f - drive_0);
    g = g * (2.0f - g);
    const float shaping = 1.0f + 2.0f * (timbre - 0.5f) * (timbre - 0.5f);
    const float x = m + g * shaping * feedback_;
    const float y = dspkit::SoftSaturateBounded(x);
    // At zero drive z is m itself, without feedback or saturation.
    const float z = m + (y - m) * g;

    float modulator_i;
    float modulator_q;
    modulator_chain_.Process(z, &modulator_i, &modulator_q);
    // For pairs (cos a, sin a) and (cos b, sin b), the difference is cos(a + b) and the sum is
    // cos(a - b), so each keeps one sideband.
    const float up = modulator_i * carrier_i[i] - modulator_q * carrier_q[i];
    const float down = modulator_i * carrier_i[i] + modulator_q * carrier_q[i];

    const float fade_in = ReadXfade(lut_xfade_in, timbre);
    const float fade_out = ReadXfade(lut_xfade_out, timbre);
    const float a = down * fade_out + up * fade_in;
    const float b = up * fade_out + down * fade_in;
    // One-pole smoothing of the wet first output, read by the next sample; taken before the dry
    // mix, so drive[1] doesn't alter the loop.
    feedback_ += (a - feedback_) * 0.2f;

    const float dry = 1.0f - drive_1;
    out[i].l = ToShort(a + (m - a) * dry);
    out[i].r = ToShort(b + (m - b) * dry);
  }
  // Stored last, since `previous` refers to this member and supplies the ramp starts above.
  previous_parameters_ = p;
}

}  // namespace crossmod
