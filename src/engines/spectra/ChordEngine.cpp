/*
 * Each block smooths morph and timbre, picks the chord and asks the bank for five ratios,
 * amplitudes and the root mask. Each voice then adds its wavetable and organ parts into one
 * buffer, aux if it holds the root and out if not, and a last loop folds aux into out. Init must
 * precede Reset, which fills the chord tables that Render reads.
 */
#include "engines/spectra/ChordEngine.h"

#include <algorithm>
#include <cmath>

#include "engines/dspkit/Dsp.h"
#include "engines/spectra/Polyblep.h"
#include "engines/spectra/WaveTables.h"

namespace spectra {

using dspkit::Clamp;

namespace {

constexpr size_t kNumRegistrations = 8;
constexpr size_t kNumStops = 6;

// Each row adds up to about 1, so the level stays even while neighbouring rows are blended.
const float kRegistrations[kNumRegistrations][kNumStops] = {
    {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f},
    {0.33f, 0.0f, 0.33f, 0.0f, 0.33f, 0.0f},
    {0.33f, 0.0f, 0.0f, 0.33f, 0.0f, 0.33f},
    {0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f},
    {0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f},
    {0.0f, 0.1f, 0.1f, 0.0f, 0.2f, 0.6f},
};

constexpr size_t kWaveIndices[ChordEngine::kNumWaves] = {177, 182, 180, 48,  49,  50,  55, 167,
                                                         166, 165, 164, 163, 162, 161, 160};

// Smoothed morph at which each voice starts to leave the organ. The fade in Render lasts 0.02, so
// the voices switch one after another: 1, 2, 3, 4 and finally 0, done at 0.57.
constexpr float kVoiceThresholds[ChordEngine::kNumVoices] = {0.55f, 0.47f, 0.49f, 0.51f, 0.53f};

}  // namespace

template <size_t wave_size, size_t num_waves>
void WavetableOscillator<wave_size, num_waves>::Render(float frequency, float amplitude,
                                                       float waveform,
                                                       const int16_t* const* wavetable, float* out,
                                                       size_t size) {
  if (size == 0) return;
  // The lower bound keeps the division by f below finite; the upper one lets a single subtraction
  // wrap the phase.
  const float f = Clamp(frequency, 0.0000001f, 0.25f);
  ParameterRamp frequency_ramp(frequency_, f, size);
  // Differencing an integrated wave gives a level proportional to frequency, so the gain is
  // divided by f; the 1 - 2f factor tapers it to half at f = 0.25.
  ParameterRamp amplitude_ramp(amplitude_,
                               amplitude * (1.0f - 2.0f * f) / (131072.0f * f), size);
  ParameterRamp waveform_ramp(waveform_,
                              Clamp(waveform, 0.0f, 1.0f) * (static_cast<float>(num_waves) - 1.0001f),
                              size);
  for (size_t i = 0; i < size; ++i) {
    const float fi = frequency_ramp.Next();
    const float a = amplitude_ramp.Next();
    // Stays below num_waves - 1 even if the ramp rounds upwards, so that wave k + 1 exists: with
    // 15 waves, k is at most 13.
    const float w = Clamp(waveform_ramp.Next(), 0.0f, static_cast<float>(num_waves) - 1.0001f);
    // Below one table step per sample, the difference of linearly interpolated data is a
    // staircase, which the two one-pole filters smooth. From fi = 1/128 upwards cutoff is 1 and
    // they pass the signal unchanged.
    const float cutoff = std::min(static_cast<float>(wave_size) * fi, 1.0f);
    phase_ += fi;
    if (phase_ >= 1.0f) phase_ -= 1.0f;
    const float p = phase_ * static_cast<float>(wave_size);
    const size_t j = std::min(static_cast<size_t>(p), wave_size - 1);
    const float r = p - static_cast<float>(j);
    const size_t k = static_cast<size_t>(w);
    const float kf = w - static_cast<float>(k);
    const int16_t* wave_a = wavetable[k];
    const int16_t* wave_b = wavetable[k + 1];
    const float a0 = static_cast<float>(wave_a[j]);
    const float a1 = static_cast<float>(wave_a[j + 1]);
    const float b0 = static_cast<float>(wave_b[j]);
    const float b1 = static_cast<float>(wave_b[j + 1]);
    const float sa = a0 + (a1 - a0) * r;
    const float sb = b0 + (b1 - b0) * r;
    const float s = sa + (sb - sa) * kf;
    diff_lp_ += cutoff * (s - previous_ - diff_lp_);
    previous_ = s;
    lp_ += cutoff * (diff_lp_ - lp_);
    out[i] += a * lp_;
  }
}

// The template body is visible only here, so another size needs its own instantiation line to
// link.
template class WavetableOscillator<ChordEngine::kWaveSize, ChordEngine::kNumWaves>;

void ChordEngine::ComputeRegistration(float registration, float* out) {
  // 6.999 keeps row i + 1 inside the table: 1 gives rows 6 and 7, and 0.5 gives 3.4995, about
  // halfway between rows 3 and 4.
  registration = Clamp(std::isfinite(registration) ? registration : 0.0f, 0.0f, 1.0f) * 6.999f;
  const size_t i = std::min(static_cast<size_t>(registration), kNumRegistrations - 2);
  const float t = registration - static_cast<float>(i);
  for (size_t k = 0; k < kNumStops; ++k) {
    out[k] = kRegistrations[i][k] + (kRegistrations[i + 1][k] - kRegistrations[i][k]) * t;
  }
}

void ChordEngine::Init(dspkit::BufferAllocator* allocator) {
  for (size_t v = 0; v < kNumVoices; ++v) {
    divide_down_voice_[v].Init();
    wavetable_voice_[v].Init();
  }
  chords_.Init(allocator);
  morph_lp_ = 0.0f;
  timbre_lp_ = 0.0f;
  for (size_t i = 0; i < kNumWaves; ++i) wavetable_[i] = BuiltInWave(kWaveIndices[i]);
}

void ChordEngine::Reset() { chords_.Reset(); }

void ChordEngine::Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
                         bool* alreadyEnveloped) {
  (void)alreadyEnveloped;
  // The voices add to these buffers, so both must be cleared first; this also gives silence when
  // the bank is not ready.
  std::fill(out, out + size, 0.0f);
  std::fill(aux, aux + size, 0.0f);
  if (size == 0 || !chords_.ready()) return;

  // Covers a tenth of the remaining distance per block, about half of a jump after seven blocks,
  // so the speed depends on the block length.
  morph_lp_ += 0.1f * (parameters.morph - morph_lp_);
  timbre_lp_ += 0.1f * (parameters.timbre - timbre_lp_);
  chords_.Quantize(parameters.harmonics);

  float registration[7];
  // Runs through the rows backwards as morph rises and reaches row 0 at about 0.465, just before
  // the first voice starts its fade at 0.47.
  ComputeRegistration(std::max(1.0f - 2.15f * morph_lp_, 0.0f), registration);
  registration[6] = 0.0f;

  float ratios[kNumVoices];
  float amplitudes[kNumVoices];
  const uint32_t root_mask = chords_.ComputeChordInversion(timbre_lp_, ratios, amplitudes);

  // The organ plays about 3.5 cents flat and the wavetable, with its 1.004 factor, about as much
  // sharp, so they beat slowly during a crossfade.
  const float f0 = NoteFrequency(parameters.note) * 0.998f;
  // Holds the first wave until morph passes 0.535, then reaches the last one close to 1.
  const float waveform = std::max((morph_lp_ - 0.535f) * 2.15f, 0.0f);
  const int16_t* const* wavetable = wavetable_;

  for (size_t v = 0; v < kNumVoices; ++v) {
    const float wavetable_amount = Clamp((morph_lp_ - kVoiceThresholds[v]) * 50.0f, 0.0f, 1.0f);
    float* destination = (root_mask & (1u << v)) ? aux : out;
    const float f = f0 * ratios[v];
    // Full organ level up to f = 3/32 cycles per sample, fading to none at 1/8.
    const float divide_down_gain = Clamp(4.0f - 32.0f * f, 0.0f, 1.0f);
    if (wavetable_amount != 0.0f) {
      wavetable_voice_[v].Render(f * 1.004f, wavetable_amount * amplitudes[v], waveform, wavetable,
                                 destination, size);
    }
    const float organ = (1.0f - wavetable_amount) * divide_down_gain;
    if (organ != 0.0f) {
      divide_down_voice_[v].Render(f, registration, organ * amplitudes[v], destination, size);
    }
  }
  for (size_t i = 0; i < size; ++i) {
    // Must come before the tripling, or the root would be three times louder in the main output
    // too.
    out[i] += aux[i];
    aux[i] *= 3.0f;
  }
}

}  // namespace spectra
