// Modal resonator: coefficients once per block, the modes' band-pass outputs four modes at a time
// for a run of samples, then the pickup weighting by a cosine recurrence sample by sample.
#include "engines/resonant/Resonator.h"

#include "engines/dspkit/LaneForms.h"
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

namespace {

using dspkit::Lanes;
using Bands = float[kMaxModes][Resonator::kRun];

// 2 cos(2 pi p) by a piecewise parabola, one sample or four.
template <class V>
inline V Parabola(V position) {
  const V x = position - 0.25f;
  const auto below = x < 0.0f;
  const auto above = x > 0.5f;
  const V t = dspkit::Select(below, V(-x), dspkit::Select(above, V(x - 0.5f), x));
  const V sign = dspkit::Select(below, V(16.0f), dspkit::Select(above, V(16.0f), V(-16.0f)));
  return sign * t * (1.0f - 2.0f * t);
}

// The pickup's sums of the first n modes (even ones to even, odd ones to odd) at sample s, or at
// samples s..s + 3, weighted by the cosine recurrence from c.
template <class V>
inline void Pickup(V c, int n, const Bands& bands, size_t s, V& sum_even, V& sum_odd) {
  V u_previous = c * 0.25f;
  V u(0.5f);
  sum_even = V(0.0f);
  sum_odd = V(0.0f);
  for (int k = 0; k < n; k += 2) {
    sum_even += (u + 0.5f) * dspkit::Load<V>(&bands[k][s]);
    V u_next = c * u - u_previous;
    u_previous = u;
    u = u_next;
    sum_odd += (u + 0.5f) * dspkit::Load<V>(&bands[k + 1][s]);
    u_next = c * u - u_previous;
    u_previous = u;
    u = u_next;
  }
}

}  // namespace

// Band-pass outputs of modes [0, modes) for count samples into bands[k][s], four modes at a time
// side by side, their states in lanes across the samples; four samples' outputs are turned into
// four modes' runs of samples.
void Resonator::BandPassRun(const float* in, int modes, float (*bands)[kRun], size_t count) {
  for (int k = 0; k < modes; k += 4) {
    const int used = modes - k < 4 ? modes - k : 4;
    alignas(16) float fields[5][4] = {};
    for (int j = 0; j < used; ++j) {
      const dspkit::StateVariableFilter& f = f_[k + j];
      fields[0][j] = f.g_;
      fields[1][j] = f.r_;
      fields[2][j] = f.h_;
      fields[3][j] = f.state_1_;
      fields[4][j] = f.state_2_;
    }
    const Lanes g = Lanes::load_aligned(fields[0]);
    const Lanes r = Lanes::load_aligned(fields[1]);
    const Lanes h = Lanes::load_aligned(fields[2]);
    Lanes state_1 = Lanes::load_aligned(fields[3]);
    Lanes state_2 = Lanes::load_aligned(fields[4]);
    const auto band_pass = [&](float x) {
      const Lanes hp = h * (Lanes(0.125f * x) - r * state_1 - g * state_1 - state_2);
      const Lanes bp = g * hp + state_1;
      state_1 = g * hp + bp;
      const Lanes lp = g * bp + state_2;
      state_2 = g * bp + lp;
      return bp;
    };
    size_t s = 0;
    for (; s + 4 <= count; s += 4) {
      Lanes b0 = band_pass(in[s]);
      Lanes b1 = band_pass(in[s + 1]);
      Lanes b2 = band_pass(in[s + 2]);
      Lanes b3 = band_pass(in[s + 3]);
      dspkit::Transpose(b0, b1, b2, b3);
      b0.store_aligned(&bands[k][s]);
      b1.store_aligned(&bands[k + 1][s]);
      b2.store_aligned(&bands[k + 2][s]);
      b3.store_aligned(&bands[k + 3][s]);
    }
    for (; s < count; ++s) {
      alignas(16) float bp[4];
      band_pass(in[s]).store_aligned(bp);
      for (int j = 0; j < 4; ++j) {
        bands[k + j][s] = bp[j];
      }
    }
    state_1.store_aligned(fields[3]);
    state_2.store_aligned(fields[4]);
    for (int j = 0; j < used; ++j) {
      f_[k + j].state_1_ = fields[3][j];
      f_[k + j].state_2_ = fields[4][j];
    }
  }
}

void Resonator::Process(const float* in, float* out, float* aux, size_t size) {
  const int n = ComputeFilters();
  float position = previous_position_;
  const float step = size > 0 ? (position_ - previous_position_) / static_cast<float>(size) : 0.0f;
  if (n < 1) {
    for (size_t s = 0; s < size; ++s) {
      position += step;
      out[s] = 0.0f;
      aux[s] = 0.0f;
    }
  }
  // Modes are read in pairs: an odd count reads the one after them too.
  const int modes = n + (n & 1);
  for (size_t done = 0; n >= 1 && done < size; done += kRun) {
    const size_t count = size - done < kRun ? size - done : kRun;
    alignas(16) Bands bands;
    BandPassRun(in + done, modes, bands, count);
    // Four samples side by side, their positions still stepped one after another.
    size_t s = 0;
    for (; s + 4 <= count; s += 4) {
      const float p0 = position += step;
      const float p1 = position += step;
      const float p2 = position += step;
      const float p3 = position += step;
      Lanes even, odd;
      Pickup(Parabola(Lanes{p0, p1, p2, p3}), n, bands, s, even, odd);
      even.store_unaligned(out + done + s);
      odd.store_unaligned(aux + done + s);
    }
    for (; s < count; ++s) {
      position += step;
      Pickup(Parabola(position), n, bands, s, out[done + s], aux[done + s]);
    }
  }
  if (size > 0) previous_position_ = position;
}

}  // namespace resonant
