// Random voltage output channel: at every step of its clock ramp it draws a value from its
// random sequence, shapes it by the channel's distribution and scales it to the voltage range;
// then it quantizes it to a scale (steps above 0.5) or glides to it (steps below 0.5). In
// register mode it records an external value instead. Output in volts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/chance/Quantizer.h"
#include "engines/chance/RandomSequence.h"
#include "engines/chance/Tables.h"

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
  // Process of one sample (size 1), inline for the per-sample callers.
  float ProcessOne(RandomSequence* sequence, float phase) {
    if (reacquisition_counter != 0) Reacquire(sequence);
    const float out = Step(sequence, phase, steps);
    previous_steps = steps;
    return out;
  }
  // Whether ProcessOne at this phase reads its sequence (a new step, or reacquiring).
  bool Draws(float phase) const { return reacquisition_counter != 0 || phase < previous_phase; }
  // ProcessOne at a phase where it does not draw.
  float HoldOne(float phase) {
    const float out = Output(phase, steps);
    previous_steps = steps;
    return out;
  }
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

 private:
  // What a new voltage takes from bias and spread, worked out again when either changes (by bits).
  struct VoltageShape {
    uint32_t bias_bits;
    uint32_t spread_bits;
    DistributionShape distribution;
    float bias_pull;  // towards the bias at low spread
    float ends_pull;  // towards the range ends at high spread
    float upper_end;  // u from here on pulls to the upper end
  };
  [[gnu::noinline]] void Reshape();

  VoltageShape shape_;

  int32_t ScaleIndex() const {
    return scale_index < 0 ? 0 : (scale_index > kNumScales - 1 ? kNumScales - 1 : scale_index);
  }
  // Register mode: the value just recorded is read back for a while after each step.
  void Reacquire(RandomSequence* sequence);
  // A new voltage at the start of a step (the clock ramp fell), quantized with steps s.
  void NewStep(RandomSequence* sequence, float s);
  // One sample at clock phase p with steps s.
  float Step(RandomSequence* sequence, float p, float s) {
    if (p < previous_phase) NewStep(sequence, s);
    return Output(p, s);
  }
  // The held or gliding voltage at clock phase p with steps s.
  float Output(float p, float s) {
    const float out =
        s >= 0.5f ? quantized_voltage : lag_processor.Process(voltage, 1.0f - 2.0f * s, p);
    previous_phase = p;
    return out;
  }
};

}  // namespace chance
