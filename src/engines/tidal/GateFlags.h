// Gate flag byte: one per sample, describing a gate or clock input (high, rising edge, falling
// edge). Shared by the slope generator, both clock ramp extractors and the random generators.
#pragma once

#include <cstdint>

namespace tidal {

enum GateFlags : uint8_t {
  GATE_FLAG_LOW = 0,
  GATE_HIGH = 1,
  GATE_RISING = 2,
  GATE_FALLING = 4,
};

// Next flag byte from the previous one and whether the input is high now.
inline uint8_t ExtractGateFlags(uint8_t previous, bool high) {
  const bool was_high = (previous & GATE_HIGH) != 0;
  if (high) {
    return was_high ? static_cast<uint8_t>(GATE_HIGH)
                    : static_cast<uint8_t>(GATE_HIGH | GATE_RISING);
  }
  return was_high ? static_cast<uint8_t>(GATE_FALLING) : static_cast<uint8_t>(GATE_FLAG_LOW);
}

}  // namespace tidal
