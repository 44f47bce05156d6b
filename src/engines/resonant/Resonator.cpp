// Modal resonator: coefficients once per block, pickup weighting by a cosine recurrence.
#include "engines/resonant/Resonator.h"

#include "engines/resonant/Filters.h"
#include "engines/resonant/Tables.h"

namespace resonant {

void Resonator::Init() {
  frequency_ = 220.0f / 48000.0f;
  structure_ = 0.25f;
  brightness_ = 0.5f;
  position_ = 0.999f;
  previous_position_ = 0.0f;
  damping_ = 0.3f;
  resolution_ = kMaxModes;
  for (dspkit::StateVariableFilter& f : f_) {
    SetDefaultCoefficients(f);
  }
}

int Resonator::ComputeFilters() {
  float stiffness = InterpolateTable(lut_stiffness, structure_, 256);
  float q = 500.0f * InterpolateTable(lut_4_decades, damping_, 256);

  float a = 1.0f - structure_;
  a *= a;
  a *= a;
  a *= a;
  float b = (1.0f - 0.2f * a) * brightness_;
  float q_loss = b * (2.0f - b) * 0.85f + 0.15f;
  float q_loss_rate = structure_ * (2.0f - structure_) * 0.1f;

  // With a stiffness and a fundamental of no negative sign, every partial is at least the one
  // before: past the first one held at the top, all are held and none is ever read.
  const bool rising = !(stiffness < 0.0f) && frequency_ >= 0.0f;
  float stretch = 1.0f;
  float harmonic = frequency_;
  int count = 0;
  int modes = resolution_ < kMaxModes ? resolution_ : kMaxModes;
  for (int i = 0; i < modes; ++i) {
    float f = harmonic * stretch;
    const bool held = f >= 0.49f;
    if (held) {
      f = 0.49f;
    } else {
      count = i + 1;
    }
    float g = dspkit::FastTanPi(f);
    float r = 1.0f / (1.0f + q * f);
    SetCoefficients(f_[i], g, r, 1.0f / (1.0f + r * g + g * g));
    if (held && rising) {
      break;
    }
    stretch += stiffness;
    stiffness *= stiffness < 0.0f ? 0.93f : 0.98f;
    q_loss += q_loss_rate * (1.0f - q_loss);
    harmonic += frequency_;
    q *= q_loss;
  }
  return count;
}

void Resonator::Process(const float* in, float* out, float* aux, size_t size) {
  int n = ComputeFilters();
  float position = previous_position_;
  float step = size > 0 ? (position_ - previous_position_) / static_cast<float>(size) : 0.0f;

  for (size_t s = 0; s < size; ++s) {
    position += step;
    if (n < 1) {
      out[s] = 0.0f;
      aux[s] = 0.0f;
      continue;
    }
    // 2 cos(2 pi p) by a piecewise parabola.
    float x = position - 0.25f;
    float t;
    float sign;
    if (x < 0.0f) {
      t = -x;
      sign = 16.0f;
    } else if (x > 0.5f) {
      t = x - 0.5f;
      sign = 16.0f;
    } else {
      t = x;
      sign = -16.0f;
    }
    float c = sign * t * (1.0f - 2.0f * t);

    float u_previous = c * 0.25f;
    float u = 0.5f;
    float input = 0.125f * in[s];
    float sum_even = 0.0f;
    float sum_odd = 0.0f;
    for (int k = 0; k < n; k += 2) {
      sum_even += (u + 0.5f) * BandPass(f_[k], input);
      float u_next = c * u - u_previous;
      u_previous = u;
      u = u_next;
      sum_odd += (u + 0.5f) * BandPass(f_[k + 1], input);
      u_next = c * u - u_previous;
      u_previous = u;
      u = u_next;
    }
    out[s] = sum_even;
    aux[s] = sum_odd;
  }
  if (size > 0) previous_position_ = position;
}

}  // namespace resonant
