// Granular delay texture processor: records its stereo input continuously into one of four
// media (8-bit mu-law at 24 kHz nominal with tape wow, 12-bit at half rate, 12-bit, 16-bit) and
// plays it back as overlapping grains (granular mode) or as a multi-tap delay (delay mode, SIZE
// held at the top), mixes dry and wet, limits, adds a reverb and limits again. Frames are the
// caller's scaling (input volts x 0.2, within +-2). Blocks of any length, rendered in pieces of
// at most 64 frames. Memory: three lent 262,144-byte recording buffers and a 65,536-byte reverb
// ring; the processor itself allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/loom/DelayController.h"
#include "engines/loom/Frame.h"
#include "engines/loom/GranularProcessor.h"
#include "engines/loom/Limiter.h"
#include "engines/loom/RandomizedParameter.h"
#include "engines/loom/Reverb.h"
#include "engines/loom/TriggerGenerator.h"
#include "engines/loom/WowAndFlutter.h"

namespace loom {

inline constexpr size_t kRecordingBufferSize = kSegmentSize;
inline constexpr size_t kReverbBufferSize = 65536;

class Processor {
 public:
  enum Media : int32_t {
    MEDIA_ULAW_8_BIT = 0,
    MEDIA_12_BIT_HALF_RATE = 1,
    MEDIA_12_BIT = 2,
    MEDIA_16_BIT = 3,
  };

  struct MixParameters {
    float feedback;
    float dryWet;
    float reverb;
    bool triggerOutput;
  };

  // Nominal rate of each medium: trigger generator, delay controller, limiters and reverb.
  static float NominalRate(int32_t media);
  // Longest delay of each medium in frames (doubled in mono mode).
  static uint32_t Capacity(int32_t media, bool mono);

  // Sets up the four media on the three recording buffers (kRecordingBufferSize bytes each) and
  // the reverb ring (kReverbBufferSize bytes), then selects the 16-bit medium.
  void Init(uint8_t* const buffers[kSegmentCount], uint16_t* reverb_buffer);
  // Selects a medium (clamped to 0..3) and erases its recording.
  void Configure(int32_t media, bool mono);
  // Audio thread. gate may be null; in and out are separate arrays of n frames.
  void Process(SeedButtonState state, const uint8_t* gate, const bool* freeze,
               const ModulatedParameter& density, const Parameters& parameters,
               const MixParameters& mix, const Frame<float>* in, Frame<float>* out, size_t n);

  int32_t media() const { return media_; }
  bool mono() const { return mono_; }
  float mode_switch() const { return mode_switch_; }
  bool delay_mode() const { return mode_switch_ > 0.0f; }
  float dry_gain() const { return dry_gain_; }
  float wet_gain() const { return wet_gain_; }
  // Grains playing in the configured medium.
  size_t active_grains() const;

  // Inspection of the granular processors and controllers (tests, monitors).
  const GranularProcessor<RESOLUTION_16_BIT, 192000, 1>& medium_16_bit() const { return processor_16_; }
  const GranularProcessor<RESOLUTION_12_BIT, 256000, 1>& medium_12_bit() const { return processor_12_; }
  const GranularProcessor<RESOLUTION_12_BIT, 256000, 2>& medium_12_bit_half_rate() const {
    return processor_12_half_;
  }
  const GranularProcessor<RESOLUTION_8_BIT_MULAW, 384000, 1>& medium_ulaw() const { return processor_ulaw_; }
  const DelayController& delay_controller() const { return delay_controller_; }

 private:
  void ProcessBlock(SeedButtonState state, const uint8_t* gate, const bool* freeze,
                    const ModulatedParameter& density, const Parameters& parameters,
                    const MixParameters& mix, const Frame<float>* in, Frame<float>* out, size_t n);
  void ApplyLimiter(Limiter& limiter, Frame<float>* frames, size_t n);

  GranularProcessor<RESOLUTION_16_BIT, 192000, 1> processor_16_;
  GranularProcessor<RESOLUTION_12_BIT, 256000, 1> processor_12_;
  GranularProcessor<RESOLUTION_12_BIT, 256000, 2> processor_12_half_;
  GranularProcessor<RESOLUTION_8_BIT_MULAW, 384000, 1> processor_ulaw_;
  TriggerGenerator trigger_generator_;
  DelayController delay_controller_;
  int32_t media_;
  bool mono_;
  float mode_switch_;
  float dry_gain_;
  float wet_gain_;
  WowAndFlutter wow_and_flutter_;
  Reverb reverb_;
  Limiter limiter_[2];
};

}  // namespace loom
