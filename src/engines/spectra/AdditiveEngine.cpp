/*
 * Each block turns the controls into a peak profile over partial numbers, moves the stored
 * amplitudes towards it, and hands the same memory to banks of phase-locked sines. Two banks of
 * twelve make up the main output and a third makes aux. The amplitudes persist between blocks, and
 * each bank also keeps its own ramped copy, so control changes do not step. Init has to supply the
 * amplitude memory first; without it the output is silence.
 */
#include "engines/spectra/AdditiveEngine.h"

#include <algorithm>
#include <cmath>

#include "engines/spectra/EngineMath.h"

namespace spectra {
namespace {

// Aux partials sit on harmonics 1, 2, 3, 4, 6, 8, 10 and 12.
const int32_t kAuxSlots[AdditiveEngine::kNumAuxPartials] = {0, 1, 2, 3, 5, 7, 9, 11};

}  // namespace

// An identity map, so that the main partials can go through the same slot-indexed update as the
// sparse aux set.
const int32_t integer_harmonics[24] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                       12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};

template <size_t kNumHarmonics>
template <int first>
void HarmonicOscillator<kNumHarmonics>::Render(float frequency, const float* amplitudes, float* out,
                                               size_t size) {
  if (size == 0) return;
  const float f = std::min(frequency, 0.5f);
  float amplitude_step[kNumHarmonics];
  float amplitude_target[kNumHarmonics];
  const float n = static_cast<float>(size);
  for (size_t k = 0; k < kNumHarmonics; ++k) {
    const float h = static_cast<float>(first + static_cast<int>(k));
    const float hf = h * f;
    // Fades each harmonic linearly to zero at half the sample rate to prevent aliasing: at hf =
    // 0.25 it keeps half its amplitude.
    amplitude_target[k] = hf < 0.5f ? amplitudes[k] * (1.0f - 2.0f * hf) : 0.0f;
    amplitude_step[k] = (amplitude_target[k] - amplitude_[k]) / n;
  }
  const float frequency_step = (f - frequency_) / n;

  for (size_t i = 0; i < size; ++i) {
    frequency_ += frequency_step;
    phase_ += frequency_;
    if (phase_ >= 1.0f) phase_ -= 1.0f;
    if (phase_ >= 1.0f || phase_ < 0.0f) phase_ = Frac(phase_);

    const float s = Sine(phase_);
    const float x = 2.0f * s;
    float u_previous;
    float u;
    if constexpr (first == 1) {
      u_previous = 1.0f;
      u = s;
    } else {
      // The recurrence seeds for harmonics first - 1 and first. They continue the series begun by
      // the first == 1 branch only when first - 1 is a multiple of 4, as with 13; other values
      // would need different phases.
      u_previous = Sine(Frac(static_cast<float>(first - 1) * phase_ + 0.25f));
      u = Sine(Frac(static_cast<float>(first) * phase_));
    }
    float sum = 0.0f;
    for (size_t k = 0; k < kNumHarmonics; ++k) {
      amplitude_[k] += amplitude_step[k];
      sum += amplitude_[k] * u;
      const float u_next = x * u - u_previous;
      u_previous = u;
      u = u_next;
    }
    if constexpr (first == 1) {
      out[i] = sum;
    } else {
      out[i] += sum;
    }
  }
  // Landing exactly on the targets stops rounding in the ramps from building up over blocks.
  frequency_ = f;
  for (size_t k = 0; k < kNumHarmonics; ++k) amplitude_[k] = amplitude_target[k];
}

void AdditiveEngine::Init(dspkit::BufferAllocator* allocator) {
  amplitudes_ = allocator != nullptr ? allocator->Allocate<float>(kNumAmplitudes) : nullptr;
  for (auto& oscillator : harmonic_oscillator_) oscillator.Init();
}

void AdditiveEngine::Reset() {
  if (amplitudes_ != nullptr) std::fill(amplitudes_, amplitudes_ + kNumAmplitudes, 0.0f);
}

void AdditiveEngine::UpdateAmplitudes(float centre, float slope, float bumps, float* amplitudes,
                                      const int32_t* slots, size_t count) {
  // The margin lets the peak travel past both end partials when it is wide. With slope 0.5, no
  // bumps and 24 partials it is 1, so c runs from -0.5 to 23.5. Slope must not be zero.
  const float margin = (1.0f / slope - 1.0f) / (1.0f + bumps);
  const float c = centre * (margin + static_cast<float>(count) - 1.0f) - 0.5f * margin;
  // The small starting value keeps the division below finite when all amplitudes are zero.
  float sum = 0.001f;
  for (size_t i = 0; i < count; ++i) {
    const float d = slope * std::fabs(static_cast<float>(i) - c);
    const float a = (1.0f - d) + std::fabs(1.0f - d);
    const float g = a * a * (1.0f + Sine(Frac(d * bumps + 0.25f)));
    const float g2 = g * g;
    // Targets are not normalised: at the peak g is 8 and the target 4096, so one step adds about
    // 4.1 to a set that totals under 1. The glide is therefore much quicker near the peak than its
    // coefficient suggests.
    const float target = g2 * g2;
    float& amplitude = amplitudes[slots[i]];
    amplitude += 0.001f * (target - amplitude);
    sum += amplitude;
  }
  const float normalisation = 1.0f / sum;
  for (size_t i = 0; i < count; ++i) amplitudes[slots[i]] *= normalisation;
}

void AdditiveEngine::Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
                            bool* alreadyEnveloped) {
  (void)alreadyEnveloped;
  if (size == 0) return;
  if (amplitudes_ == nullptr) {
    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);
    return;
  }
  const float f0 = NoteFrequency(parameters.note);
  const float w = parameters.morph * (1.0f - 0.6f * parameters.harmonics);
  const float slope = 0.01f + 1.99f * w * w * w;
  const float bumps = 16.0f * parameters.harmonics * parameters.harmonics;
  const float centre = parameters.timbre;

  UpdateAmplitudes(centre, slope, bumps, amplitudes_, integer_harmonics, kNumHarmonics);
  // This call overwrites out and the next adds to it, so their order matters.
  harmonic_oscillator_[0].Render<1>(f0, amplitudes_, out, size);
  harmonic_oscillator_[1].Render<13>(f0, amplitudes_ + 12, out, size);

  UpdateAmplitudes(centre, slope, bumps, amplitudes_ + kNumHarmonics, kAuxSlots, kNumAuxPartials);
  harmonic_oscillator_[2].Render<1>(f0, amplitudes_ + kNumHarmonics, aux, size);
}

}  // namespace spectra
