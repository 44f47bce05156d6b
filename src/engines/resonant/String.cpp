// Dispersive string: coefficients per block, glided per internal sample; the loop runs at the
// output rate, or slower (with interpolated output) for notes below 48,000 / 2,044 Hz.
#include "engines/resonant/String.h"

#include <cmath>

#include "engines/resonant/Filters.h"
#include "engines/resonant/Tables.h"

namespace resonant {
namespace {

constexpr int kStringMask = kStringDelaySize - 1;
constexpr int kStretchMask = kStretchDelaySize - 1;
constexpr float kMaxDelay = 2044.0f;

// Keeps a read offset finite and non-negative before it becomes an index; reads stay masked.
inline float SafeOffset(float position) {
  // NaN fails the comparison too and becomes 0, so the later integer conversion is defined.
  if (!(position > 0.0f)) return 0.0f;
  return position < 4095.0f ? position : 4095.0f;
}

}  // namespace

void String::Init(bool enable_dispersion) {
  enable_dispersion_ = enable_dispersion;
  frequency_ = 220.0f / 48000.0f;
  dispersion_ = 0.25f;
  brightness_ = 0.5f;
  damping_ = 0.3f;
  position_ = 0.8f;
  // The delay starts at its target of about 218 samples, while the pickup position, compensation
  // and filter gains start at 0 and glide in over the first block.
  delay_ = 1.0f / frequency_;
  clamped_position_ = 0.0f;
  previous_dispersion_ = 0.0f;
  previous_damping_compensation_ = 0.0f;
  dispersion_noise_ = 0.0f;
  // src_phase_ keeps its value: it is cleared only when the part is created.
  out_sample_[0] = out_sample_[1] = 0.0f;
  aux_sample_[0] = aux_sample_[1] = 0.0f;
  curved_bridge_ = 0.0f;
  for (float& s : string_) s = 0.0f;
  string_write_ = 0;
  for (float& s : stretch_) s = 0.0f;
  stretch_write_ = 0;
  fir_x1_ = fir_x2_ = 0.0f;
  fir_brightness_ = fir_brightness_increment_ = 0.0f;
  fir_damping_ = fir_damping_increment_ = 0.0f;
  SetDefaultCoefficients(iir_damping_filter_);
  dc_blocker_.x = 0.0f;
  dc_blocker_.pole = 1.0f - 20.0f / 48000.0f;
  dc_blocker_.y = 0.0f;
}

void String::Process(const float* in, float* out, float* aux, size_t size) {
  if (enable_dispersion_) {
    ProcessInternal<true>(in, out, aux, size);
  } else {
    ProcessInternal<false>(in, out, aux, size);
  }
}

float String::ReadHermite(float position) const {
  position = SafeOffset(position);
  int i = static_cast<int>(position);
  float t = position - static_cast<float>(i);
  // string_write_ counts down, so a larger index is an older sample.
  size_t base = static_cast<size_t>(string_write_ + i);
  return dspkit::InterpolateHermite(string_, base, t, static_cast<size_t>(kStringMask));
}

float String::ReadLinear(float position) const {
  position = SafeOffset(position);
  int i = static_cast<int>(position);
  float t = position - static_cast<float>(i);
  int base = string_write_ + i;
  float a = string_[base & kStringMask];
  float b = string_[(base + 1) & kStringMask];
  return a + (b - a) * t;
}

template <bool dispersive>
void String::ProcessInternal(const float* in, float* out, float* aux, size_t size) {
  float f = frequency_;
  float d = damping_;
  float b = brightness_;

  float delay = 1.0f / f;
  if (!(delay >= 4.0f)) delay = 4.0f;
  if (delay > kMaxDelay) delay = kMaxDelay;
  // The ratio is internal steps per output sample. At f = 0.00025 the delay of 4000 is cut to 2044
  // and the ratio becomes 0.511, so the loop runs about every second sample and keeps its pitch.
  float src_ratio = f * delay;
  if (!(src_ratio < 0.9999f)) {
    // With the phase at 1 and a ratio of 1, every output sample runs the loop and the
    // interpolation below returns the newest value unchanged.
    src_phase_ = 1.0f;
    src_ratio = 1.0f;
  }

  float decay_time = dspkit::PitchRatio(d * (2.0f - d) * 96.0f) * 0.07f * 48000.0f;
  // delay / src_ratio is the loop period in output samples. Scaling the loss per pass by it keeps
  // the ring time the same across notes, since low notes make fewer passes.
  float decay = -120.0f * delay / src_ratio / decay_time;
  float coefficient = dspkit::PitchRatio(decay > -127.0f ? decay : -127.0f);

  float noise_filter = 0.0f;
  if (dispersive) noise_filter = dspkit::PitchRatio((b - 1.0f) * 48.0f);

  b *= b;
  // b is already squared here: damping and brightness of 0.5 give 24 + 12 + 6 = 42.
  float cutoff = 24.0f + 48.0f * d * d + 24.0f * b;
  if (cutoff > 84.0f) cutoff = 84.0f;
  float damping_f = f * dspkit::PitchRatio(cutoff);
  if (damping_f > 0.499f) damping_f = 0.499f;

  // The top of the damping range fades toward a lossless loop. At 0.975, x is 0.5 and each value
  // moves halfway; at 1 the loop gain and b are both 1, so the FIR becomes a plain one-sample
  // delay.
  if (d >= 0.95f) {
    float x = (d - 0.95f) * 20.0f;
    coefficient += x * (1.0f - coefficient);
    b += x * (1.0f - b);
    damping_f += x * (0.4999f - damping_f);
    cutoff += x * (128.0f - cutoff);
  }

  float inverse_size = size > 0 ? 1.0f / static_cast<float>(size) : 0.0f;
  if (size > 0) {
    fir_brightness_increment_ = (b - fir_brightness_) * inverse_size;
    fir_damping_increment_ = (coefficient - fir_damping_) * inverse_size;
  } else {
    fir_brightness_ = b;
    fir_brightness_increment_ = 0.0f;
    fir_damping_ = coefficient;
    fir_damping_increment_ = 0.0f;
  }

  {
    float ff = damping_f * damping_f;
    // Polynomial approximation of tan(pi * damping_f). The damping term of 2 gives two equal real
    // poles, so the low-pass has no resonant peak to raise the loop gain.
    float g = damping_f *
              (3.14159265f +
               ff * (10.335366f + ff * (40.820698f + ff * (161.2053f + ff * (86.462036f + ff * 2799.8835f)))));
    SetCoefficients(iir_damping_filter_, g, 2.0f, 1.0f / (1.0f + 2.0f * g + g * g));
  }

  // Per-block glides, advanced once per internal sample.
  float target_position = 0.5f - 0.98f * std::fabs(position_ - 0.5f);
  // Shortens the delay line to make room for the delay of the low-pass, so the cutoff does not
  // detune the note.
  float target_compensation = 1.0f - InterpolateAt(lut_svf_shift, cutoff, 256);
  float delay_increment = (delay - delay_) * inverse_size;
  float position_increment = (target_position - clamped_position_) * inverse_size;
  float compensation_increment = (target_compensation - previous_damping_compensation_) * inverse_size;
  float dispersion_increment = (dispersion_ - previous_dispersion_) * inverse_size;

  for (size_t n = 0; n < size; ++n) {
    src_phase_ += src_ratio;
    if (src_phase_ > 1.0f) {
      src_phase_ -= 1.0f;

      delay_ += delay_increment;
      clamped_position_ += position_increment;
      previous_damping_compensation_ += compensation_increment;
      float s;
      if (dispersive) {
        previous_dispersion_ += dispersion_increment;
        float dispersion = previous_dispersion_;
        float white = 2.0f * dspkit::Random::NextFloat() - 1.0f;
        dispersion_noise_ += noise_filter * (white / (noise_filter + 0.2f) - dispersion_noise_);

        // The sign of dispersion picks the effect: above 0 it splits the delay with an all-pass,
        // above 0.75 it adds delay noise as well, and below 0 it curves the bridge.
        float stretch_point = dispersion > 0.0f ? dispersion * (2.0f - dispersion) * 0.475f : 0.0f;
        float noise_amount = dispersion > 0.75f ? (dispersion - 0.75f) * 4.0f : 0.0f;
        float bridge_curving = dispersion < 0.0f ? -dispersion : 0.0f;

        float total = (delay_ * previous_damping_compensation_ - 1.0f) *
                      (1.0f + 0.025f * noise_amount * noise_amount * dispersion_noise_ -
                       0.01f * bridge_curving * bridge_curving * curved_bridge_);
        float stretched = stretch_point * total;
        float rest = total - stretched;
        // At dispersion 0.5 a total of 100 splits into about 35.6 and 64.4. If either part is
        // under 4 samples the whole delay is read in one go, as it is for negative dispersion.
        if (stretched >= 4.0f && rest >= 4.0f) {
          // The magnitude stays below 0.618, which keeps the all-pass stable.
          float g = -0.618f * dispersion / (std::fabs(dispersion) + 0.15f);
          float v = ReadHermite(rest);
          int tap = static_cast<int>(SafeOffset(stretched));
          float t = stretch_[(stretch_write_ + tap) & kStretchMask];
          float w = v + g * t;
          stretch_[stretch_write_] = w;
          stretch_write_ = (stretch_write_ - 1) & kStretchMask;
          s = t - g * w;
        } else {
          s = ReadHermite(total);
        }

        // The blocker runs even with no curving, so its state is current when it is blended in. It
        // removes the offset that the uneven bridge builds up.
        float dc = s - dc_blocker_.x + dc_blocker_.pole * dc_blocker_.y;
        dc_blocker_.x = s;
        dc_blocker_.y = dc;
        s += (dc - s) * bridge_curving;

        float swing = std::fabs(s) - 0.025f;
        // Swings within 0.025 do nothing. Beyond that the sides differ: 0.125 gives 0.2 and -0.125
        // gives -0.3, which change the delay at the next step.
        curved_bridge_ = (s > 0.0f ? 1.0f : -1.5f) * 2.0f * (swing > 0.0f ? swing : 0.0f);
      } else {
        // The 1 subtracted here is the delay of the FIR, whose centre tap is the previous sample.
        s = ReadHermite(delay_ * previous_damping_compensation_ - 1.0f);
      }
      s += in[n];

      // The three taps sum to 1, so fir_damping_ alone sets the gain at low frequencies; at half
      // the internal rate the gain is further scaled by the brightness.
      float y = fir_damping_ * (0.5f * (1.0f + fir_brightness_) * fir_x1_ +
                                0.25f * (1.0f - fir_brightness_) * (s + fir_x2_));
      fir_x2_ = fir_x1_;
      fir_x1_ = s;
      fir_brightness_ += fir_brightness_increment_;
      fir_damping_ += fir_damping_increment_;

      float lp = LowPass(iir_damping_filter_, y);
      string_[string_write_] = lp;
      string_write_ = (string_write_ - 1) & kStringMask;

      out_sample_[1] = out_sample_[0];
      out_sample_[0] = lp;
      aux_sample_[1] = aux_sample_[0];
      // The pickup reads the same line at a fraction of its delay, so aux has a different comb
      // colour from out.
      aux_sample_[0] = ReadLinear(delay_ * clamped_position_);
    }
    // Adds to the buffers so that several strings can be summed; the caller must clear them first.
    out[n] += out_sample_[1] + (out_sample_[0] - out_sample_[1]) * src_phase_;
    aux[n] += aux_sample_[1] + (aux_sample_[0] - aux_sample_[1]) * src_phase_;
  }
}

template void String::ProcessInternal<true>(const float*, float*, float*, size_t);
template void String::ProcessInternal<false>(const float*, float*, float*, size_t);

}  // namespace resonant
