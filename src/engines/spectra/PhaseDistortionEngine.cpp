/*
 * Bends the phase of a cosine with a shaped modulator at twice the output rate. Render fills two
 * halves of temp_buffer_ with phases, one from a synced and one from a free-running oscillator
 * given the same settings, then takes cosines and averages pairs down to out and aux. Without the
 * buffer, or for more than 24 samples, it writes silence.
 */
#include "engines/spectra/PhaseDistortionEngine.h"

#include <algorithm>

#include "engines/dspkit/Dsp.h"
#include "engines/spectra/EngineMath.h"
#include "engines/spectra/Tables.h"

namespace spectra {

namespace {

constexpr size_t kTempSize = 96;

// Cosine of a phase in cycles.
float Cosine(float phase) {
  return Sine(phase + 0.25f);
}

}  // namespace

void PhaseDistortionEngine::Init(dspkit::BufferAllocator* allocator) {
  shaper_.Init();
  modulator_.Init();
  temp_buffer_ = allocator != nullptr ? allocator->Allocate<float>(kTempSize) : nullptr;
}

void PhaseDistortionEngine::Reset() {}

void PhaseDistortionEngine::Render(const EngineParameters& parameters, float* out, float* aux,
                                   size_t size, bool* alreadyEnveloped) {
  (void)alreadyEnveloped;
  if (size == 0) return;
  if (temp_buffer_ == nullptr || 4 * size > kTempSize) {
    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);
    return;
  }
  // Two internal samples per output sample.
  const float carrier = NoteFrequency(parameters.note) * 0.5f;

  const float h = dspkit::Clamp(parameters.harmonics, 0.0f, 1.0f) * 128.0f;
  // Harmonics at 1 gives i = 128, so the table needs an entry 129 even though its weight is then
  // 0.
  const int32_t i = std::clamp(static_cast<int32_t>(h), 0, 128);
  const float semitones =
      lut_fm_frequency_quantizer[i] +
      (lut_fm_frequency_quantizer[i + 1] - lut_fm_frequency_quantizer[i]) * (h - static_cast<float>(i));
  const float modulator = std::min(carrier * dspkit::PitchRatio(semitones), 0.25f);

  const float pw = 0.5f + 0.49f * parameters.morph;
  // The last factor shrinks as the modulator gets faster but stays positive: at the 0.25 cap it is
  // 1 - 0.95 = 0.05.
  const float amount = 8.0f * parameters.timbre * parameters.timbre * (1.0f - 3.8f * modulator);

  float* synced = temp_buffer_;
  float* free_running = temp_buffer_ + 2 * size;
  shaper_.Render<true, true>(carrier, modulator, pw, 0.0f, amount, synced, 2 * size);
  modulator_.Render<false, true>(carrier, modulator, pw, 0.0f, amount, free_running, 2 * size);

  for (size_t k = 0; k < size; ++k) {
    out[k] = 0.5f * Cosine(synced[2 * k]) + 0.5f * Cosine(synced[2 * k + 1]);
    aux[k] = 0.5f * Cosine(free_running[2 * k]) + 0.5f * Cosine(free_running[2 * k + 1]);
  }
}

}  // namespace spectra
