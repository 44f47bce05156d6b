/*
 * Plays a wave blended from eight neighbours in a three-dimensional grid of wave pointers. Init
 * takes the pointer map from the arena, LoadUserData fills it, and Render reads waves through it,
 * so the two calls have to come in that order before Render. Without a map LoadUserData does
 * nothing and Render writes silence. Grid coordinates are smoothed per block, ramped, then
 * smoothed again per sample, and the blended value is differentiated and rescaled by frequency.
 */
#include "engines/spectra/WavetableEngine.h"

#include <algorithm>
#include <cmath>

#include "engines/dspkit/Dsp.h"
#include "engines/spectra/Polyblep.h"
#include "engines/spectra/WaveTables.h"

namespace spectra {

namespace {

constexpr size_t kMapSize = 256;
// Largest smoothed coordinate: its integer part plus one stays inside the grid (0..7).
constexpr float kMaxCoordinate = 6.9999f;

// Reads entries j to j + 3; with j at most 127 the last one is 130, inside a wave of 132.
float ReadWave(const int16_t* w, int32_t j, float r) {
  return dspkit::InterpolateHermite(static_cast<float>(w[j]), static_cast<float>(w[j + 1]),
                                    static_cast<float>(w[j + 2]), static_cast<float>(w[j + 3]), r);
}

// Pulls c towards a whole number by the amount quantize, with a steep slope around the midpoint
// instead of a jump. At quantize 1, 2.3 becomes 2.0 and 2.52 becomes 2.82; the crossing takes
// place between fractions 0.46875 and 0.53125.
float Snap(float c, float quantize) {
  const float u = c - static_cast<float>(static_cast<int32_t>(c));
  return c + quantize * (dspkit::Clamp(16.0f * (u - 0.5f), -0.5f, 0.5f) + 0.5f - u);
}

}  // namespace

void WavetableEngine::Init(dspkit::BufferAllocator* allocator) {
  phase_ = 0.0f;
  x_lp_ = y_lp_ = z_lp_ = 0.0f;
  x_smooth_ = y_smooth_ = z_smooth_ = 0.0f;
  previous_x_ = previous_y_ = previous_z_ = 0.0f;
  // The frequency ramp starts here and Render divides by its values, so this must not be zero.
  previous_f0_ = 0.0011488890f;
  diff_lp_ = 0.0f;
  previous_sample_ = 0.0f;
  primed_ = false;
  wave_map_ = allocator != nullptr ? allocator->Allocate<const int16_t*>(kMapSize) : nullptr;
}

void WavetableEngine::LoadUserData(const uint8_t* user_data) {
  if (wave_map_ == nullptr) return;
  for (size_t i = 0; i < kNumBuiltInWaves; ++i) {
    wave_map_[i] = BuiltInWave(i);
  }
  // The map keeps pointers into user_data instead of copying the waves, so that memory has to
  // outlive their use.
  const int16_t* user_waves =
      user_data != nullptr ? reinterpret_cast<const int16_t*>(user_data + 64) : nullptr;
  for (size_t i = kNumBuiltInWaves; i < kMapSize; ++i) {
    if (user_data == nullptr) {
      // 101 shares no factor with 192, so the 64 entries are all different: 0, 101, 10 and so on.
      wave_map_[i] = BuiltInWave((i * 101) % kNumBuiltInWaves);
    } else {
      const uint8_t b = user_data[i - kNumBuiltInWaves];
      // Byte 200 picks user wave 8; bytes above 207 are held at the last one, 15.
      wave_map_[i] = b < kNumBuiltInWaves
                         ? BuiltInWave(b)
                         : user_waves + std::min<size_t>(b - kNumBuiltInWaves, kNumUserWaves - 1) * kWaveStride;
    }
  }
}

void WavetableEngine::Reset() {}

void WavetableEngine::Render(const EngineParameters& parameters, float* out, float* aux,
                             size_t size, bool* alreadyEnveloped) {
  (void)alreadyEnveloped;
  if (size == 0) return;
  if (wave_map_ == nullptr) {
    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);
    return;
  }
  const float f0 = NoteFrequency(parameters.note);

  // These filters move once per call, so their speed in time depends on the block size.
  z_lp_ += 0.05f * (parameters.harmonics * kMaxCoordinate - z_lp_);
  x_lp_ += 0.2f * (parameters.timbre * kMaxCoordinate - x_lp_);
  y_lp_ += 0.2f * (parameters.morph * kMaxCoordinate - y_lp_);

  const float quantize = dspkit::Clamp(z_lp_ - 3.0f, 0.0f, 1.0f);
  // Snapping slows the per-sample smoothing to soften the steps: at f0 = 0.01, k falls from 0.08
  // to 0.02 as quantize goes from 0 to 1.
  const float k = dspkit::Clamp(2.0f * f0 * (4.0f - 3.0f * quantize), 0.01f, 0.1f);

  ParameterRamp x_ramp(previous_x_, Snap(x_lp_, quantize), size);
  ParameterRamp y_ramp(previous_y_, Snap(y_lp_, quantize), size);
  ParameterRamp z_ramp(previous_z_, Snap(z_lp_, quantize), size);
  ParameterRamp f_ramp(previous_f0_, f0, size);

  for (size_t i = 0; i < size; ++i) {
    const float x = x_ramp.Next();
    const float y = y_ramp.Next();
    const float z = z_ramp.Next();
    const float f = f_ramp.Next();

    x_smooth_ += k * (x - x_smooth_);
    y_smooth_ += k * (y - y_smooth_);
    z_smooth_ += k * (z - z_smooth_);

    phase_ += f;
    if (phase_ >= 1.0f) phase_ -= 1.0f;
    // Written as a negated range test so that a NaN phase also returns to 0.
    if (!(phase_ >= 0.0f && phase_ < 1.0f)) phase_ = 0.0f;
    const float p = phase_ * 128.0f;
    const int32_t j = std::min(static_cast<int32_t>(p), 127);
    const float r = p - static_cast<float>(j);

    // Snapping can carry a coordinate to 7.0; the grid ends at 7.
    const float xs = dspkit::Clamp(x_smooth_, 0.0f, kMaxCoordinate);
    const float ys = dspkit::Clamp(y_smooth_, 0.0f, kMaxCoordinate);
    const float zs = dspkit::Clamp(z_smooth_, 0.0f, kMaxCoordinate);
    const int32_t xi = static_cast<int32_t>(xs);
    const int32_t yi = static_cast<int32_t>(ys);
    const int32_t zi = static_cast<int32_t>(zs);
    const float xf = xs - static_cast<float>(xi);
    const float yf = ys - static_cast<float>(yi);
    const float zf = zs - static_cast<float>(zi);
    // For zi from 0 to 6 the pairs are 0-1, 1-2, 2-3, 3-3, 3-2, 2-1 and 1-0. The pair 3-3 holds
    // layer 3 still while quantize rises.
    const int32_t layer_a = zi > 3 ? 7 - zi : zi;
    const int32_t layer_b = zi > 2 ? 6 - zi : zi + 1;

    float layer_value[2];
    const int32_t layers[2] = {layer_a, layer_b};
    for (int l = 0; l < 2; ++l) {
      // xi and yi are at most 6, so base + 9 stays within the same layer and below 256.
      const int32_t base = layers[l] * 64 + yi * 8 + xi;
      const float a0 = ReadWave(wave_map_[base], j, r);
      const float a1 = ReadWave(wave_map_[base + 1], j, r);
      const float b0 = ReadWave(wave_map_[base + 8], j, r);
      const float b1 = ReadWave(wave_map_[base + 9], j, r);
      const float a = a0 + (a1 - a0) * xf;
      const float b = b0 + (b1 - b0) * xf;
      layer_value[l] = a + (b - a) * yf;
    }
    const float s = layer_value[0] + (layer_value[1] - layer_value[0]) * zf;

    if (!primed_) {
      // The first sample differentiates against itself, not against 0: no start-up spike.
      previous_sample_ = s;
      primed_ = true;
    }
    diff_lp_ += std::min(128.0f * f, 1.0f) * (s - previous_sample_ - diff_lp_);
    previous_sample_ = s;
    // The difference between samples grows in proportion to f; dividing by f keeps the level about
    // even across pitches.
    out[i] = (0.95f - f) * diff_lp_ / (131072.0f * f);
    // The cast truncates towards zero: 0.05 becomes 0.03125, and values within 1/32 of zero become
    // 0.
    aux[i] = static_cast<float>(static_cast<int32_t>(out[i] * 32.0f)) / 32.0f;
  }
}

}  // namespace spectra
