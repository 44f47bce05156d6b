// Grain trigger generator: from DENSITY, a regular pulse train (0..0.48, rate falling with the
// density), a manual zone (0.48..0.52, one grain per gate edge) or random, roughly exponentially
// spaced triggers (0.52..1, rate rising); with the seed button latched and a clock at the gate
// input, a clock divider or random pass of clock pulses. Per frame: trigger, gate, sub-sample
// position of the trigger, regularity and phase.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/loom/Frame.h"

namespace loom {

class TriggerGenerator {
 public:
  struct Output {
    uint8_t trigger;
    uint8_t gate;
    float subSample;
    float regularity;
    float phase;
  };

  void Init(float sample_rate);

  // gate: one GateFlags byte per frame, or null. Fills n outputs.
  void Render(SeedButtonState state, const uint8_t* gate, float density, float density_modulation,
              float rate_modulation, Output* out, size_t n);

  float phase() const { return phase_; }

 private:
  void RenderPulseTrain(const uint8_t* flags, float frequency, bool random, Output* out, size_t n);
  void RenderDivider(const uint8_t* gate, float density, Output* out, size_t n);

  // Samples since the last edge, held where four times it still fits an i32.
  void CountSample() {
    if (samples_since_edge_ < 0x1FFFFFFF) {
      ++samples_since_edge_;
    }
  }

  struct Quantizer {
    int32_t steps;
    float hysteresis;
    float scale;
    float offset;
    int32_t index;
  };

  float phase_;
  float increment_;
  float target_increment_;
  float increment_coefficient_;
  float interval_scale_;
  float sample_period_;
  int32_t last_division_;
  bool fast_clock_;
  Quantizer quantizer_;
  float base_frequency_;
  int32_t fast_clock_threshold_;
  bool selected_;
  int32_t division_counter_;
  int32_t samples_since_edge_;
  int32_t timeout_;
  int32_t min_timeout_;
  uint8_t gate_state_;
};

}  // namespace loom
