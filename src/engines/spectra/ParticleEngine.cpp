/*
 * Rings randomly timed impulses through resonant filters, then low-passes and diffuses the sum.
 * ParticleEngine::Render turns the parameters into one density, gain, spread and q for all
 * particles, which add into cleared out and aux buffers; the post filter and then the Diffuser
 * work on out in place. The Diffuser sends its input through four all-passes into a loop of two
 * more, a low-pass and a long delay. Its ring comes from the allocator in Init; without one it
 * leaves the signal unchanged.
 */
#include "engines/spectra/ParticleEngine.h"

#include <algorithm>
#include <cmath>

#include "engines/dspkit/Random.h"
#include "engines/spectra/EngineMath.h"

namespace spectra {

void Particle::Init() {
  pre_gain_ = 0.0f;
  filter_ = dspkit::StateVariableFilter{};
}

void Particle::Render(bool sync, float density, float gain, float frequency, float spread, float q,
                      float* out, float* aux, size_t size) {
  // Without sync, an impulse falls on a sample with a probability of about density. As gain is 1 /
  // density, its height s / density lies between 0 and 1; a synced block opens with one of full
  // height.
  const float drawn = dspkit::Random::NextFloat();
  float s = sync ? density : drawn;
  bool can_randomize = true;
  for (size_t i = 0; i < size; ++i) {
    float impulse = 0.0f;
    if (s <= density) {
      impulse = gain * s;
      if (can_randomize) {
        // Retune once per block, at the first impulse.
        const float ratio = dspkit::PitchRatio(spread * (2.0f * dspkit::Random::NextFloat() - 1.0f));
        const float f = std::min(frequency * ratio, 0.25f);
        // Four times the q, or sixteen times the density, halves the level. The value stays until
        // a later block has an impulse, so an old ring decays with its tuning unchanged.
        pre_gain_ = 0.5f / std::sqrt(q * f * std::sqrt(density));
        SetFilter(filter_, TanPiShort(f), 1.0f / q);
        can_randomize = false;
      }
    }
    aux[i] += impulse;
    out[i] += FilterStep(filter_, impulse * pre_gain_).bp;
    s = dspkit::Random::NextFloat();
  }
}

void Diffuser::Init(dspkit::BufferAllocator* allocator) {
  buffer_ = allocator != nullptr ? allocator->Allocate<int16_t>(kSize) : nullptr;
  write_position_ = 0;
  // A cosine of amplitude 0.5 at 0.00018225 cycles per update (one update every 32 samples).
  lfo_y0_ = 0.49999967f;
  lfo_y1_ = 0.5f;
  lfo_coefficient_ = 1.99999869f;
  lp_state_ = 0.0f;
}

void Diffuser::Clear() {
  if (buffer_ != nullptr) std::fill(buffer_, buffer_ + kSize, static_cast<int16_t>(0));
  write_position_ = 0;
}

float Diffuser::Read(uint32_t base, uint32_t delay) const {
  return static_cast<float>(buffer_[(write_position_ + base + delay) & (kSize - 1)]) *
         (1.0f / 4096.0f);
}

float Diffuser::ReadInterpolated(uint32_t base, float delay) const {
  const uint32_t d = static_cast<uint32_t>(delay);
  const float t = delay - static_cast<float>(d);
  const float a = Read(base, d);
  const float b = Read(base, d + 1);
  return a + (b - a) * t;
}

void Diffuser::Write(uint32_t base, float value) {
  float v = value * 4096.0f;
  // Casting a value outside int16_t is undefined, so NaN becomes 0 and the rest saturates near
  // plus or minus 8.
  if (!(v > -32768.0f)) {
    v = std::isnan(v) ? 0.0f : -32768.0f;
  } else if (v > 32767.0f) {
    v = 32767.0f;
  }
  buffer_[(write_position_ + base) & (kSize - 1)] = static_cast<int16_t>(v);
}

void Diffuser::Process(float amount, float rt, float* inOut, size_t size) {
  if (buffer_ == nullptr) return;
  constexpr float kAp = 0.625f;
  for (size_t i = 0; i < size; ++i) {
    // The position moves down, so base + delay holds what was written at base that many samples
    // ago.
    write_position_ = (write_position_ + kSize - 1) & (kSize - 1);
    if ((write_position_ & 31) == 0) {
      const float y = lfo_coefficient_ * lfo_y1_ - lfo_y0_;
      lfo_y0_ = lfo_y1_;
      lfo_y1_ = y;
    }
    const float m = lfo_y0_ + 0.5f;
    const float x = inOut[i];
    float acc = x;

    auto all_pass = [&](uint32_t base, float r) {
      const float w = acc + kAp * r;
      Write(base, w);
      acc = r - kAp * w;
    };
    all_pass(0, Read(0, 125));
    all_pass(127, Read(127, 179));
    all_pass(308, Read(308, 268));
    // m runs from 0 to 1, so the furthest read is 578 + 443 + 1 = 1022, just short of the next
    // line's base at 1023.
    all_pass(578, ReadInterpolated(578, 400.0f + 43.0f * m));

    const float loop = ReadInterpolated(4688, 3070.0f + 340.0f * m);
    lp_state_ += 0.75f * (acc + rt * loop - lp_state_);

    {
      const float r = Read(1023, 1652);
      const float t = lp_state_ - kAp * r;
      Write(1023, t);
      acc = r + kAp * t;
    }
    all_pass(2677, Read(2677, 2009));
    Write(4688, acc);

    inOut[i] = x + amount * (2.0f * acc - x);
  }
}

void ParticleEngine::Init(dspkit::BufferAllocator* allocator) {
  for (auto& particle : particle_) particle.Init();
  diffuser_.Init(allocator);
  post_filter_ = dspkit::StateVariableFilter{};
}

void ParticleEngine::Reset() { diffuser_.Clear(); }

void ParticleEngine::Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
                            bool* alreadyEnveloped) {
  (void)alreadyEnveloped;
  if (size == 0) return;
  const float f0 = NoteFrequency(parameters.note);
  const float timbre = parameters.timbre;
  const float fd = NoteFrequency(60.0f + 72.0f * timbre * timbre);
  const float density = fd * fd * 0.16666667f;
  const float gain = 1.0f / density;
  const float spread = 48.0f * parameters.harmonics * parameters.harmonics;
  const float morph = parameters.morph;
  const float resonance = dspkit::PitchRatio(morph >= 0.5f ? 120.0f * (morph - 0.5f) : 0.0f);
  // q is 1.5 up to the middle of morph and 1024.5 at the top, where 60 semitones give a ratio of
  // 32.
  const float q = 0.5f + resonance * resonance;

  std::fill(out, out + size, 0.0f);
  std::fill(aux, aux + size, 0.0f);
  const bool sync = (parameters.trigger & TRIGGER_RISING) != 0;
  for (auto& particle : particle_) {
    particle.Render(sync, density, gain, f0, spread, q, out, aux, size);
  }

  const float cutoff = std::min(f0, 0.49f);
  SetFilter(post_filter_, TanPiShort(cutoff), 2.0f);
  for (size_t i = 0; i < size; ++i) out[i] = FilterStep(post_filter_, out[i]).lp;

  const float v = morph < 0.5f ? (2.0f * std::fabs(morph - 0.5f)) * (2.0f * std::fabs(morph - 0.5f)) : 0.0f;
  // Morph 0 gives v = 1, so amount 0.8 and rt 0.75; morph 0.25 gives v = 0.25, so 0.05 and 0.375.
  diffuser_.Process(0.8f * v * v, 0.25f + 0.5f * v, out, size);
}

}  // namespace spectra
