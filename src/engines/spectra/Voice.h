// One macro-oscillator voice: 24 engine slots of which one renders at a time, a trigger and level
// front end with a four-block trigger delay, an internal decay envelope, a low-pass gate and an
// output stage per channel that delivers 16-bit main and aux frames. Runs at 48 kHz on blocks of
// at most 24 samples; everything after Init is audio-thread only and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/dspkit/BufferAllocator.h"
#include "engines/spectra/Engine.h"
#include "engines/spectra/EngineRegistry.h"

namespace spectra {

// The voice's settings for one block (the pool clamps each field to the range noted).
struct Patch {
  float note = 60.0f;         // -119..120 semitones; 60 is the pool's 0 V
  float harmonics = 0.5f;     // 0..1
  float timbre = 0.5f;        // 0..1
  float morph = 0.5f;         // 0..1
  float fmAmount = 0.0f;      // -1..1
  float timbreAmount = 0.0f;  // -1..1
  float morphAmount = 0.0f;   // -1..1
  int32_t engine = 0;         // 0..23
  float decay = 0.5f;         // 0..1
  float colour = 0.5f;        // 0..1
};

// The modulation inputs for one block.
struct Modulations {
  float engine = 0.0f;     // engine CV, scaled by 23
  float note = 0.0f;       // semitones added to the pitch
  float frequency = 0.0f;  // FM source in semitones, used while frequencyPatched
  float harmonics = 0.0f;  // added to the harmonics knob
  float timbre = 0.0f;     // used while timbrePatched
  float morph = 0.0f;      // used while morphPatched
  float trigger = 0.0f;    // high above 0.3, low below 0.1
  float level = 0.0f;      // drives the low-pass gate while levelPatched
  uint8_t frequencyPatched = 0;
  uint8_t timbrePatched = 0;
  uint8_t morphPatched = 0;
  uint8_t triggerPatched = 0;
  uint8_t levelPatched = 0;
};

// Output stage of the main and aux channels: per channel an optional limiter, then a low-pass gate
// (a two-pole low-pass whose gain ramps across the block) run on both channels together, and
// conversion to inverted 16-bit samples, interleaved main then aux.
class StereoPostProcessor {
 public:
  static constexpr size_t kMaxSize = 24;

  void Init();
  // Turns size (at most 24) floats of main and aux (modified in place) into size interleaved
  // (main, aux) pairs of 16-bit samples. A negative gain limits the channel, driven by -gain.
  void Process(float main_gain, float aux_gain, bool bypassLpg, float lpgGain, float lpgFrequency,
               float lpgHfBleed, float* main, float* aux, short* out, size_t size);
  void ResetMainLimiter() { limiter_envelope_[0] = 0.5f; }
  float limiter_envelope(size_t channel) const { return limiter_envelope_[channel]; }

 private:
  // Low-pass gate of size (main, aux) pairs in place, its gains ramping to the targets.
  void Gate(float main_target, float aux_target, float frequency, float hf_bleed, float* pairs,
            size_t size);

  // Per channel, main then aux.
  float limiter_envelope_[2] = {0.5f, 0.5f};
  float gain_[2] = {};  // gate gain reached at the end of the last block, times the output scale
  float state_1_[2] = {};
  float state_2_[2] = {};
};

class Voice {
 public:
  static constexpr size_t kMaxBlockSize = 24;

  struct Frame {
    short main;
    short aux;
  };

  // Fills the registry and initialises every engine, each from the rewound arena.
  void Init(dspkit::BufferAllocator* allocator);
  // Renders size (at most 24) frames.
  void Render(const Patch& patch, const Modulations& modulations, Frame* frames, size_t size);

  // Slot whose engine was selected last (-1 before the first Render).
  int32_t active_engine() const { return previous_engine_; }
  Engine* engine(size_t slot) { return slot < kNumEngineSlots ? registry_[slot] : nullptr; }
  float decay_envelope() const { return decay_envelope_; }
  float lpg_envelope() const { return lpg_envelope_; }

 private:
  EngineBank engines_;

  // Engine quantiser with hysteresis.
  int32_t engine_steps_ = static_cast<int32_t>(kNumEngineSlots);
  float engine_hysteresis_ = 0.05f;
  float engine_scale_ = 23.0f;
  float engine_offset_ = 0.0f;
  int32_t engine_quantized_ = 0;

  int32_t previous_engine_ = -1;
  float held_engine_modulation_ = 0.0f;
  float previous_note_modulation_ = 0.0f;
  uint8_t trigger_state_ = 0;
  float decay_envelope_ = 0.0f;

  float lpg_envelope_ = 0.0f;
  float lpg_gain_ = 1.0f;
  float lpg_frequency_ = 0.5f;
  float lpg_hf_bleed_ = 0.0f;
  uint8_t lpg_attack_ = 0;

  float trigger_delay_[8] = {};
  size_t trigger_delay_index_ = 0;

  StereoPostProcessor post_processor_;

  Engine* registry_[kNumEngineSlots] = {};
  const uint8_t* user_data_[kNumEngineSlots] = {};
  size_t registry_count_ = 0;

  float out_buffer_[kMaxBlockSize] = {};
  float aux_buffer_[kMaxBlockSize] = {};
};

}  // namespace spectra
