// Scale quantizer with strictness: each degree has a weight; the stricter the amount, the fewer
// (only the heavier) degrees stay allowed. Volts in, volts out.
#pragma once

#include <cstdint>

namespace chance {

struct Scale {
  struct Degree {
    float voltage;   // 0 <= voltage < base_interval, ascending
    uint8_t weight;  // 255 marks the most important degrees
  };
  float base_interval;
  int32_t num_degrees;
  Degree degree[16];
};

class Quantizer {
 public:
  // Refuses (keeps the previous contents) a scale with 0 or more than 16 degrees, or a zero
  // or non-finite base interval.
  void Init(const Scale& scale);

  // amount 0..1 is the strictness; hysteresis moves the input by the level's stored feedback.
  float Process(float value, float amount, bool hysteresis);

  int32_t level_state() const { return level_state_; }

 private:
  struct Level {
    uint16_t bitmask;
    uint8_t first;
    uint8_t last;
  };

  float voltage_[16] = {};
  Level level_[7] = {};
  float feedback_[7] = {};
  float base_interval_ = 1.0f;
  float base_interval_reciprocal_ = 1.0f;
  int32_t num_degrees_ = 0;
  int32_t level_state_ = 0;
  // The amount (as bits) level_state_ was last worked out from: the same amount again keeps it.
  uint32_t level_amount_bits_ = 0;
};

}  // namespace chance
