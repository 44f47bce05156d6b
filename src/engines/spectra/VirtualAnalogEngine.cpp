/*
 * Four oscillators produce two different outputs. A synced pair is rendered first, and half its
 * difference becomes aux; out only serves as scratch space for that, then is refilled with the
 * notched saw and mixed with a synced square held in temp_buffer_. The aux subtraction therefore
 * has to finish before the saw is rendered.
 */
#include "engines/spectra/VirtualAnalogEngine.h"

#include <algorithm>
#include <cmath>

namespace spectra {

using dspkit::Clamp;

const float intervals[5] = {0.0f, 7.01f, 12.01f, 19.01f, 24.01f};

void VirtualAnalogEngine::Init(dspkit::BufferAllocator* allocator) {
  primary_.Init();
  auxiliary_.Init();
  // Must follow Init, which zeroes the phase. The quarter-cycle offset keeps the pair from
  // cancelling in aux when detune is zero.
  auxiliary_.set_master_phase(0.25f);
  sync_.Init();
  variable_saw_.Init();
  square_gain_ = 0.0f;
  saw_gain_ = 0.0f;
  temp_buffer_ = allocator != nullptr ? allocator->Allocate<float>(kMaxBlockSize) : nullptr;
}

// Phases and gains run on through a reset; Init is what clears them.
void VirtualAnalogEngine::Reset() {}

// Maps harmonics 0.5 to no detune and mirrors the intervals on either side. Applying the
// smoothstep twice flattens the curve around each interval, so pitches are easy to hit: 0.75 gives
// y = 2.05 and a result within about 0.001 of 12.01.
float VirtualAnalogEngine::ComputeDetuning(float harmonics) const {
  const float d = Clamp(2.05f * harmonics - 1.025f, -1.0f, 1.0f);
  const float sign = d < 0.0f ? -1.0f : 1.0f;
  const float y = std::fabs(d) * 3.9999f;
  int32_t i = static_cast<int32_t>(y);
  i = std::clamp(i, 0, 3);
  float s = y - static_cast<float>(i);
  s = s * s * (3.0f - 2.0f * s);
  s = s * s * (3.0f - 2.0f * s);
  return sign * (intervals[i] + (intervals[i + 1] - intervals[i]) * s);
}

void VirtualAnalogEngine::Render(const EngineParameters& parameters, float* out, float* aux,
                                 size_t size, bool* alreadyEnveloped) {
  (void)alreadyEnveloped;
  // temp_buffer_ holds kMaxBlockSize samples, so no more are rendered per call.
  size = std::min(size, kMaxBlockSize);
  if (size == 0) {
    return;
  }
  if (temp_buffer_ == nullptr) {
    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);
    return;
  }
  const float note = parameters.note;
  const float timbre = parameters.timbre;
  const float morph = parameters.morph;

  const float detune = ComputeDetuning(parameters.harmonics);
  const float f1 = NoteFrequency(note);
  const float f2 = NoteFrequency(note + detune);
  const float sync_offset = 48.0f * timbre * timbre;
  const float s1 = NoteFrequency(note + sync_offset);
  const float s2 = NoteFrequency(note + detune + sync_offset);

  const float shape = Clamp(1.5f * morph, 0.0f, 1.0f);
  // The width stays at 0.5 until morph 0.66, about where shape has reached full square, and then
  // widens to 0.995.
  const float pw = Clamp(0.5f + (morph - 0.66f) * 1.46f, 0.5f, 0.995f);

  primary_.Render<true, false>(f1, s1, pw, shape, 0.0f, out, size);
  auxiliary_.Render<true, false>(f2, s2, pw, shape, 0.0f, aux, size);
  for (size_t i = 0; i < size; ++i) {
    aux[i] = (aux[i] - out[i]) * 0.5f;
  }

  // Square voice, synced to the first oscillator.
  const float square_pw = Clamp(1.3f * timbre - 0.15f, 0.005f, 0.5f);
  // Timbre first opens the square to width 0.5, then from 0.5 upwards sweeps its sync pitch, up to
  // 48 above the note.
  const float square_note =
      note + (timbre < 0.5f ? 0.0f : 192.0f * (timbre - 0.5f) * (timbre - 0.5f));
  sync_.Render<true, false>(f1, NoteFrequency(square_note), square_pw, 1.0f, 0.0f, temp_buffer_,
                            size);

  // Notched saw voice on the detuned pitch; it overwrites the primary signal in out.
  const float saw_pw =
      Clamp(1.1f * (morph < 0.5f ? morph + 0.5f : 1.0f - 2.0f * (morph - 0.5f)), 0.005f, 1.0f);
  const float saw_shape = Clamp(10.0f - 21.0f * morph, 0.0f, 1.0f);
  variable_saw_.Render(f2, saw_pw, saw_shape, out, size);

  const float a = std::min(8.0f * timbre, 1.0f);
  const float b = Clamp(8.0f * (1.0f - morph), 0.02f, 1.0f);
  // Dividing by the larger weight keeps the dominant voice at full gain. The 0.02 floor on b also
  // prevents division by zero when timbre is 0.
  const float m = std::max(a, b);
  ParameterRamp square_ramp(square_gain_, 0.3f * a / m, size);
  ParameterRamp saw_ramp(saw_gain_, 0.5f * b / m, size);
  for (size_t i = 0; i < size; ++i) {
    const float square_gain = square_ramp.Next();
    const float saw_gain = saw_ramp.Next();
    out[i] = temp_buffer_[i] * square_gain + out[i] * saw_gain;
  }
}

}  // namespace spectra
