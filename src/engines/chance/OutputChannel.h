// Random voltage output channel: at every step of its clock ramp it draws a value from its
// random sequence, shapes it by the channel's distribution and scales it to the voltage range;
// then it quantizes it to a scale (steps above 0.5) or glides to it (steps below 0.5). In
// register mode it records an external value instead. Output in volts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/chance/Quantizer.h"
#include "engines/chance/RandomSequence.h"

namespace chance {

class LagProcessor {
 public:
  void Init() {
    ramp_start = 0.0f;
    ramp_value = 0.0f;
    smoothed = 0.0f;
    previous_phase = 0.0f;
  }

  float Process(float value, float smoothness, float phase);

  float ramp_start;
  float ramp_value;
  float smoothed;
  float previous_phase;
};

class OutputChannel {
 public:
  static constexpr int kNumScales = 6;

  void Init();
  void Process(RandomSequence* sequence, const float* phase, float* output, size_t size,
               size_t stride);
  float GenerateNewVoltage(RandomSequence* sequence);

  float spread;
  float bias;
  float steps;
  int32_t scale_index;
  bool register_mode;
  float register_value;
  float register_transposition;
  float previous_steps;
  float previous_phase;
  uint32_t reacquisition_counter;
  float previous_voltage;
  float voltage;
  float quantized_voltage;
  float scale;
  float offset;
  LagProcessor lag_processor;
  Quantizer quantizer[kNumScales];
};

}  // namespace chance
