/*
 * Makes a ringing, pitched tone by sending a short exciter signal through 24 band-pass filters
 * tuned to a stretched harmonic series. The engine smooths harmonics and clears both outputs, the
 * voice builds an impulse or sparse noise and low-passes it into aux, and the resonator then adds
 * its response to out. Filter states persist between blocks, so a note's tail comes from the later
 * calls that carry no trigger. Init has to run before Render, because it sets the mode amplitudes
 * and obtains the scratch buffer.
 */
#include "engines/spectra/ModalEngine.h"

#include <algorithm>
#include <cmath>

#include "engines/dspkit/Random.h"

namespace spectra {

using dspkit::Clamp;

// Entries 0..16 rise linearly from -1/16 to 0, 16..19 are 0, 20..57 follow the geometric curve
// -0.01 + 0.00099435 x 1.12775^i, and 58..64 bend up to 2.
const float lut_stiffness[65] = {
    -0.0625f, -0.05859375f, -0.0546875f, -0.05078125f, -0.046875f, -0.04296875f,
    -0.0390625f, -0.03515625f, -0.03125f, -0.02734375f, -0.0234375f, -0.01953125f,
    -0.015625f, -0.01171875f, -0.0078125f, -0.00390625f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.0010095820762217045f, 0.0024167755618691444f, 0.004003018606454134f, 0.005791904404759407f,
    0.0078093199990689754f, 0.010084460489451885f, 0.01265025045722723f, 0.015543820336461067f, 0.01880704239010811f, 0.02248714305460453f,
    0.026637375354766846f, 0.03131780028343201f, 0.0365961492061615f, 0.042548805475234985f, 0.0492619164288044f, 0.05683262646198273f,
    0.06537049263715744f, 0.07499650120735168f, 0.08585770428180695f, 0.09810353070497513f, 0.1119137555360794f, 0.12748824059963226f,
    0.14505235850811005f, 0.1648602932691574f, 0.1871986985206604f, 0.21239084005355835f, 0.24080125987529755f, 0.27284112572669983f,
    0.30897408723831177f, 0.3497230112552643f, 0.3956776261329651f, 0.4475029408931732f, 0.5059459209442139f, 0.5718614459037781f,
    0.6461942195892334f, 0.7300230264663696f, 0.8245609998703003f, 0.9311782121658325f, 1.000037670135498f, 1.0056391954421997f,
    1.0480053424835205f, 1.1839905977249146f, 1.4571013450622559f, 2.0f, 2.0f,
};

void ResonatorSvf::Process(const float* f, const float* q, const float* gain, const float* in,
                           float* out, size_t size) {
  float g[4], r[4], h[4];
  for (size_t k = 0; k < 4; ++k) {
    g[k] = dspkit::FastTanPi(f[k]);
    r[k] = 1.0f / q[k];
    // hp depends on the band-pass and low-pass values of the same sample; h is the closed-form
    // solution of that loop, so no delay is needed in the feedback path.
    h[k] = 1.0f / (1.0f + r[k] * g[k] + g[k] * g[k]);
  }
  for (size_t i = 0; i < size; ++i) {
    const float x = in[i];
    float sum = 0.0f;
    for (size_t k = 0; k < 4; ++k) {
      const float hp = (x - (r[k] + g[k]) * state_1_[k] - state_2_[k]) * h[k];
      const float bp = g[k] * hp + state_1_[k];
      state_1_[k] = g[k] * hp + bp;
      state_2_[k] = state_2_[k] + 2.0f * g[k] * bp;
      // The band-pass is not normalised: its gain at the centre frequency is q, so a mode that
      // rings longer also comes out louder.
      sum += gain[k] * bp;
    }
    out[i] += sum;
  }
}

void Resonator::Init(float position, int32_t resolution) {
  resolution_ = std::clamp(resolution, 0, kMaxModes);
  float u = position - 0.25f;
  float sign;
  if (u < 0.0f) {
    u = -u;
    sign = 16.0f;
  } else if (u > 0.5f) {
    u -= 0.5f;
    sign = 16.0f;
  } else {
    sign = -16.0f;
  }
  // A parabola standing in for 2 cos(2 pi position), for positions from 0 to 1. Position 0.015
  // gives u = 0.235 and k = 0.53 x 0.235 x 16 = 1.9928, where the cosine gives 1.9911.
  const float k = (1.0f - 2.0f * u) * u * sign;
  // These seeds make the recurrence y_next = k y - y_previous produce 0.5 cos(i theta) with k = 2
  // cos(theta), so the amplitudes stay between 0 and 0.25 and mode 0 gets 0.25.
  float y_previous = k * 0.25f;
  float y = 0.5f;
  for (int32_t i = 0; i < kMaxModes; ++i) mode_amplitude_[i] = 0.0f;
  for (int32_t i = 0; i < resolution_; ++i) {
    mode_amplitude_[i] = (y + 0.5f) * 0.25f;
    const float y_next = k * y - y_previous;
    y_previous = y;
    y = y_next;
  }
  for (auto& bank : mode_filters_) bank.Init();
}

namespace {

float Stiffness(float structure) {
  const float x = Clamp(structure, 0.0f, 1.0f) * 64.0f;
  // Capping the index at 63 keeps i + 1 inside the table: structure 1 gives x = 64, i = 63 and t =
  // 1, which reads the last entry, 2.
  const int32_t i = std::min(static_cast<int32_t>(x), 63);
  const float t = x - static_cast<float>(i);
  return lut_stiffness[i] + (lut_stiffness[i + 1] - lut_stiffness[i]) * t;
}

}  // namespace

void Resonator::Process(float f0, float structure, float brightness, float damping,
                        const float* in, float* out, size_t size) {
  float stiffness = Stiffness(structure);
  auto decay_of = [](float s) { return s < 0.0f ? 0.93f : 0.98f; };
  // The divisor equals the stretch that the loop reaches at its third mode, so that mode stays at
  // 3 f0 for every structure while the others move around it. With stiffness 2 it is 1 + 2 + 1.96
  // = 4.96, and the first mode drops to about 0.2 f0.
  const float base = f0 / (1.0f + stiffness + stiffness * decay_of(stiffness));
  const float q_ratio = dspkit::PitchRatio(79.7f * damping);
  float q = 500.0f * q_ratio * q_ratio;
  const float b = brightness * (1.0f - 0.3f * structure) * (1.0f - 0.3f * damping);
  // Factor applied to q after each mode: 1 at b = 1, so high modes ring as long as low ones, and
  // 0.15 at b = 0, so they die away quickly.
  const float q_loss = 0.15f + 0.85f * b * (2.0f - b);
  float stretch = 1.0f;
  float f[4], qs[4], gains[4];
  for (int32_t i = 0; i < resolution_; ++i) {
    const float fi = Clamp(stretch * static_cast<float>(i + 1) * base, 0.0f, 0.499f);
    const size_t slot = static_cast<size_t>(i) & 3u;
    f[slot] = fi;
    qs[slot] = 1.0f + fi * q;
    // The gain falls towards zero near half the sample rate, so modes held at the 0.499 limit add
    // almost nothing (a factor of 0.002).
    gains[slot] = (1.0f - 2.0f * fi) * mode_amplitude_[i];
    // Modes are filtered only in complete groups of four, so the resolution must be a multiple of
    // four, as 24 is.
    if (slot == 3) {
      mode_filters_[i / 4].Process(f, qs, gains, in, out, size);
    }
    stretch += stiffness;
    stiffness *= decay_of(stiffness);
    q *= q_loss;
  }
}

void ModalVoice::Init() {
  excitation_filter_.Init();
  resonator_.Init(0.015f, 24);
}

void ModalVoice::Render(bool sustain, bool trigger, float accent, float f0, float structure,
                        float brightness, float damping, float* temp, float* out, float* aux,
                        size_t size) {
  // Accent moves brightness, and damping below, up by a quarter of the remaining range: 0.6 at
  // full accent becomes 0.7, and 1 is not exceeded.
  const float b = brightness + (1.0f - brightness) * accent * 0.25f;
  const float d = damping + (1.0f - damping) * accent * 0.25f;
  const float c = std::min((sustain ? 4.0f : 2.0f) * f0 *
                               dspkit::PitchRatio((sustain ? 36.0f : 60.0f) * ((2.0f - b) * b - 0.5f)),
                           0.499f);
  float r;
  if (!sustain) {
    std::fill(temp, temp + size, 0.0f);
    if (trigger) {
      // A low-pass filter's impulse response grows in height with its cutoff, so dividing by c
      // evens out the strike across pitches.
      temp[0] = (0.12f + 0.08f * accent) * (1.0f - 0.5f * d) *
                dspkit::PitchRatio(24.0f * c * c) / std::max(c, 1e-6f);
    }
    r = 0.6666667f;
  } else {
    const float b2 = brightness * brightness;
    // The offset keeps density above zero for the division below. Brightness 0.5 gives about
    // 0.0625, or one non-zero sample in 16, and the 4 - 3 x density factor makes sparse pulses
    // taller.
    const float density = b2 * b2 * 0.99995f + 0.00005f;
    for (size_t i = 0; i < size; ++i) {
      const float u = dspkit::Random::NextFloat();
      temp[i] = accent * (4.0f - 3.0f * density) * (u < density ? u / density : 0.0f);
    }
    r = 1.4285715f;
  }
  excitation_filter_.SetFrequencyAndDamping(c, r);
  for (size_t i = 0; i < size; ++i) {
    temp[i] = excitation_filter_.Process<dspkit::FILTER_MODE_LOW_PASS>(temp[i]);
    aux[i] += temp[i];
  }
  resonator_.Process(f0, structure, b, d, temp, out, size);
}

void ModalEngine::Init(dspkit::BufferAllocator* allocator) {
  temp_buffer_ = allocator != nullptr ? allocator->Allocate<float>(kMaxBlockSize) : nullptr;
  harmonics_lp_ = 0.0f;
  Reset();
}

// Silences the exciter filter and the modes but keeps the smoothed harmonics and the buffer.
void ModalEngine::Reset() { voice_.Init(); }

void ModalEngine::Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
                         bool* alreadyEnveloped) {
  (void)alreadyEnveloped;
  size = std::min(size, kMaxBlockSize);
  std::fill(out, out + size, 0.0f);
  std::fill(aux, aux + size, 0.0f);
  if (size == 0 || temp_buffer_ == nullptr) return;
  // Smoothing advances once per block, not per sample, so its speed depends on the block size;
  // after a jump, about 63% is covered in 100 blocks.
  harmonics_lp_ += 0.01f * (parameters.harmonics - harmonics_lp_);
  const float f0 = NoteFrequency(parameters.note);
  voice_.Render((parameters.trigger & TRIGGER_UNPATCHED) != 0,
                (parameters.trigger & TRIGGER_RISING) != 0, parameters.accent, f0, harmonics_lp_,
                parameters.timbre, parameters.morph, temp_buffer_, out, aux, size);
}

}  // namespace spectra
