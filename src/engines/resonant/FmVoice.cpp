// FM voice: block setup of decays, ratio and feedback, then per-sample band followers,
// envelopes, glides and two table-sine operators.
#include "engines/resonant/FmVoice.h"

#include <cmath>

#include "engines/dspkit/Dsp.h"
#include "engines/resonant/Tables.h"

namespace resonant {
namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// Truncates toward zero and wraps modulo 2^32; out-of-range or NaN values stay defined.
inline uint32_t WrapToU32(float v) {
  // The test is negated so that NaN enters this branch too and becomes 0. The 4.0e18 limits lie
  // inside the int64 range, which keeps the cast defined; a negative value then wraps to a
  // backward phase step.
  if (!(v > -4.0e18f)) v = v != v ? 0.0f : -4.0e18f;
  if (v > 4.0e18f) v = 4.0e18f;
  return static_cast<uint32_t>(static_cast<int64_t>(v));
}

inline float Follow(float state, float target, float rising, float falling) {
  return state + (target - state) * (target > state ? rising : falling);
}

}  // namespace

void FMVoice::Init() {
  frequency_ = 220.0f / 48000.0f;
  ratio_ = 0.5f;
  brightness_ = 0.5f;
  damping_ = 0.5f;
  feedback_ = 0.0f;
  previous_carrier_frequency_ = frequency_;
  previous_modulator_frequency_ = frequency_;
  previous_brightness_ = 0.5f;
  previous_feedback_ = 0.0f;
  amplitude_envelope_ = 0.0f;
  brightness_envelope_ = 0.0f;
  gain_ = 0.0f;
  fm_amount_ = 0.0f;
  carrier_phase_ = 0;
  modulator_phase_ = 0;
  feedback_state_ = 0.0f;
  lp_filter_ = {kTwoPi * 160.0f / 48000.0f, 2.0f, 0.0f, 0.0f};
  hp_filter_ = {kTwoPi * 1600.0f / 48000.0f, 2.0f, 0.0f, 0.0f};
  follower_attack_[0] = 0.0033333334f;
  follower_attack_[1] = 0.010540926f;
  follower_attack_[2] = 0.12909944f;
  follower_decay_[0] = 0.00074535604f;
  follower_decay_[1] = 0.0033333334f;
  follower_decay_[2] = 0.010540926f;
  low_ = mid_ = high_ = 0.0f;
  brightness_estimate_ = 0.0f;
}

float FMVoice::Sine(uint32_t phase) {
  // The top 12 bits select one of 4096 steps and the low 20 bits become the fraction. Index i + 1
  // can reach 4096, so the table needs one entry beyond the last step.
  uint32_t i = phase >> 20;
  float t = static_cast<float>(phase << 12) * (1.0f / 4294967296.0f);
  float a = lut_sine[i];
  float b = lut_sine[i + 1];
  return a + (b - a) * t;
}

void FMVoice::Process(const float* in, float* out, float* aux, size_t size) {
  // Above 0.9, damping fades the envelopes out of the sound: 0.95 gives 0.5, and 1 gives 0, where
  // the gain settles at 1 whatever the input does.
  float envelope_amount = damping_ < 0.9f ? 1.0f : (1.0f - damping_) * 10.0f;
  // A per-sample factor that reaches 0.001, or -60 dB, after the number of samples in the divisor.
  // Damping 0 gives a tenth of a second; damping 1 adds 96 semitones, eight octaves, and so lasts
  // 256 times longer.
  float amp_decay = std::pow(0.001f, 1.0f / (dspkit::PitchRatio(96.0f * damping_) * 0.1f * 48000.0f));
  float bright_decay = std::pow(0.001f, 1.0f / (dspkit::PitchRatio(84.0f * damping_) * 0.1f * 48000.0f));

  float q = InterpolateTable(lut_fm_frequency_quantizer, ratio_, 128);
  float modulator_frequency = frequency_ * dspkit::PitchRatio(q);
  if (modulator_frequency > 0.5f) modulator_frequency = 0.5f;

  // The control is split at its centre: below 0.5 the carrier bends the modulator's frequency,
  // above 0.5 it shifts the modulator's phase. At 0.25, feedback is -0.5 and pitch_feedback 0.125.
  float feedback = 2.0f * (feedback_ - 0.5f);
  float pitch_feedback = feedback < 0.0f ? 0.5f * feedback * feedback : 0.0f;

  // The glides reach the new settings on the block's last sample. An empty block gets 0 instead of
  // a division by zero.
  float inverse_size = size > 0 ? 1.0f / static_cast<float>(size) : 0.0f;
  float carrier_increment = (frequency_ - previous_carrier_frequency_) * inverse_size;
  float modulator_increment = (modulator_frequency - previous_modulator_frequency_) * inverse_size;
  float brightness_increment = (brightness_ - previous_brightness_) * inverse_size;
  float feedback_increment = (feedback - previous_feedback_) * inverse_size;

  for (size_t n = 0; n < size; ++n) {
    float x = in[n];

    // The two filters are chained: the low output of the 1600 Hz one feeds the 160 Hz one, leaving
    // hp2, hp1 and lp1 as high, middle and low bands. lp must be updated before hp is computed
    // from it.
    hp_filter_.lp += hp_filter_.g * hp_filter_.bp;
    float hp2 = x - hp_filter_.r * hp_filter_.bp - hp_filter_.lp;
    hp_filter_.bp += hp_filter_.g * hp2;
    float lp2 = hp_filter_.lp;

    lp_filter_.lp += lp_filter_.g * lp_filter_.bp;
    float hp1 = lp2 - lp_filter_.r * lp_filter_.bp - lp_filter_.lp;
    lp_filter_.bp += lp_filter_.g * hp1;
    float lp1 = lp_filter_.lp;

    low_ = Follow(low_, std::fabs(lp1), follower_attack_[0], follower_decay_[0]);
    mid_ = Follow(mid_, std::fabs(hp1), follower_attack_[1], follower_decay_[1]);
    high_ = Follow(high_, std::fabs(hp2), follower_attack_[2], follower_decay_[2]);
    float total = low_ + mid_ + high_;
    // Purely low input gives 0, middle about 0.5 and high about 1; the 0.001 keeps silence from
    // dividing by zero.
    float estimate = (0.5f * mid_ + high_) / (total + 0.001f);
    brightness_estimate_ = Follow(brightness_estimate_, estimate, 0.05f, 0.001f);

    amplitude_envelope_ = Follow(amplitude_envelope_, total, 0.05f, 1.0f - amp_decay);
    brightness_envelope_ = Follow(brightness_envelope_, 2.0f * total * (2.0f - total) * brightness_estimate_,
                                  0.01f, 1.0f - bright_decay);

    previous_brightness_ += brightness_increment;
    // With brightness 0.5, b is 0.25, a is 0.5 and o is 0, so the envelope acts at half depth.
    // Past b = 0.5 the depth stays full and o adds constant modulation.
    float b = previous_brightness_ * previous_brightness_;
    float a = b < 0.5f ? 2.0f * b : 1.0f;
    float o = b < 0.5f ? 0.0f : 2.0f * b - 1.0f;
    float target = a * (0.5f + envelope_amount * (brightness_envelope_ - 0.5f)) + o;
    // Caps the change per sample at 0.005 to 0.02, so going from 0 to 2 at full depth takes at
    // least 100 samples instead of clicking.
    float limit = 0.005f + 0.015f * a;
    float delta = 2.0f * target - fm_amount_;
    if (delta > limit) delta = limit;
    if (delta < -limit) delta = -limit;
    fm_amount_ += delta;

    previous_carrier_frequency_ += carrier_increment;
    previous_modulator_frequency_ += modulator_increment;
    previous_feedback_ += feedback_increment;

    modulator_phase_ += WrapToU32(4294967296.0f * previous_modulator_frequency_ *
                                  (1.0f + feedback_state_ * pitch_feedback));
    carrier_phase_ += WrapToU32(4294967296.0f * previous_carrier_frequency_);

    float f = previous_feedback_;
    float phase_feedback = f > 0.0f ? 0.25f * f * f : 0.0f;
    // Multiplying by 2^29 and then by 8 makes 2^32, so an offset of 1 is one full turn. The added
    // 4 is whole turns, which vanish in the wrap but keep the converted value positive for offsets
    // above -4.
    float modulator =
        Sine(modulator_phase_ + 8u * WrapToU32((feedback_state_ * phase_feedback + 4.0f) * 536870912.0f));
    float carrier = Sine(carrier_phase_ + 8u * WrapToU32((fm_amount_ * modulator + 4.0f) * 536870912.0f));
    feedback_state_ += (carrier - feedback_state_) * 0.1f;

    // The smoothing step is kept inside 0..1: a strongly negative modulation amount (very loud
    // input) would otherwise make the gain recursion grow without bound.
    float gain_step = 0.005f + 0.045f * fm_amount_;
    if (gain_step < 0.0f) gain_step = 0.0f;
    if (gain_step > 1.0f) gain_step = 1.0f;
    gain_ += (1.0f + envelope_amount * (amplitude_envelope_ - 1.0f) - gain_) * gain_step;

    out[n] = gain_ * (carrier + 0.5f * modulator);
    aux[n] = gain_ * 0.5f * modulator;
  }
}

}  // namespace resonant
