// Interface of the macro-oscillator engines: the per-block parameter record, the trigger word,
// the abstract engine and the note-to-frequency rule. Engines run at 48 kHz on blocks of at most
// 24 samples, render floats at a full scale of 1.0 and take pitch in semitones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/dspkit/BufferAllocator.h"
#include "engines/dspkit/Dsp.h"

namespace spectra {

enum TriggerFlags : uint32_t {
  TRIGGER_RISING = 1,     // the trigger rose in this block
  TRIGGER_UNPATCHED = 2,  // the trigger input is not patched (then the only bit)
  TRIGGER_HIGH = 4,       // the trigger is high
};

struct EngineParameters {
  uint32_t trigger = TRIGGER_UNPATCHED;  // TriggerFlags bits
  float note = 0.0f;       // semitones after modulation, -119..120
  float timbre = 0.0f;     // 0..1
  float morph = 0.0f;      // 0..1
  float harmonics = 0.0f;  // 0..1
  float accent = 0.8f;     // 0..1
};

// Frequency of a note in cycles per sample at the nominal engine rate of 47,872.34 Hz (note 9 is
// 13.75 Hz there); the voice runs at 48 kHz, about 4.6 cents sharp.
inline float NoteFrequency(float note) {
  return 0.00028722224f * dspkit::PitchRatio(dspkit::Clamp(note - 9.0f, -128.0f, 127.0f));
}

// Abstract engine. The voice writes the gains and the enveloped flag from its registry; each
// engine's own members follow. Engines are never deleted through this base.
class Engine {
 public:
  float outGain = 1.0f;
  float auxGain = 1.0f;
  bool alreadyEnveloped = false;

  // One-time set-up; may take working memory from the arena (shared by all engines of a voice).
  virtual void Init(dspkit::BufferAllocator* allocator) = 0;
  // Called whenever the engine becomes the selected one; rebuilds whatever it keeps in the arena.
  virtual void Reset() = 0;
  // Called on selection, before Reset, with the engine's user data or null.
  virtual void LoadUserData(const uint8_t* userData) {}
  // Renders size (at most 24) samples into out and aux; may change *alreadyEnveloped.
  virtual void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
                      bool* alreadyEnveloped) = 0;

 protected:
  Engine() = default;
  Engine(const Engine&) = default;
  Engine& operator=(const Engine&) = default;
  ~Engine() = default;
};

}  // namespace spectra
