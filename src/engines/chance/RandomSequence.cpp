/*
 * Produces the numbers behind the generators, one per NextValue call. While replay_ptr is 0 or
 * more, values come from the history ring and nothing is recorded. Otherwise one stream word,
 * weighed against loop_repeat, chooses to step on, write a fresh value or jump inside the loop,
 * and the result goes into history for a later replay. Init must run first, because the draws go
 * through the stream pointer it stores.
 */
#include "engines/chance/RandomSequence.h"

namespace chance {

void RandomSequence::Init(RandomStream* s) {
  stream = s;
  for (float& v : loop) v = stream->GetFloat();
  for (float& v : history) v = 0.0f;
  loop_write_head = 0;
  length = 8;
  step = 0;
  history_head = 0;
  replay_ptr = -1;
  replay_start = 0;
  replay_hash = 0;
  replay_shift = 0;
  loop_repeat = 0.0f;
  last_read_slot = &loop[0];
  last_written_slot = nullptr;
  last_history_slot = nullptr;
}

void RandomSequence::CopyFrom(const RandomSequence& other) {
  if (&other == this) return;
  auto rebase = [](float* pointer, const float* from, float* to) -> float* {
    return pointer == nullptr ? nullptr : to + (pointer - from);
  };
  // Finds which of the other sequence's arrays a slot pointer belongs to and keeps its offset, so
  // the copy never points into the other object.
  auto rebase_any = [&](float* pointer) -> float* {
    if (pointer == nullptr) return nullptr;
    if (pointer >= other.loop && pointer < other.loop + 16) return rebase(pointer, other.loop, loop);
    if (pointer >= other.history && pointer < other.history + 16) {
      return rebase(pointer, other.history, history);
    }
    return nullptr;
  };
  stream = other.stream;
  for (int i = 0; i < 16; ++i) {
    loop[i] = other.loop[i];
    history[i] = other.history[i];
  }
  loop_write_head = other.loop_write_head;
  length = other.length;
  step = other.step;
  history_head = other.history_head;
  replay_ptr = other.replay_ptr;
  replay_start = other.replay_start;
  replay_hash = other.replay_hash;
  replay_shift = other.replay_shift;
  loop_repeat = other.loop_repeat;
  last_read_slot = rebase_any(other.last_read_slot);
  if (last_read_slot == nullptr) last_read_slot = &loop[0];
  last_written_slot = rebase_any(other.last_written_slot);
  last_history_slot = rebase_any(other.last_history_slot);
}

float RandomSequence::ReplayValue(int32_t position) const {
  const float h = history[position & 15];
  if (replay_hash == 0) return h;
  // Scaling by 2^32 in double keeps every bit of the float, so equal history values and hashes
  // replay equally.
  const uint32_t word = static_cast<uint32_t>(static_cast<double>(h) * 4294967296.0);
  return RandomStream::WordToFloat((replay_hash ^ word) * 1664525u + 1013904223u);
}

float RandomSequence::NextValue(bool deterministic, float value) {
  if (replay_ptr >= 0) {
    const float h = ReplayValue(replay_ptr - replay_shift);
    replay_ptr = (replay_ptr + 1) & 15;
    return h;
  }
  if (length < 1) length = 1;
  if (length > 16) length = 16;
  const float dv = loop_repeat;
  const float d = 2.0f * dv - 1.0f;
  const float p = RandomStream::WordToFloat(stream->GetWord());
  // At loop_repeat 0 d * d is 1 and every call writes; at 0.5 it is 0 and every call steps; at 1
  // every call jumps. At 0.75, a quarter jump.
  if (p >= d * d) {
    step += 1;
    if (step >= length) step = 0;
    last_written_slot = nullptr;
  } else if (dv <= 0.5f) {
    // The added 1 marks a register value. Slots below 1 hold stream draws, which deterministic
    // mode reads as 0.5.
    last_written_slot = &loop[loop_write_head];
    *last_written_slot = deterministic ? value + 1.0f : stream->GetFloat();
    loop_write_head = (loop_write_head + 1) & 15;
    step = length - 1;
  } else {
    last_written_slot = nullptr;
    step = static_cast<int32_t>(stream->GetFloat() * static_cast<float>(length));
    if (step >= length) step = length - 1;
  }
  // Step counts from the oldest of the last length slots. After a write to slot 2 with length 8: 3
  // - 8 + 7 + 32 = 34, and 34 & 15 is 2, the new value.
  float* slot = &loop[(loop_write_head - length + step + 32) & 15];
  last_read_slot = slot;
  const float stored = *slot;
  const float r = stored >= 1.0f ? stored - 1.0f : (deterministic ? 0.5f : stored);
  history[history_head] = r;
  last_history_slot = &history[history_head];
  history_head = (history_head + 1) & 15;
  return r;
}

}  // namespace chance
