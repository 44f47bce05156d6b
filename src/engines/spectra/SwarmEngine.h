// Swarm engine: eight voices, each a band-limited saw (main) and a quadrature sine (aux) whose
// pitch wanders randomly around the note and whose level follows a grain window clocked at a
// control rate. harmonics spreads the pitches, timbre sets the grain rate, morph the grain size
// (short grains to a continuous swarm). With a trigger patched each trigger starts a burst. The
// voices live in the arena; Reset rebuilds them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/spectra/Engine.h"

namespace spectra {

struct SwarmVoice {
  float voice_position_;
  float pitch_position_;
  float pitch_velocity_;
  float burst_phase_;
  float burst_rate_;
  float window_;
  float previous_size_ratio_;
  float smoothing_boost_;
  float saw_phase_;
  float saw_next_sample_;
  float saw_frequency_;
  float saw_amplitude_;
  float sine_x_;
  float sine_y_;
  float sine_coefficient_;
  float sine_amplitude_;

  void Reset(int32_t index);
  // Adds the saw to out and the sine to aux.
  void Render(float f0, float control_rate, bool burst_mode, bool start_burst, float spread,
              float size_ratio, float* out, float* aux, size_t size);
};

static_assert(sizeof(SwarmVoice) == 16 * sizeof(float), "a swarm voice is 16 f32 words");

class SwarmEngine : public Engine {
 public:
  static constexpr size_t kNumVoices = 8;

  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

 private:
  SwarmVoice* voice_ = nullptr;  // eight voices in the arena (512 bytes)
};

}  // namespace spectra
