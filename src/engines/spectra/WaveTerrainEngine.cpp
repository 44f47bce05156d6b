/*
 * Moves a point around a circular orbit over a height map and outputs the height it passes. Render
 * advances the orbit two steps per output sample into the temp buffer, then reads Terrain at each
 * point and averages the pairs. Timbre sets the orbit's radius, morph shifts it along x, and
 * harmonics blends between neighbouring terrains. Orbit position and ramp ends carry over between
 * blocks to keep the sound continuous.
 */
#include "engines/spectra/WaveTerrainEngine.h"

#include <algorithm>
#include <cmath>

#include "engines/dspkit/Dsp.h"
#include "engines/spectra/EngineMath.h"
#include "engines/spectra/Polyblep.h"
#include "engines/spectra/WaveTables.h"

namespace spectra {

namespace {

// Room for x and y at two steps per sample, so 4 * 24 floats; Render outputs silence for longer
// blocks.
constexpr size_t kTempSize = 96;
constexpr float kPi = 3.14159265358979f;

// Slope of a stored integral at sample vi + vf of wave `wave` (int16 units).
float WaveSlope(const int16_t* w, int32_t vi, float vf) {
  const float a = static_cast<float>(w[vi]);
  const float b = static_cast<float>(w[vi + 1]);
  const float c = static_cast<float>(w[vi + 2]);
  // Blends the two neighbouring differences b - a and c - b by vf, so the slope is continuous
  // across samples. It reads up to w[vi + 2].
  return (b - a) + vf * (c - 2.0f * b + a);
}

}  // namespace

void WaveTerrainEngine::Init(dspkit::BufferAllocator* allocator) {
  // The point must start off the origin, since a rotation never leaves it.
  x_ = 1.0f;
  y_ = 0.0f;
  previous_coefficient_ = 0.0f;
  previous_radius_ = 0.0f;
  previous_offset_ = 0.0f;
  previous_z_ = 0.0f;
  temp_buffer_ = allocator != nullptr ? allocator->Allocate<float>(kTempSize) : nullptr;
  user_terrain_ = nullptr;
}

void WaveTerrainEngine::Reset() {}

void WaveTerrainEngine::LoadUserData(const uint8_t* data) {
  // Only the pointer is kept, so the 64 x 64 signed bytes must stay valid while the engine uses
  // them. Null removes the user terrain.
  user_terrain_ = reinterpret_cast<const int8_t*>(data);
}

float WaveTerrainEngine::Terrain(float x, float y, int index) const {
  // Points beyond the unit square would index past the wave and height tables.
  x = std::isfinite(x) ? dspkit::Clamp(x, -1.0f, 1.0f) : 0.0f;
  y = std::isfinite(y) ? dspkit::Clamp(y, -1.0f, 1.0f) : 0.0f;
  const float xy = x * y;
  // In the formula terrains, a positive constant in each denominator keeps the divisions finite.
  switch (index) {
    case 0: {
      const float s = Sine(1.273f * x);
      return 0.57f * (2.0f * s / (std::fabs(2.0f * s) + 1.0f) - Sine(0.637f * y * (x + 1.571f)));
    }
    case 1:
      return Sine(0.159f * Sine(0.637f * (x + y)) / (xy * xy + 0.2f));
    case 2:
      return Sine(0.159f * Sine(2.387f * xy) / (xy * xy + 0.35f));
    case 3:
      return Sine(6.366f * xy / (std::fabs(5.0f * (x - 0.25f) * (y + 0.25f)) + 2.0f));
    case 4:
      return Sine(0.159f / (std::fabs(y - 0.25f) + 0.17f) +
                  0.477f / (std::fabs((x + 0.5f) * (y + 1.5f)) + 0.35f));
    case 5:
    case 6:
    case 7: {
      // The wave banks are taken in reverse: index 5 reads the third group of 64 waves, index 7
      // the first.
      const int16_t* layer = wav_integrated_waves + (7 - index) * 64 * kWaveStride;
      const float u = (x + 1.0f) * 0.5f * 63.0f;
      const float v = (y + 1.0f) * 0.5f * 128.0f;
      // Stopping at 62 keeps wave ui + 1 inside the group. At x = 1, u is 63, so uf becomes 1 and
      // the last wave is read exactly.
      const int32_t ui = std::min(static_cast<int32_t>(u), 62);
      const int32_t vi = std::min(static_cast<int32_t>(v), 128);
      const float uf = u - static_cast<float>(ui);
      const float vf = v - static_cast<float>(vi);
      const float a = WaveSlope(layer + ui * kWaveStride, vi, vf);
      const float b = WaveSlope(layer + (ui + 1) * kWaveStride, vi, vf);
      return (a + (b - a) * uf) * (1.0f / 1024.0f);
    }
    case 8: {
      // Reachable without user data: after it is removed, the harmonics ramp can still pass above
      // 7 for one block.
      if (user_terrain_ == nullptr) return 0.0f;
      const float u = (x + 1.0f) * 31.0f;
      const float v = (y + 1.0f) * 31.0f;
      const int32_t i = std::min(static_cast<int32_t>(u), 62);
      const int32_t j = std::min(static_cast<int32_t>(v), 62);
      const float uf = u - static_cast<float>(i);
      const float vf = v - static_cast<float>(j);
      const int8_t* row0 = user_terrain_ + j * 64;
      const int8_t* row1 = row0 + 64;
      const float a = row0[i] + (row0[i + 1] - row0[i]) * uf;
      const float b = row1[i] + (row1[i + 1] - row1[i]) * uf;
      return (a + (b - a) * vf) * (1.0f / 128.0f);
    }
    default:
      return 0.0f;
  }
}

void WaveTerrainEngine::Render(const EngineParameters& parameters, float* out, float* aux,
                               size_t size, bool* alreadyEnveloped) {
  (void)alreadyEnveloped;
  if (size == 0) return;
  if (temp_buffer_ == nullptr || 4 * size > kTempSize) {
    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);
    return;
  }
  const float f0 = NoteFrequency(parameters.note);
  // Halved because the orbit takes two steps per output sample.
  const float f = f0 * 0.5f;

  // High notes lose the timbre part of the radius, which limits their overtones. At f0 = 0.0625
  // three quarters of it remain, and from 0.125 on the radius is 0.1.
  const float a = std::max(1.0f - 8.0f * f0, 0.0f);
  const float radius = 0.1f + 0.9f * parameters.timbre * a * (2.0f - a);

  const float w = f >= 0.25f ? kPi / 4.0f : kPi * f;
  // Approximates 2 * sin(pi * f), the coefficient that makes the recurrence below turn by f cycles
  // per step.
  const float coefficient_target = w * (2.0f - 0.32f * w * w);
  const float radius_target = f >= 0.25f ? 0.0f : (1.0f - 4.0f * f) * radius;

  // Keep the circle on its orbit.
  const float r2 = x_ * x_ + y_ * y_;
  if (!std::isfinite(r2) || r2 < 1e-12f) {
    x_ = 1.0f;
    y_ = 0.0f;
  } else if (!(r2 > 0.5f && r2 < 2.0f)) {
    // Rescaled only after a large drift, because r2 varies along a normal orbit. An r2 of 4 gives
    // g near 0.5 and brings the radius back to 1.
    const float g = dspkit::FastInverseSqrt(r2);
    x_ *= g;
    y_ *= g;
  }

  const size_t steps = 2 * size;
  float* xs = temp_buffer_;
  float* ys = temp_buffer_ + steps;
  ParameterRamp coefficient_ramp(previous_coefficient_, coefficient_target, steps);
  ParameterRamp radius_ramp(previous_radius_, radius_target, steps);
  for (size_t k = 0; k < steps; ++k) {
    const float c = coefficient_ramp.Next();
    const float r = radius_ramp.Next();
    x_ += c * y_;
    // Uses the x_ just updated. With the old value the radius would grow at every step.
    y_ -= c * x_;
    xs[k] = x_ * r;
    ys[k] = y_ * r;
  }

  // The limits sit just below a whole number so that zi + 1 is at most 8 with a user terrain and 7
  // without one.
  const float z_target = std::min(1.05f * parameters.harmonics, 1.0f) *
                         (user_terrain_ != nullptr ? 7.9999f : 6.9999f);
  const float offset_target = 1.9f * parameters.morph - 1.0f;
  ParameterRamp z_ramp(previous_z_, z_target, size);
  ParameterRamp offset_ramp(previous_offset_, offset_target, size);

  for (size_t i = 0; i < size; ++i) {
    const float z = dspkit::Clamp(z_ramp.Next(), 0.0f, 7.9999f);
    const float o = offset_ramp.Next();
    const int zi = static_cast<int>(z);
    const float zf = z - static_cast<float>(zi);
    // The orbit narrows as it shifts, which keeps px within the map. At morph 0 the offset is -1
    // and g is 0, so the point moves only along the edge x = -1.
    const float g = 1.0f - std::fabs(o);
    float h[2];
    float y[2];
    for (int s = 0; s < 2; ++s) {
      const size_t k = 2 * i + s;
      const float px = xs[k] * g + o;
      const float py = ys[k];
      const float t0 = Terrain(px, py, zi);
      const float t1 = Terrain(px, py, zi + 1);
      h[s] = t0 + (t1 - t0) * zf;
      y[s] = py;
    }
    // Averaging the two steps brings the doubled rate back down and softens aliasing.
    out[i] = 0.5f * (h[0] + h[1]);
    aux[i] = Sine(1.0f + (y[0] + h[0] + y[1] + h[1]) * 0.25f);
  }
}

}  // namespace spectra
