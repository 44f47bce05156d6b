// Randomness of the random generators: a stream over one per-slot 32-bit linear congruential
// state, and a sequence with a 16-value loop memory that it replays, steps through at random or
// extends with fresh values, as the loop-repeat setting asks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace chance {

// Fractional part of a non-negative phase (truncation; the phases here stay far below 2^31).
inline float PhaseFraction(float x) { return x - static_cast<float>(static_cast<int32_t>(x)); }

class RandomStream {
 public:
  void Init(uint32_t* source) {
    source_ = source;
    read_index_ = 0;
    write_index_ = 0;
  }

  uint32_t GetWord() {
    if ((write_index_ - read_index_) % kBufferSize != 0) {
      const uint32_t word = buffer_[read_index_];
      read_index_ = (read_index_ + 1) % kBufferSize;
      return word;
    }
    *source_ = *source_ * 1664525u + 1013904223u;
    return *source_;
  }

  // A word as a fraction in [0, 1).
  float GetFloat() { return WordToFloat(GetWord()); }

  static float WordToFloat(uint32_t word) {
    const float v = static_cast<float>(word) * 2.3283064365386963e-10f;
    return v < 1.0f ? v : 0.99999994f;
  }

 private:
  static constexpr uint64_t kBufferSize = 128;
  uint32_t buffer_[kBufferSize] = {};
  uint64_t read_index_ = 0;
  uint64_t write_index_ = 0;
  uint32_t* source_ = nullptr;
};

class RandomSequence {
 public:
  // Loop filled with 16 stream draws, length 8, step 0, not replaying.
  void Init(RandomStream* stream);

  // Copies another sequence (stream, loop, history, counters, replay fields, loop repeat) and
  // rebases the slot pointers into this copy's own arrays.
  void CopyFrom(const RandomSequence& other);

  // Next value in 0..1. deterministic: register mode of the caller, value: its register value.
  float NextValue(bool deterministic, float value);

  // Value replayed at the given history position (transformed by the replay hash when set).
  float ReplayValue(int32_t position) const;

  RandomStream* stream;
  float loop[16];
  float history[16];
  int32_t loop_write_head;
  int32_t length;
  int32_t step;
  int32_t history_head;
  int32_t replay_ptr;
  int32_t replay_start;
  uint32_t replay_hash;
  int32_t replay_shift;
  float loop_repeat;
  float* last_read_slot;
  float* last_written_slot;
  float* last_history_slot;
};

}  // namespace chance
