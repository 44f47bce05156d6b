/*
 * Produces speech-like sound by moving the harmonics control through several synthesizers: a
 * formant filter bank, a SAM synth and an LPC synth, the last also playing word banks. The first
 * two zones crossfade with the SAM synth, and the rest select a word bank. Each synth writes its
 * excitation to aux and its voice to out, and keeps its oscillator and filter state between
 * blocks. The engine's Init must come before Render, because it sets up the word bank, the
 * controller that points to it and the scratch buffers. The pulse-formant synth defined here is
 * not called by the engine's Render.
 */
#include "engines/spectra/SpeechEngine.h"

#include <algorithm>
#include <cmath>

#include "engines/spectra/EngineMath.h"
#include "engines/spectra/Polyblep.h"
#include "engines/spectra/Tables.h"

namespace spectra {

using dspkit::Clamp;

namespace {

// Clamping alone is not relied on for NaN or infinity, which would otherwise end up in the integer
// casts that index the phoneme tables. The fallback is returned as given, without clamping.
float Sanitize(float x, float fallback = 0.0f) {
  return std::isfinite(x) ? Clamp(x, 0.0f, 1.0f) : fallback;
}

// The caller must pass h equal to 1 / (1 + r * g + g * g). For g = 0.0314 and r = 0.01 that is
// about 0.9987, as in the formant setup below.
void InitFilter(dspkit::StateVariableFilter& f, float g, float r, float h) {
  f.g_ = g;
  f.r_ = r;
  f.h_ = h;
  f.state_1_ = 0.0f;
  f.state_2_ = 0.0f;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Naive formant synthesizer

void NaiveSpeechSynth::Init() {
  pulse_phase_ = 0.5f;
  pulse_next_sample_ = 0.0f;
  pulse_lp_ = 1.0f;
  pulse_previous_ = 0.0f;
  pulse_frequency_ = 0.001f;
  click_duration_ = 0;
  for (auto& f : formant_filter_) InitFilter(f, 0.031427510f, 0.01f, 0.99869978f);
  InitFilter(pulse_coloration_, 0.052413508f, 2.0f, 0.90287405f);
}

void NaiveSpeechSynth::Render(bool click, float frequency, float vowel, float formant_shift,
                              float* excitation, float* output, size_t size) {
  if (size == 0) return;
  // A click lasts 2400 samples, counted in whole blocks, and the block that uses up the remainder
  // already sounds normal. With 24-sample blocks, 99 of the 100 are clicking, with pitch and first
  // formant halved.
  const size_t d = click ? 2400 : click_duration_;
  click_duration_ = d > size ? d - size : 0;
  const bool clicking = d > size;
  // The lower bound keeps the frequency above zero, since the wrap below divides by it.
  const float target = Clamp(clicking ? frequency * 0.5f : frequency, 0.000001f, 0.25f);

  ParameterRamp ramp(pulse_frequency_, target, size);
  for (size_t i = 0; i < size; ++i) {
    const float f = ramp.Next();
    float this_sample = pulse_next_sample_;
    float next = 0.0f;
    pulse_phase_ += f;
    if (pulse_phase_ >= 1.0f) {
      pulse_phase_ -= 1.0f;
      // The step correction touches the samples on both sides of the wrap, so output runs one
      // sample late and the second half waits in pulse_next_sample_. A phase of 0.99 stepped by
      // 0.02 wraps to 0.01, half a sample after the jump.
      StepCorrection(-1.0f, pulse_phase_ / f, this_sample, next);
    }
    next += pulse_phase_;
    // The negated difference of the rising ramp is slightly negative within a cycle and strongly
    // positive at the drop, so smoothing it yields one pulse per period.
    pulse_lp_ += 0.25f * (pulse_previous_ - this_sample - pulse_lp_);
    excitation[i] = 4.0f * pulse_lp_;
    pulse_previous_ = this_sample;
    pulse_next_sample_ = next;
  }
  for (size_t i = 0; i < size; ++i) {
    excitation[i] = 4.0f * pulse_coloration_.Process<dspkit::FILTER_MODE_BAND_PASS>(excitation[i]);
  }

  std::fill(output, output + size, 0.0f);
  // Scaling by 3.999 instead of 4 makes a control at 1 give cell 3 with fraction 0.999, so the
  // neighbour read at index + 1 is never above 4.
  const float x = Sanitize(vowel) * 3.999f;
  const float y = Sanitize(formant_shift) * 3.999f;
  const int32_t vi = static_cast<int32_t>(x);
  const float vf = x - static_cast<float>(vi);
  const int32_t rj = static_cast<int32_t>(y);
  const float rf = y - static_cast<float>(rj);
  for (int32_t k = 0; k < kNumFormants; ++k) {
    // Bilinear lookup: blends two registers for each of the two nearest vowels, then blends those
    // results. Field 0 is the formant's pitch as a note, field 1 its amplitude in 256ths.
    auto blend = [&](int32_t field) {
      auto across_registers = [&](int32_t v) {
        const float a = phonemes_[v][rj][k][field];
        const float b = phonemes_[v][rj + 1][k][field];
        return a + (b - a) * rf;
      };
      const float a = across_registers(vi);
      const float b = across_registers(vi + 1);
      return a + (b - a) * vf;
    };
    const float note = blend(0);
    const float amplitude = blend(1) / 256.0f;
    float f = 0.001148889f * dspkit::PitchRatio(std::min(note, 160.0f) - 33.0f);
    if (k == 0 && clicking) f *= 0.5f;
    f = std::min(f, 0.45f);
    // Cubic approximation of tan(pi * f): at f = 0.1 it gives 0.3257 against 0.3249. Only the
    // coefficients are replaced for each block, so the filter's memory carries over and the
    // formant moves without restarting.
    const float g = f * (3.14159265358979f + 11.583945f * f * f);
    dspkit::StateVariableFilter& filter = formant_filter_[k];
    filter.g_ = g;
    filter.r_ = 0.05f;
    filter.h_ = 1.0f / (1.0f + filter.r_ * g + g * g);
    for (size_t i = 0; i < size; ++i) {
      output[i] += amplitude * filter.Process<dspkit::FILTER_MODE_BAND_PASS>(excitation[i]);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Pulse-formant synthesizer

const float PulseFormantSynth::formant_amplitude_lut[16] = {
    0.03125f,    0.03756299f, 0.04515131f, 0.05427259f, 0.06523652f, 0.07841532f,
    0.09425646f, 0.11329776f, 0.1361857f,  0.16369736f, 0.19676682f, 0.23651683f,
    0.28429696f, 0.34172946f, 0.41076422f, 0.4937451f};

void PulseFormantSynth::Init() {
  phase_ = 0.0f;
  frequency_ = 0.0f;
  pulse_next_sample_ = 0.0f;
  pulse_lp_ = 0.0f;
  for (auto& p : formant_phase_) p = 0;
  consonant_samples_ = 0;
  consonant_index_ = 0.0f;
}

void PulseFormantSynth::InterpolatePhonemeData(float position, float formant_shift,
                                               uint32_t* increments, float* amplitudes) const {
  // Stopping just short of the last row keeps row i + 1 inside the table. A non-finite position
  // falls back to row 0.
  position = Clamp(std::isfinite(position) ? position : 0.0f, 0.0f,
                   static_cast<float>(kNumPhonemeRows - 1) - 0.0001f);
  const int32_t i = static_cast<int32_t>(position);
  const float t = position - static_cast<float>(i);
  // Table frequencies are in steps of 8 Hz, turned into 32-bit phase increments at 48 kHz. An
  // entry of 60 with no shift is 480 Hz, or 1/100 of a cycle per sample; full shift multiplies it
  // by 3.5.
  const float scale =
      (1.0f + 2.5f * Sanitize(formant_shift)) * 8.0f * 4294967296.0f / 48000.0f;
  for (int32_t k = 0; k < kNumFormants; ++k) {
    const float fa = phonemes_[i][2 * k];
    const float fb = phonemes_[i + 1][2 * k];
    increments[k] = static_cast<uint32_t>(scale * (fa + (fb - fa) * t));
    // The mask keeps the index within the 16 gains, which rise by about 1.6 dB per entry. Blending
    // happens after the lookup, so it mixes gains and not indices.
    const float aa = formant_amplitude_lut[phonemes_[i][2 * k + 1] & 15];
    const float ab = formant_amplitude_lut[phonemes_[i + 1][2 * k + 1] & 15];
    amplitudes[k] = aa + (ab - aa) * t;
  }
}

void PulseFormantSynth::Render(bool click, float frequency, float vowel, float formant_shift,
                               float* excitation, float* output, size_t size) {
  if (size == 0) return;
  const float f = Clamp(frequency, 0.0f, 0.0625f);
  vowel = Sanitize(vowel);
  formant_shift = Sanitize(formant_shift);
  float position;
  if (click) {
    // Picks one of eight consonants from the controls at the moment of the click and holds it
    // until the time runs out. Vowel 0.5, f 0.01 and shift 0.25 give 18.24, cut to 18, so index 2
    // and row 11.
    consonant_index_ = static_cast<float>(
        static_cast<int32_t>(8.0f * (vowel + 3.0f * f + 7.0f * formant_shift)) % 8);
    consonant_samples_ = 2400 > size ? 2400 - size : 0;
    position = 2400 > size ? consonant_index_ + 9.0f : vowel * 7.9999f;
  } else {
    const size_t r = consonant_samples_;
    consonant_samples_ = r > size ? r - size : 0;
    position = r > size ? consonant_index_ + 9.0f : vowel * 7.9999f;
  }
  uint32_t increments[kNumFormants];
  float amplitudes[kNumFormants];
  InterpolatePhonemeData(position, formant_shift, increments, amplitudes);

  ParameterRamp ramp(frequency_, f, size);
  for (size_t i = 0; i < size; ++i) {
    const float fi = ramp.Next();
    float this_sample = pulse_next_sample_;
    float next = 0.0f;
    phase_ += fi;
    if (phase_ >= 1.0f && fi > 0.0f) {
      phase_ -= 1.0f;
      const float t = ClampFraction(phase_ / fi);
      for (int32_t k = 0; k < kNumFormants; ++k) {
        // Restarts every formant in step with the pulse, advanced by the part of the sample that
        // has passed since the wrap. With t at 0.5 each begins half an increment in.
        formant_phase_[k] = static_cast<uint32_t>(t * static_cast<float>(increments[k]));
      }
      StepCorrection(-1.0f, t, this_sample, next);
    } else {
      // Unsigned overflow is the cycle wrap, so no range check is needed.
      for (int32_t k = 0; k < kNumFormants; ++k) formant_phase_[k] += increments[k];
    }
    next += phase_;
    excitation[i] = (this_sample - 0.5f) - pulse_lp_;
    // The smoothing follows the pitch, making the excitation a high-passed ramp that tracks the
    // note. At the highest f, 0.0625, the factor reaches exactly 1.
    pulse_lp_ += std::min(16.0f * fi, 1.0f) * ((this_sample - 0.5f) - pulse_lp_);
    float s = 0.0f;
    for (int32_t k = 0; k < kNumFormants; ++k) {
      s += amplitudes[k] * lut_sine[formant_phase_[k] >> 23];
    }
    // Fades the formants from full level to nothing over each period, which hides the jump when
    // their phases restart. The shift by 23 leaves 9 bits, an index from 0 to 511.
    output[i] = (1.0f - phase_) * s;
    pulse_next_sample_ = next;
  }
}

// ---------------------------------------------------------------------------------------------
// Engine

void SpeechEngine::Init(dspkit::BufferAllocator* allocator) {
  sam_speech_synth_.Init();
  naive_speech_synth_.Init();
  lpc_speech_synth_word_bank_.Init(word_banks_, kNumWordBanks, allocator);
  lpc_speech_synth_controller_.Init(&lpc_speech_synth_word_bank_);
  word_bank_quantizer_.Init(6, 0.1f, 6.0f, -0.5f);
  // These stay null without an allocator, and Render then skips the SAM crossfade.
  temp_buffer_[0] = allocator != nullptr ? allocator->Allocate<float>(kMaxBlockSize) : nullptr;
  temp_buffer_[1] = allocator != nullptr ? allocator->Allocate<float>(kMaxBlockSize) : nullptr;
  intonationAmount = 0.0f;
  speedAmount = 0.0f;
}

void SpeechEngine::Reset() { lpc_speech_synth_word_bank_.Reset(); }

void SpeechEngine::Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
                          bool* alreadyEnveloped) {
  // The scratch buffers hold kMaxBlockSize samples, so a longer request is cut and the rest of the
  // caller's buffers is left unwritten.
  size = std::min(size, kMaxBlockSize);
  const bool rising = (parameters.trigger & TRIGGER_RISING) != 0;
  const bool trigger_patched = (parameters.trigger & TRIGGER_UNPATCHED) == 0;
  const float f0 = NoteFrequency(parameters.note);
  const float morph = Sanitize(parameters.morph);
  const float timbre = Sanitize(parameters.timbre);
  const float group = 6.0f * Sanitize(parameters.harmonics);
  if (size == 0) return;

  if (group <= 2.0f) {
    if (alreadyEnveloped != nullptr) *alreadyEnveloped = false;
    float b;
    if (group <= 1.0f) {
      naive_speech_synth_.Render(rising, f0, morph, timbre, aux, out, size);
      b = group;
    } else {
      lpc_speech_synth_controller_.Render(!trigger_patched, rising, -1, f0, 0.0f, 0.0f, morph,
                                          timbre, 1.0f, aux, out, size);
      // b peaks at 1 where the two zones meet, so only the SAM synth is heard as the partner
      // changes from naive to LPC.
      b = 2.0f - group;
    }
    if (temp_buffer_[0] != nullptr && temp_buffer_[1] != nullptr) {
      sam_speech_synth_.Render(rising, f0, morph, timbre, temp_buffer_[0], temp_buffer_[1], size);
      // Smoothstep applied twice, which holds the crossfade near its ends and steepens the middle:
      // b = 0.25 gives 0.156, then about 0.066.
      float s = b * b * (3.0f - 2.0f * b);
      s = s * s * (3.0f - 2.0f * s);
      for (size_t i = 0; i < size; ++i) {
        out[i] += (temp_buffer_[1][i] - out[i]) * s;
        aux[i] += (temp_buffer_[0][i] - aux[i]) * s;
      }
    }
    return;
  }

  const int32_t index = word_bank_quantizer_.Process((group - 2.0f) * 0.275f);
  // Index 0 passes -1 on as the bank, as the vowel zone above does, and is not marked as
  // enveloped. Accent reaches the controller only for word banks with a patched trigger; otherwise
  // the level is 1.
  const bool enveloped = index >= 1 && trigger_patched;
  if (alreadyEnveloped != nullptr) *alreadyEnveloped = enveloped;
  const float intonation = std::isfinite(intonationAmount) ? Clamp(intonationAmount, -1.0f, 1.0f) : 0.0f;
  const float speed = std::isfinite(speedAmount) ? Clamp(speedAmount, -1.0f, 1.0f) : 0.0f;
  lpc_speech_synth_controller_.Render(!trigger_patched, rising, index - 1, f0, intonation, speed,
                                      morph, timbre, enveloped ? parameters.accent : 1.0f, aux,
                                      out, size);
}

}  // namespace spectra
