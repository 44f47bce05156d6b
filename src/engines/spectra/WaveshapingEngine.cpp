/*
 * Renders two slope oscillators into out and aux, then reshapes both buffers in place, one sample
 * at a time. The out signal passes through a blend of two neighbouring shaping curves and then a
 * fold table; aux becomes a mix of a sine and the second fold table, read at the position the main
 * path has just computed. Targets are worked out once per block and ramped over its samples,
 * starting from the previous_ members.
 */
#include "engines/spectra/WaveshapingEngine.h"

#include <algorithm>
#include <cmath>

#include "engines/dspkit/Dsp.h"
#include "engines/spectra/EngineMath.h"
#include "engines/spectra/Polyblep.h"
#include "engines/spectra/WaveshaperTables.h"

namespace spectra {

const int16_t* const lookup_table_i16_table[6] = {
    lut_ws_inverse_tan, lut_ws_inverse_sin, lut_ws_linear,
    lut_ws_bump,        lut_ws_double_bump, lut_ws_double_bump,
};

// The cube makes the gain drop quickly: with order 16, max_f is 0.03125, and f0 x harmonics of
// 0.265625 gives g = 0.5 and a result of 0.125. order has to stay above 1, or the divisor 0.5 -
// max_f reaches zero.
float Tame(float f0, float harmonics, float order) {
  const float max_f = 0.5f / order;
  const float g = dspkit::Clamp(1.0f - (f0 * harmonics - max_f) / (0.5f - max_f), 0.0f, 1.0f);
  return g * g * g;
}

namespace {

// Fold curve read at entries n + 1 .. n + 2 (outer points n and n + 3), n held in the table.
float ReadFold(const float* table, int32_t n, float r) {
  // At 512 the read reaches entry 515, so a fold table needs at least 516 entries.
  n = std::clamp(n, 0, 512);
  return dspkit::InterpolateHermite(table[n], table[n + 1], table[n + 2], table[n + 3], r);
}

}  // namespace

void WaveshapingEngine::Init(dspkit::BufferAllocator* allocator) {
  (void)allocator;
  slope_.Init();
  triangle_.Init();
  previous_shape_ = 0.0f;
  previous_wavefolder_gain_ = 0.0f;
  previous_overtone_gain_ = 0.0f;
}

void WaveshapingEngine::Reset() {}

void WaveshapingEngine::Render(const EngineParameters& parameters, float* out, float* aux,
                               size_t size, bool* alreadyEnveloped) {
  (void)alreadyEnveloped;
  if (size == 0) return;
  const float harmonics = parameters.harmonics;
  const float timbre = parameters.timbre;
  const float morph = parameters.morph;
  const float f0 = NoteFrequency(parameters.note);

  slope_.Render<OSCILLATOR_SHAPE_SLOPE>(f0, 0.5f + 0.45f * morph, nullptr, out, size);
  triangle_.Render<OSCILLATOR_SHAPE_SLOPE>(f0, 0.5f, nullptr, aux, size);

  const float overtones = 3.0f + 5.0f * std::fabs(morph - 0.5f);
  const float shape_amount = std::fabs(harmonics - 0.5f);
  const float tame_shape = Tame(f0, overtones, 16.0f);
  const float tame_fold = Tame(f0, overtones * (3.0f + 10.0f * shape_amount * tame_shape), 12.0f);

  // At high pitches tame_shape pulls the target to 0.5, which times 3.9999 lands next to entry 2,
  // the linear curve.
  const float shape_target = 0.5f + (harmonics - 0.5f) * tame_shape;
  // The gain stays between 0.03 and 0.49, so shaped values from -1 to 1 put y between about 5 and
  // 507, inside the fold table.
  const float fold_target = 0.03f + 0.46f * timbre * tame_fold;
  const float u = timbre * (2.0f - timbre);
  const float overtone_target = u * (2.0f - u);
  ParameterRamp shape_ramp(previous_shape_, shape_target, size);
  ParameterRamp fold_ramp(previous_wavefolder_gain_, fold_target, size);
  ParameterRamp overtone_ramp(previous_overtone_gain_, overtone_target, size);

  for (size_t i = 0; i < size; ++i) {
    // 3.9999 keeps k at 3 or below, so k + 1 goes no further than entry 4.
    const float shape = dspkit::Clamp(shape_ramp.Next(), 0.0f, 1.0f) * 3.9999f;
    const float wavefolder_gain = fold_ramp.Next();
    const float overtone_gain = overtone_ramp.Next();

    const int32_t k = static_cast<int32_t>(shape);
    const float s = shape - static_cast<float>(k);
    const float x = dspkit::Clamp(out[i], -2.0f, 2.0f) * 127.0f + 128.0f;
    const int32_t xi = static_cast<int32_t>(x);
    // The mask brings overshoot beyond 1 back into the table; j + 1 can be 256, so a curve needs
    // 257 entries.
    const int32_t j = xi & 255;
    const float q = x - static_cast<float>(xi);
    const int16_t* t0 = lookup_table_i16_table[k];
    const int16_t* t1 = lookup_table_i16_table[k + 1];
    const float v0 = (t0[j] + (t0[j + 1] - t0[j]) * q) / 32768.0f;
    const float v1 = (t1[j] + (t1[j + 1] - t1[j]) * q) / 32768.0f;
    const float shaped = v0 + (v1 - v0) * s;

    const float y = (shaped * wavefolder_gain + 0.5f) * 512.0f;
    const int32_t n = static_cast<int32_t>(y);
    const float r = y - static_cast<float>(n);
    out[i] = ReadFold(lut_fold, n, r);

    const float sine = Sine(aux[i] * 0.25f + 0.5f);
    const float folded = -ReadFold(lut_fold_2, n, r);
    aux[i] = sine + (folded - sine) * overtone_gain;
  }
}

}  // namespace spectra
