// Four-output slope generator. Per sample it advances a ramp (one-shot, looping or gated),
// bends it by a slope control, shapes it through a wavetable, optionally folds it, and fills
// four outputs (volts) according to the output mode. Control range: slow contours from
// rise-and-fall wavetable rows. Audio range: band-limited triangles through transfer curves.
// State: ramp phases, cycle counts, latched ratios, band-limiting carries, spread phase offsets,
// AR level trackers and the two smoothing stages of each output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

  // Render of one sample, inline for an owner that renders sample by sample.
  void RenderOne(RampMode ramp_mode, OutputMode output_mode, Range range, float frequency,
                 float pw, float shape, float smoothness, float shift, uint8_t gate_flags,
                 const float* ramp, OutputSample* out);

  // The owner clears the output smoothing when the output mode changes.
  void ClearFilterState();

  const RampGenerator<4>& ramp_generator() const { return ramp_generator_; }
  int32_t ratio_row() const { return ratio_index_quantizer_.quantized_value; }

 private:
  // Modes held to their ranges and the controls conditioned, as Render takes them.
  [[gnu::always_inline]] void Prepare(RampMode& ramp_mode, OutputMode& output_mode, Range& range,
                                      float frequency, float pw, float shape, float smoothness,
                                      bool external);
  // Targets of the block ramps: frequency, slope, shift, shape and fold.
  struct Targets {
    float frequency;
    float pw;
    float shift;
    float shape;
    float fold;
  };
  template <RampMode ramp_mode, Range range>
  static Targets TargetsOf(float frequency, float pw, float shape, float smoothness, float shift);
  void Land(const Targets& t) {
    frequency_ = t.frequency;
    pw_ = t.pw;
    shift_ = t.shift;
    shape_ = t.shape;
    fold_ = t.fold;
  }
  // The frequency mode's ratio row picked by shift.
  template <OutputMode output_mode, Range range>
  void PickRatios(float shift);
  // The two smoothing stages over the outputs in use, below half smoothness.
  [[gnu::always_inline]] void Smooth(OutputMode output_mode, float smoothness, OutputSample* out,
                                     size_t size);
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
  static bool SameControls(const Controls& a, const Controls& b) {
    return std::memcmp(&a, &b, sizeof(Controls)) == 0;
  }
  [[gnu::noinline]] void Condition(const Controls& c);
  // One sample at the conditioned controls: ramps landed on their targets, then smoothed.
  template <RampMode ramp_mode, OutputMode output_mode, Range range>
  [[gnu::always_inline]] void RenderOneInternal(float shift, uint8_t gate_flags, const float* ramp,
                                                OutputSample* out);

  using RenderFn = void (PolySlopeGenerator::*)(float, float, float, float, float, const uint8_t*,
                                                const float*, OutputSample*, size_t);
  static RenderFn render_fn_table_[RAMP_MODE_LAST][OUTPUT_MODE_LAST][RANGE_LAST];
  // A plain function per instance: the table's calls need no member pointer adjustment.
  template <RampMode ramp_mode, OutputMode output_mode, Range range>
  static void RenderOneEntry(PolySlopeGenerator& g, float shift, uint8_t gate_flags,
                             const float* ramp, OutputSample* out);
  using RenderOneFn = void (*)(PolySlopeGenerator&, float, uint8_t, const float*, OutputSample*);
  static RenderOneFn render_one_table_[RAMP_MODE_LAST][OUTPUT_MODE_LAST][RANGE_LAST];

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

inline void PolySlopeGenerator::Prepare(RampMode& ramp_mode, OutputMode& output_mode, Range& range,
                                        float frequency, float pw, float shape, float smoothness,
                                        bool external) {
  if (ramp_mode < RAMP_MODE_AD || ramp_mode >= RAMP_MODE_LAST) ramp_mode = RAMP_MODE_LOOPING;
  if (output_mode < OUTPUT_MODE_GATES || output_mode >= OUTPUT_MODE_LAST) {
    output_mode = OUTPUT_MODE_GATES;
  }
  if (range != RANGE_AUDIO) range = RANGE_CONTROL;
  const Controls controls{frequency, pw, shape, smoothness,
                          ramp_mode | (range << 2) | (external ? 8 : 0)};
  if (!SameControls(controls, controls_)) [[unlikely]] Condition(controls);
}

inline void PolySlopeGenerator::RenderOne(RampMode ramp_mode, OutputMode output_mode, Range range,
                                          float frequency, float pw, float shape,
                                          float smoothness, float shift, uint8_t gate_flags,
                                          const float* ramp, OutputSample* out) {
  Prepare(ramp_mode, output_mode, range, frequency, pw, shape, smoothness, ramp != nullptr);
  render_one_table_[ramp_mode][output_mode][range](*this, shift, gate_flags, ramp, out);
}

}  // namespace tidal
