// Stereo frame, gate flag bits and seed-button states of the granular delay texture engine.
#pragma once

#include <cstdint>

namespace loom {

template <typename T>
struct Frame {
  T l;
  T r;
};

// One byte per frame describing a gate or clock input.
enum GateFlagBits : uint8_t {
  GATE_FLAG_LOW = 0,
  GATE_FLAG_HIGH = 1,
  GATE_FLAG_RISING = 2,
  GATE_FLAG_FALLING = 4,
};

// Any non-zero state counts as a held gate; LATCHED also turns a gate input into a clock.
enum SeedButtonState : int32_t {
  SEED_BUTTON_RELEASED = 0,
  SEED_BUTTON_PRESSED = 1,
  SEED_BUTTON_LATCHED = 2,
};

// Recording sample storage: 8-bit mu-law, 12-bit packed, 16-bit.
enum Resolution : int32_t {
  RESOLUTION_8_BIT_MULAW = 0,
  RESOLUTION_12_BIT = 1,
  RESOLUTION_16_BIT = 2,
};

}  // namespace loom
