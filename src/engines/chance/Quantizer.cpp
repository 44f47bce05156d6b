/*
 * Snaps a voltage to the nearest allowed degree of a repeating scale. Init sorts the degrees into
 * seven bitmasks of rising strictness; Process picks one from the amount, splits the input into
 * octave and position, and searches that mask. Level 0 returns the input unchanged.
 */
#include "engines/chance/Quantizer.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace chance {

void Quantizer::Init(const Scale& scale) {
  if (scale.num_degrees <= 0 || scale.num_degrees > 16 || scale.base_interval == 0.0f ||
      !std::isfinite(scale.base_interval)) {
    return;
  }
  num_degrees_ = scale.num_degrees;
  base_interval_ = scale.base_interval;
  base_interval_reciprocal_ = 1.0f / scale.base_interval;
  for (int32_t i = 0; i < num_degrees_; ++i) voltage_[i] = scale.degree[i].voltage;

  int32_t second_largest = 0;
  for (int32_t i = 0; i < num_degrees_; ++i) {
    const int32_t w = scale.degree[i].weight;
    if (w < 255 && w > second_largest) second_largest = w;
  }
  // The sixth threshold follows the heaviest weight below 255: with weights 255, 200 and 128 it is
  // 200, so level 5 allows all three, level 6 two and level 7 one.
  const int32_t thresholds[7] = {0, 16, 32, 64, 128, std::max(second_largest, 192), 255};
  for (int32_t l = 0; l < 7; ++l) {
    Level& level = level_[l];
    level.bitmask = 0;
    level.first = 255;
    level.last = 0;
    for (int32_t i = 0; i < num_degrees_; ++i) {
      if (scale.degree[i].weight >= thresholds[l]) {
        level.bitmask = static_cast<uint16_t>(level.bitmask | (1u << i));
        if (level.first == 255) level.first = static_cast<uint8_t>(i);
        level.last = static_cast<uint8_t>(i);
      }
    }
    feedback_[l] = 0.0f;
  }
  level_state_ = 0;
  level_amount_bits_ = 0;  // amount 0 gives level 0
}

float Quantizer::Process(float value, float amount, bool hysteresis) {
  if (!std::isfinite(value)) return 0.0f;
  if (std::bit_cast<uint32_t>(amount) != level_amount_bits_) {
    level_amount_bits_ = std::bit_cast<uint32_t>(amount);
    // A new level needs x to pass it by a margin: from level 3, x must reach 3.75 to rise and fall
    // below 2.25 to drop. A NaN amount counts as 0.
    const float x = 7.0f * (amount >= 0.0f ? std::min(amount, 1.0f) : 0.0f);
    const int32_t q =
        static_cast<int32_t>(x + (x > static_cast<float>(level_state_) ? -0.25f : 0.25f) + 0.5f);
    level_state_ = std::clamp(q, 0, 7);
  }
  if (level_state_ < 1 || num_degrees_ == 0) return value;

  const Level& level = level_[level_state_ - 1];
  if (level.bitmask == 0) return value;  // no degree allowed at this strictness

  const float v = hysteresis ? value + feedback_[level_state_ - 1] : value;
  const float t = v * base_interval_reciprocal_;
  float octave = std::trunc(t);
  float position = base_interval_ * (t - octave);
  // Truncation rounds towards zero, so negative inputs move down an octave: -0.3 V at interval 1
  // becomes octave -1, position 0.7.
  if (v < 0.0f) {
    octave -= 1.0f;
    position += base_interval_;
  }

  // The neighbours wrap around the interval: with degrees 0 and 0.5 V, position 0.8 lies between
  // 0.5 and 1.0 and gives 1.0.
  float lower = voltage_[level.last] - base_interval_;
  const float upper = voltage_[level.first] + base_interval_;
  float result = 0.0f;
  bool found = false;
  // The allowed degrees in ascending order, one set bit at a time.
  const uint32_t allowed = level.bitmask & ((1u << num_degrees_) - 1u);
  for (uint32_t pending = allowed; pending != 0; pending &= pending - 1) {
    const float u = voltage_[std::countr_zero(pending)];
    if (position <= u) {
      result = position < 0.5f * (lower + u) ? lower : u;
      found = true;
      break;
    }
    lower = u;
  }
  if (!found) result = position < 0.5f * (lower + upper) ? lower : upper;

  const float output = octave * base_interval_ + result;
  feedback_[level_state_ - 1] = (output - value) * 0.25f;
  return output;
}

}  // namespace chance
