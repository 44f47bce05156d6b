/*
 * Turns values drawn from a random sequence into voltages, one new voltage each time the clock
 * phase falls. NewStep then draws through GenerateNewVoltage and keeps the result both raw and
 * quantized; until the next fall the output repeats the quantized one or lets LagProcessor glide
 * to the raw one. In register mode Reacquire refreshes both after a step. Init must run first,
 * since it fills the quantizers and the cached shape.
 */
#include "engines/chance/OutputChannel.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engines/chance/Tables.h"
#include "engines/dspkit/Dsp.h"

namespace chance {

float LagProcessor::Process(float value, float smoothness, float phase) {
  float d = phase - previous_phase;
  if (d < 0.0f) d += 1.0f;
  previous_phase = phase;
  float c = std::min(0.25f * d * dspkit::PitchRatio(84.0f * (1.0f - smoothness)), 1.0f);
  // Lifts the coefficient to 1 at smoothness 0, so the value is reached without lag.
  if (smoothness <= 0.05f) c += (1.0f - c) * 20.0f * (0.05f - smoothness);
  smoothed += (value - smoothed) * c;

  // The ramp is straight up to smoothness 0.8 and a pure raised cosine at 1. The return value is
  // the filter alone up to 0.6 and the ramp alone from 0.8; 0.7 gives half of each.
  const float k = std::clamp(5.0f * (1.0f - smoothness), 0.0f, 1.0f);
  const float* cosine = GetTables().lut_raised_cosine;
  const float position = 256.0f * std::clamp(phase, 0.0f, 1.0f);
  const int32_t i = std::min(static_cast<int32_t>(position), 255);
  const float rc = cosine[i] + (cosine[i + 1] - cosine[i]) * (position - static_cast<float>(i));
  const float g = rc + (phase - rc) * k;
  ramp_value = ramp_start + (value - ramp_start) * g;
  return ramp_value + (smoothed - ramp_value) * std::clamp(5.0f * (smoothness - 0.6f), 0.0f, 1.0f);
}

void OutputChannel::Init() {
  spread = 0.5f;
  bias = 0.5f;
  steps = 0.5f;
  scale_index = 0;
  register_mode = false;
  register_value = 0.0f;
  register_transposition = 0.0f;
  previous_steps = 0.0f;
  previous_phase = 0.0f;
  reacquisition_counter = 0;
  previous_voltage = 0.0f;
  voltage = 0.0f;
  quantized_voltage = 0.0f;
  scale = 10.0f;
  offset = -5.0f;
  lag_processor.Init();
  Scale single = {};
  single.base_interval = 1.0f;
  single.num_degrees = 1;
  single.degree[0] = {0.0f, 0};
  for (Quantizer& q : quantizer) q.Init(single);
  Reshape();
}

void OutputChannel::Reshape() {
  shape_.bias_bits = std::bit_cast<uint32_t>(bias);
  shape_.spread_bits = std::bit_cast<uint32_t>(spread);
  shape_.distribution = ShapeDistribution(bias, spread);
  // Full pull up to spread 0.01, none from 0.05; the ends pull starts at 0.95 and is full from
  // 0.99.
  shape_.bias_pull = std::clamp(1.25f - 25.0f * spread, 0.0f, 1.0f);
  shape_.ends_pull = std::clamp(25.0f * spread - 23.75f, 0.0f, 1.0f);
  shape_.upper_end = 1.0f - bias;
}

float OutputChannel::GenerateNewVoltage(RandomSequence* sequence) {
  const float u = sequence->NextValue(register_mode, register_value);
  if (register_mode) return (u - 0.5f) * 10.0f + register_transposition;
  if (std::bit_cast<uint32_t>(bias) != shape_.bias_bits ||
      std::bit_cast<uint32_t>(spread) != shape_.spread_bits) {
    Reshape();
  }
  float v = Distribution(shape_.distribution, u);
  v += (bias - v) * shape_.bias_pull;
  v += ((u >= shape_.upper_end ? 0.999999f : 0.0f) - v) * shape_.ends_pull;
  return v * scale + offset;
}

void OutputChannel::Reacquire(RandomSequence* sequence) {
  reacquisition_counter -= 1;
  float v;
  if (sequence->replay_ptr < 0) {
    // Adding 1 marks a recorded value. The read below removes it and turns an unmarked slot into
    // 0.5, 0 V before transposition. Writing comes first in case both pointers share a slot.
    if (sequence->last_written_slot != nullptr) {
      *sequence->last_written_slot = register_value + 1.0f;
    }
    const float stored = *sequence->last_read_slot;
    v = stored >= 1.0f ? stored - 1.0f : 0.5f;
    if (sequence->last_history_slot != nullptr) *sequence->last_history_slot = v;
  } else {
    v = sequence->ReplayValue(sequence->replay_ptr - sequence->replay_shift - 1);
  }
  voltage = (v - 0.5f) * 10.0f + register_transposition;
  quantized_voltage = quantizer[ScaleIndex()].Process(voltage, 2.0f * steps - 1.0f, false);
}

void OutputChannel::NewStep(RandomSequence* sequence, float s) {
  previous_voltage = voltage;
  voltage = GenerateNewVoltage(sequence);
  lag_processor.ramp_start = lag_processor.ramp_value;
  quantized_voltage = quantizer[ScaleIndex()].Process(voltage, 2.0f * s - 1.0f, false);
  // Counts calls: 20 blocks through Process, 20 samples through ProcessOne.
  if (register_mode) reacquisition_counter = 20;
}

void OutputChannel::Process(RandomSequence* sequence, const float* phase, float* output,
                            size_t size, size_t stride) {
  if (reacquisition_counter != 0) Reacquire(sequence);

  float s = previous_steps;
  const float step_increment =
      size > 1 ? (steps - previous_steps) / static_cast<float>(size) : 0.0f;
  for (size_t i = 0; i < size; ++i) {
    // The last sample takes steps itself, so no rounding error is left at the block's end.
    s = i == size - 1 ? steps : s + step_increment;
    output[i * stride] = Step(sequence, phase[i], s);
  }
  if (size > 0) previous_steps = steps;
}

}  // namespace chance
