// Six-operator FM engine (slots 2, 3 and 4, one 32-patch bank each). harmonics picks the patch,
// timbre the brightness (modulator levels), morph the envelope time scale, accent the velocity.
// Triggered, each trigger plays the patch on one of two alternating voices so the previous
// note's release overlaps the new one; untriggered, the patch sustains and morph scrubs through
// its envelopes and LFO. Voices render two blocks at a time, every other block, and overlap by
// one block through a carry buffer. Patches and buffers live in the shared arena.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/spectra/Engine.h"
#include "engines/spectra/SixOpVoice.h"

namespace spectra {

inline constexpr float kSixOpSampleRate = 47872.34f;

class FMVoice {
 public:
  void Init(fm::Algorithms<6>* algorithms, float sampleRate);
  // Takes the patch unless it is already the current one.
  void LoadPatch(const fm::Patch* patch);
  // Forgets the patch: nothing sounds until the next LoadPatch.
  void ClearPatch();

  const fm::Patch* patch() const { return patch_; }
  fm::Lfo& lfo() { return lfo_; }
  fm::Voice<6>& voice() { return voice_; }
  fm::Voice<6>::Parameters& parameters() { return parameters_; }

 private:
  const fm::Patch* patch_ = nullptr;
  fm::Lfo lfo_;
  fm::Voice<6> voice_;
  fm::Voice<6>::Parameters parameters_;
};

class SixOpEngine : public Engine {
 public:
  static constexpr size_t kMaxBlock = 16;

  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  void LoadUserData(const uint8_t* userData) override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

  int32_t patch_index() const { return patch_index_; }
  int32_t active_voice() const { return active_voice_; }
  const fm::Patch* patch(size_t i) const { return patches_ != nullptr ? &patches_[i & 31] : nullptr; }
  FMVoice& fm_voice(size_t i) { return voice_[i & 1]; }

 private:
  void RenderBlock(const EngineParameters& parameters, float* out, float* aux, size_t size);

  // Patch selector with hysteresis.
  int32_t patch_steps_ = 32;
  float patch_hysteresis_ = 0.005f;
  float patch_scale_ = 32.0f;
  float patch_offset_ = -0.5f;
  int32_t patch_index_ = 0;

  fm::Algorithms<6> algorithms_;
  fm::Patch* patches_ = nullptr;
  FMVoice voice_[2];
  float* render_buffer_ = nullptr;  // 96 floats
  float* carry_buffer_ = nullptr;   // 48 floats
  int32_t active_voice_ = 1;
  int32_t render_voice_ = 0;
};

}  // namespace spectra
