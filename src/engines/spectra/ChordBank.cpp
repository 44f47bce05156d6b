/*
 * Init takes the arrays from the arena without filling them, so Reset must run before ratios are
 * read. Quantize then moves chord_index_, which ComputeChordInversion and the ratio getters follow
 * at once, while sorted_ratios_ keeps the former chord until Sort runs. Without memory the bank
 * stays not ready: Reset and Sort return early and the getters answer 1.
 */
#include "engines/spectra/ChordBank.h"

#include <algorithm>
#include <cmath>

#include "engines/dspkit/Dsp.h"

namespace spectra {

// Leaving a step takes an extra push of hysteresis_: with 0.075 the value goes from 5 to 6 once v
// reaches 5.575, and back only when v falls below 5.425. A non-finite control counts as 0.
int32_t HysteresisQuantizer::Process(float control, float stretch) {
  if (!std::isfinite(control)) control = 0.0f;
  float v = control * stretch * scale_ + offset_;
  if (v > static_cast<float>(value_)) {
    v -= hysteresis_;
  } else {
    v += hysteresis_;
  }
  // Bounds v before the integer cast, which is undefined for out-of-range floats.
  v = dspkit::Clamp(v, -1.0f, static_cast<float>(steps_));
  value_ = std::clamp(static_cast<int32_t>(v + 0.5f), 0, steps_ - 1);
  return value_;
}

const float ChordBank::chords_[kNumChords][kNotesPerChord] = {
    {0.0f, 0.01f, 11.99f, 12.0f},  // octave
    {0.0f, 7.0f, 7.01f, 12.0f},    // fifth
    {0.0f, 5.0f, 7.0f, 12.0f},     // sus4
    {0.0f, 3.0f, 7.0f, 12.0f},     // minor
    {0.0f, 3.0f, 7.0f, 10.0f},     // minor 7
    {0.0f, 3.0f, 10.0f, 14.0f},    // minor 9
    {0.0f, 3.0f, 10.0f, 17.0f},    // minor 11
    {0.0f, 2.0f, 9.0f, 16.0f},     // 6/9
    {0.0f, 4.0f, 11.0f, 14.0f},    // major 9
    {0.0f, 4.0f, 7.0f, 11.0f},     // major 7
    {0.0f, 4.0f, 7.0f, 12.0f},     // major
};

namespace {
// Distinct notes in each row of chords_, in the same row order, leaving out octaves and
// near-doubles.
constexpr int32_t kNoteCounts[ChordBank::kNumChords] = {1, 2, 3, 3, 4, 4, 4, 4, 4, 4, 3};
}

void ChordBank::Init(dspkit::BufferAllocator* allocator) {
  ratios_ = nullptr;
  note_count_ = nullptr;
  sorted_ratios_ = nullptr;
  if (allocator != nullptr) {
    ratios_ = allocator->Allocate<float>(kNumChords * kNotesPerChord);
    note_count_ = allocator->Allocate<int32_t>(kNumChords);
    sorted_ratios_ = allocator->Allocate<float>(kNotesPerChord);
  }
  num_chords_ = kNumChords;
  hysteresis_ = 0.075f;
  scale_ = 11.0f;
  offset_ = -0.5f;
  chord_index_ = 0;
}

void ChordBank::Reset() {
  if (!ready()) return;
  for (int32_t c = 0; c < kNumChords; ++c) {
    for (int32_t k = 0; k < kNotesPerChord; ++k) {
      ratios_[c * kNotesPerChord + k] = dspkit::PitchRatio(chords_[c][k]);
    }
    note_count_[c] = kNoteCounts[c];
  }
  Sort();
}

void ChordBank::Quantize(float control) {
  if (!std::isfinite(control)) control = 0.0f;
  float v = control * 1.02f * scale_ + offset_;
  if (v > static_cast<float>(chord_index_)) {
    v -= hysteresis_;
  } else {
    v += hysteresis_;
  }
  v = dspkit::Clamp(v, -1.0f, static_cast<float>(num_chords_));
  chord_index_ = std::clamp(static_cast<int32_t>(v + 0.5f), 0, num_chords_ - 1);
}

void ChordBank::Sort() {
  if (!ready()) return;
  for (int32_t k = 0; k < kNotesPerChord; ++k) {
    float r = ratios_[chord_index_ * kNotesPerChord + k];
    while (r > 2.0f) r *= 0.5f;
    sorted_ratios_[k] = r;
  }
  std::sort(sorted_ratios_, sorted_ratios_ + kNotesPerChord);
}

// Each of the 20 steps of x lifts the next note by an octave, from a quarter of its ratio at 0 to
// eight times at 1. The note being lifted fades between two voices, so four notes fill five voices
// and the amplitudes add up to 1. At inversion 0.125, x is 2.5: notes 0 and 1 are already at half
// their ratio, note 2 is split equally between voice 2 and, an octave higher, voice 1, and note 3
// waits at a quarter.
uint32_t ChordBank::ComputeChordInversion(float inversion, float* ratios_out,
                                          float* amplitudes_out) const {
  for (size_t v = 0; v < kNumVoices; ++v) {
    ratios_out[v] = 0.0f;
    amplitudes_out[v] = 0.0f;
  }
  if (!std::isfinite(inversion)) inversion = 0.0f;
  inversion = dspkit::Clamp(inversion, 0.0f, 1.0f);
  const float x = inversion * static_cast<float>(kNotesPerChord * kNumVoices);
  const int32_t n = static_cast<int32_t>(x);
  const float fraction = x - static_cast<float>(n);
  const int32_t rotations = n / kNotesPerChord;
  const int32_t rotation = n % kNotesPerChord;

  uint32_t mask = 0;
  for (int32_t i = 0; i < kNotesPerChord; ++i) {
    const float transposition =
        0.25f * static_cast<float>(1 << ((n + kNotesPerChord - 1 - i) / kNotesPerChord));
    const float r = transposition * ratio(i);
    const int32_t voice = (5 + i - rotations) % 5;
    const int32_t previous = (voice + 4) % 5;
    if (i < rotation) {
      ratios_out[previous] = r;
      amplitudes_out[previous] = 0.25f;
    } else if (i == rotation) {
      ratios_out[voice] = r;
      amplitudes_out[voice] = 0.25f * (1.0f - fraction);
      ratios_out[previous] = 2.0f * r;
      amplitudes_out[previous] = 0.25f * fraction;
    } else {
      ratios_out[voice] = r;
      amplitudes_out[voice] = 0.25f;
    }
    // The root sits on two voices only while it is the note being lifted; otherwise it is on
    // `previous` alone.
    if (i == 0) {
      mask |= 1u << previous;
      if (rotation == 0) mask |= 1u << voice;
    }
  }
  return mask;
}

}  // namespace spectra
