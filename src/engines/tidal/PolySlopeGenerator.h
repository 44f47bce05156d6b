// Four-output slope generator. Per sample it advances a ramp (one-shot, looping or gated),
// bends it by a slope control, shapes it through a wavetable, optionally folds it, and fills
// four outputs (volts) according to the output mode. Control range: slow contours from
// rise-and-fall wavetable rows. Audio range: band-limited triangles through transfer curves.
// State: ramp phases, cycle counts, latched ratios, band-limiting carries, spread phase offsets,
// AR level trackers and the two smoothing stages of each output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/tidal/GateFlags.h"
#include "engines/tidal/Ratio.h"

namespace tidal {

struct Luts;

enum RampMode : int32_t { RAMP_MODE_AD, RAMP_MODE_LOOPING, RAMP_MODE_AR, RAMP_MODE_LAST };

enum OutputMode : int32_t {
  OUTPUT_MODE_GATES,
  OUTPUT_MODE_AMPLITUDE,
  OUTPUT_MODE_SLOPE_PHASE,
  OUTPUT_MODE_FREQUENCY,
  OUTPUT_MODE_LAST
};

enum Range : int32_t { RANGE_CONTROL, RANGE_AUDIO, RANGE_LAST };

// Quantizes 0..1 into num_steps rows with hysteresis around each boundary.
struct HysteresisQuantizer {
  int32_t num_steps;
  float hysteresis;
  float scale;
  float offset;
  int32_t quantized_value;

  int32_t Process(float x) {
    x = x * scale + offset;
    const float direction = x > static_cast<float>(quantized_value) ? -1.0f : 1.0f;
    int32_t q = static_cast<int32_t>(x + direction * hysteresis + 0.5f);
    if (q < 0) q = 0;
    if (q > num_steps - 1) q = num_steps - 1;
    quantized_value = q;
    return q;
  }
};

template <size_t N>
struct RampGenerator {
  const Ratio* ratio_source;
  float master_phase;
  int32_t cycle_count[N];
  float phase[N];
  float frequency[N];
  Ratio ratio[N];

  // One sample of the ramp phases for the given mode combination.
  template <RampMode ramp_mode, OutputMode output_mode, Range range, bool external>
  void Step(float frequency, const float* pw, uint8_t gate_flags, float ramp);
};

extern const Ratio control_ratio_table_[21][4];
extern const Ratio audio_ratio_table_[21][4];

class PolySlopeGenerator {
 public:
  struct OutputSample {
    float channel[4];
  };

  struct LevelTracker {
    float previous_phase;
    float value;
    float start_level;
  };

  // Field values of a fresh generator and the shared render table (call while preparing).
  void Init();

  // Renders size samples. frequency in cycles per sample; pw, shape, smoothness, shift in 0..1;
  // gate_flags one byte per sample; ramp null for internal timing, else one phase per sample.
  void Render(RampMode ramp_mode, OutputMode output_mode, Range range, float frequency, float pw,
              float shape, float smoothness, float shift, const uint8_t* gate_flags,
              const float* ramp, OutputSample* out, size_t size);

  // The owner clears the output smoothing when the output mode changes.
  void ClearFilterState();

  const RampGenerator<4>& ramp_generator() const { return ramp_generator_; }
  int32_t ratio_row() const { return ratio_index_quantizer_.quantized_value; }

 private:
  template <RampMode ramp_mode, OutputMode output_mode, Range range>
  void RenderInternal(float frequency, float pw, float shape, float smoothness, float shift,
                      const uint8_t* gate_flags, const float* ramp, OutputSample* out,
                      size_t size);
  // One sample at the block ramps' current values: ramp phases advanced, four outputs into o.
  // ramp null for internal timing, else this sample's phase.
  template <RampMode ramp_mode, OutputMode output_mode, Range range>
  void RenderSample(uint8_t flags, const float* ramp, float* o);

  // Render's frequency, slope, shape and smoothness, and its modes packed as ramp mode | range
  // << 2 | external ramp << 3.
  struct Controls {
    float frequency;
    float pw;
    float shape;
    float smoothness;
    int32_t modes;
  };
  static bool SameControls(const Controls& a, const Controls& b);
  [[gnu::noinline]] void Condition(const Controls& c);

  using RenderFn = void (PolySlopeGenerator::*)(float, float, float, float, float, const uint8_t*,
                                                const float*, OutputSample*, size_t);
  static RenderFn render_fn_table_[RAMP_MODE_LAST][OUTPUT_MODE_LAST][RANGE_LAST];

  const Luts* luts_;  // the shared tables, looked up once at Init
  float frequency_;
  float pw_;
  float shift_;
  float shape_;
  float fold_;
  HysteresisQuantizer ratio_index_quantizer_;
  RampGenerator<4> ramp_generator_;
  // Per channel the band-limited triangle carried to the next sample (in the audio gates mode
  // channels 2 and 3 carry the two band-limited pulses instead), and the last non-zero phase
  // offset of the looping phase spread, four side by side so that the spread reads them as lanes.
  float blamp_carry_[4];
  float phase_offset_[4];
  LevelTracker level_tracker_[4];
  float filter_state_[2][4];
  Controls controls_;     // as last conditioned (modes -1 before the first Render)
  Controls conditioned_;  // what Condition made of them (modes unused)
};

}  // namespace tidal
