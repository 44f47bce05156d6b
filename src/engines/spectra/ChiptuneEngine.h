// Chiptune engine: without a trigger, a chord-bank chord on five hard-synced square voices; with
// a trigger, an arpeggiator stepping through the chord on each rising edge. Aux: a 5-bit stepped
// triangle an octave below. harmonics picks the chord, timbre the inversion or the arpeggio
// pattern, morph the squares' sync ratio; envelope_shape (set by the voice) drives a decay.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/spectra/ChordBank.h"
#include "engines/spectra/Engine.h"

namespace spectra {

// A square hard-synced to a master at the note; the slave runs 0.51..about 5 times faster.
class SuperSquareOscillator {
 public:
  void Init() {
    master_phase_ = 0.0f;
    slave_phase_ = 0.0f;
    next_sample_ = 0.0f;
    high_ = false;
    master_frequency_ = 0.0f;
    slave_frequency_ = 0.01f;
  }
  // Overwrites out.
  void Render(float frequency, float shape, float* out, size_t size);

 private:
  float master_phase_ = 0.0f;
  float slave_phase_ = 0.0f;
  float next_sample_ = 0.0f;
  bool high_ = false;
  float master_frequency_ = 0.0f;
  float slave_frequency_ = 0.01f;
};

// Triangle of 32 steps (levels 0..15..0) that turns smooth above 1/64 cycles per sample.
class SteppedTriangleOscillator {
 public:
  void Init() {
    phase_ = 0.0f;
    next_sample_ = 0.0f;
    step_ = 0;
    ascending_ = true;
    frequency_ = 0.001f;
  }
  // Overwrites out.
  void Render(float frequency, float* out, size_t size);

 private:
  float phase_ = 0.0f;
  float next_sample_ = 0.0f;
  int32_t step_ = 0;
  bool ascending_ = true;
  float frequency_ = 0.001f;
};

struct Arpeggiator {
  int32_t mode_ = 0;  // 0 up, 1 down, 2 up and down, 3 random
  int32_t range_ = 1;  // octaves
  int32_t note_index_ = 0;
  int32_t octave_index_ = 0;
  int32_t direction_ = 1;

  void Init() {
    mode_ = 0;
    range_ = 1;
    note_index_ = 0;
    octave_index_ = 0;
    direction_ = 1;
  }
  // Advances by one step through num_notes notes and range_ octaves.
  void Clock(int32_t num_notes);
};

class ChiptuneEngine : public Engine {
 public:
  static constexpr size_t kNumVoices = ChordBank::kNumVoices;

  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

  // Written by the voice before Render: 2.0 leaves both outputs unenveloped.
  float envelope_shape = 2.0f;

  const Arpeggiator& arpeggiator() const { return arpeggiator_; }
  const ChordBank& chords() const { return chords_; }
  float envelope() const { return envelope_; }

 private:
  SuperSquareOscillator voice_[kNumVoices];
  SteppedTriangleOscillator bass_;
  ChordBank chords_;
  Arpeggiator arpeggiator_;
  HysteresisQuantizer arpeggiator_pattern_quantizer_;
  float envelope_ = 0.0f;
  float aux_envelope_amount_ = 0.0f;
};

}  // namespace spectra
