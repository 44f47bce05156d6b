// Chord bank shared by the chord, string machine and chiptune engines: eleven four-note chords
// turned into frequency ratios, chord selection with hysteresis, a continuously variable
// inversion spread over five voices, and the current chord folded into one octave and sorted for
// arpeggios. Its three arrays live in the owning engine's arena (rebuilt by Reset).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/dspkit/BufferAllocator.h"

namespace spectra {

// Hysteresis quantiser: v = control x scale + offset, moved towards the current value by the
// hysteresis, rounded and held in 0..steps - 1.
struct HysteresisQuantizer {
  int32_t steps_ = 1;
  float hysteresis_ = 0.0f;
  float scale_ = 1.0f;
  float offset_ = 0.0f;
  int32_t value_ = 0;

  void Init(int32_t steps, float hysteresis, float scale, float offset) {
    steps_ = steps;
    hysteresis_ = hysteresis;
    scale_ = scale;
    offset_ = offset;
    value_ = 0;
  }

  // control is multiplied by `stretch` before scaling (the chord bank uses 1.02).
  int32_t Process(float control, float stretch = 1.0f);
};

class ChordBank {
 public:
  static constexpr int32_t kNumChords = 11;
  static constexpr int32_t kNotesPerChord = 4;
  static constexpr size_t kNumVoices = 5;

  void Init(dspkit::BufferAllocator* allocator);
  // Fills the ratio and note-count tables and sorts the current chord.
  void Reset();
  // Selects the chord from a 0..1 control (harmonics).
  void Quantize(float control);
  // Folds the current chord's ratios to at most 2 and sorts them ascending.
  void Sort();
  // Spreads the current chord over five voices for an inversion in [0, 1]; returns the mask of
  // the voices that hold the root.
  uint32_t ComputeChordInversion(float inversion, float* ratios_out, float* amplitudes_out) const;

  bool ready() const { return ratios_ != nullptr && sorted_ratios_ != nullptr && note_count_ != nullptr; }
  int32_t chord_index() const { return chord_index_; }
  int32_t note_count() const { return ready() ? note_count_[chord_index_] : 1; }
  float ratio(int32_t note) const { return ready() ? ratios_[chord_index_ * kNotesPerChord + (note & 3)] : 1.0f; }
  float sorted_ratio(int32_t note) const { return ready() ? sorted_ratios_[note & 3] : 1.0f; }

  static const float chords_[kNumChords][kNotesPerChord];

 private:
  int32_t num_chords_ = kNumChords;
  float hysteresis_ = 0.075f;
  float scale_ = 11.0f;
  float offset_ = -0.5f;
  int32_t chord_index_ = 0;
  float* ratios_ = nullptr;         // 44 values
  float* sorted_ratios_ = nullptr;  // 4 values
  int32_t* note_count_ = nullptr;   // 11 values
};

}  // namespace spectra
