/*
 * Plays patches from a bank on two alternating FM voices. Render cuts the request into blocks of
 * at most 16 samples; RenderBlock picks a patch, updates the parameters of both voices, then lets
 * one voice render two blocks' worth while the other's second half comes from the carry buffer.
 * Init sets up buffers and voices, and LoadUserData must then unpack a bank before patches_ holds
 * anything to play. If an allocation fails, the output is silence.
 */
#include "engines/spectra/SixOpEngine.h"

#include <algorithm>

#include "engines/dspkit/Dsp.h"
#include "engines/spectra/FmBanks.h"

namespace spectra {

namespace {

constexpr size_t kRenderBufferSize = 6 * SixOpEngine::kMaxBlock;  // three double-length buffers
constexpr size_t kCarryBufferSize = 3 * SixOpEngine::kMaxBlock;

}  // namespace

void FMVoice::Init(fm::Algorithms<6>* algorithms, float sampleRate) {
  patch_ = nullptr;
  voice_.Init(algorithms, sampleRate);
  lfo_.Init(sampleRate);
  parameters_ = fm::Voice<6>::Parameters{};
}

void FMVoice::LoadPatch(const fm::Patch* patch) {
  if (patch == patch_) return;
  patch_ = patch;
  voice_.SetPatch(patch);
  if (patch != nullptr) lfo_.Set(*patch);
}

void FMVoice::ClearPatch() {
  patch_ = nullptr;
  voice_.SetPatch(nullptr);
}

void SixOpEngine::Init(dspkit::BufferAllocator* allocator) {
  patch_steps_ = 32;
  patch_hysteresis_ = 0.005f;
  patch_scale_ = 32.0f;
  patch_offset_ = -0.5f;
  patch_index_ = 0;
  algorithms_.Init();
  // Each voice keeps a pointer to algorithms_, so the engine must not move after Init.
  for (FMVoice& v : voice_) v.Init(&algorithms_, kSixOpSampleRate);

  render_buffer_ = nullptr;
  carry_buffer_ = nullptr;
  patches_ = nullptr;
  if (allocator != nullptr) {
    render_buffer_ = allocator->Allocate<float>(kRenderBufferSize);
    carry_buffer_ = allocator->Allocate<float>(kCarryBufferSize);
    if (carry_buffer_ != nullptr) {
      patches_ = allocator->Allocate<fm::Patch>(fm::kNumPatchesPerBank);
    }
  }
  // The first trigger flips this, so it plays on voice 0.
  active_voice_ = 1;
  render_voice_ = 0;
}

void SixOpEngine::LoadUserData(const uint8_t* userData) {
  if (patches_ != nullptr) {
    // Without a bank the patches still hold well-formed values: the first bank.
    const uint8_t* bank = userData != nullptr ? userData : fm_bank_0;
    for (size_t i = 0; i < fm::kNumPatchesPerBank; ++i) {
      patches_[i].Unpack(bank + i * fm::kPackedPatchSize);
    }
  }
  // The new patches sit at the old addresses and LoadPatch compares just pointers, so without this
  // a voice would keep the settings made from the old bank.
  for (FMVoice& v : voice_) v.ClearPatch();
}

void SixOpEngine::Reset() {
  // The buffers share the arena with every other engine: clear what they left there.
  if (render_buffer_ != nullptr) std::fill(render_buffer_, render_buffer_ + kRenderBufferSize, 0.0f);
  if (carry_buffer_ != nullptr) std::fill(carry_buffer_, carry_buffer_ + kCarryBufferSize, 0.0f);
}

void SixOpEngine::Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
                         bool* alreadyEnveloped) {
  (void)alreadyEnveloped;
  while (size > 0) {
    const size_t n = std::min(size, kMaxBlock);
    RenderBlock(parameters, out, aux, n);
    out += n;
    aux += n;
    size -= n;
  }
}

void SixOpEngine::RenderBlock(const EngineParameters& parameters, float* out, float* aux,
                              size_t size) {
  if (render_buffer_ == nullptr || carry_buffer_ == nullptr || patches_ == nullptr) {
    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);
    return;
  }

  // 1. Patch selection with hysteresis.
  float x = dspkit::Clamp(parameters.harmonics, 0.0f, 1.0f) * 1.02f * patch_scale_ + patch_offset_;
  if (x > static_cast<float>(patch_index_)) {
    x -= patch_hysteresis_;
  } else {
    x += patch_hysteresis_;
  }
  // The hysteresis leans towards the current index: from 15 the switch to 16 comes at x = 15.505,
  // and from 16 the way back at 15.495. Harmonics at 1 gives x = 32.14, which the clamp brings
  // down to 31.
  patch_index_ = std::clamp(static_cast<int32_t>(x + 0.5f), 0, patch_steps_ - 1);
  const fm::Patch* patch = &patches_[patch_index_];

  const float block = static_cast<float>(size);
  if (parameters.trigger & TRIGGER_UNPATCHED) {
    // 2. Sustained: morph scrubs through the first voice's envelopes and LFO.
    FMVoice& v0 = voice_[0];
    FMVoice& v1 = voice_[1];
    v0.lfo().Scrub(parameters.morph * 2.0f * kSixOpSampleRate);
    // The second voice gets neither gate nor sustain, so it releases whatever it was playing while
    // the first holds the sound. Both take their modulation from the first voice's LFO.
    for (FMVoice* v : {&v0, &v1}) {
      v->LoadPatch(patch);
      fm::Voice<6>::Parameters& p = v->parameters();
      p.sustain = v == &v0 ? 1 : 0;
      p.gate = 0;
      p.note = parameters.note;
      p.velocity = parameters.accent;
      p.brightness = parameters.timbre;
      p.envelopeControl = parameters.morph;
      p.pitchMod = v0.lfo().pitchMod();
      p.ampMod = v0.lfo().ampMod();
    }
  } else {
    // 3. Triggered: each trigger moves to the other voice.
    if (parameters.trigger & TRIGGER_RISING) {
      active_voice_ = 1 - active_voice_;
      FMVoice& v = voice_[active_voice_];
      v.LoadPatch(patch);
      if (v.lfo().resetPhase()) v.lfo().ResetPhase();
      v.lfo().ResetDelay();
    }
    FMVoice& active = voice_[active_voice_];
    // The other voice keeps its last note, velocity and envelope control, so its release does not
    // jump to the new pitch.
    active.parameters().note = parameters.note;
    active.parameters().velocity = parameters.accent;
    active.parameters().envelopeControl = parameters.morph;
    active.lfo().Step(block);
    for (int i = 0; i < 2; ++i) {
      FMVoice& v = voice_[i];
      fm::Voice<6>::Parameters& p = v.parameters();
      p.brightness = parameters.timbre;
      p.sustain = 0;
      p.gate = (parameters.trigger & TRIGGER_HIGH) && i == active_voice_ ? 1 : 0;
      fm::Lfo* lfo = &active.lfo();
      // Voices on the same patch share the active LFO. One still releasing a different patch needs
      // its own, which has to be stepped here because the step above moved just the active one.
      if (v.patch() != active.patch()) {
        v.lfo().Step(block);
        lfo = &v.lfo();
      }
      p.pitchMod = lfo->pitchMod();
      p.ampMod = lfo->ampMod();
    }
  }

  // 4. Double-length render: the carry from the other voice, then two blocks of this one.
  std::copy(carry_buffer_, carry_buffer_ + size, render_buffer_);
  // Additive renderers add to what is here, so the second half must start at zero or old samples
  // would mix in.
  std::fill(render_buffer_ + size, render_buffer_ + 2 * size, 0.0f);
  render_voice_ = 1 - render_voice_;
  FMVoice& renderer = voice_[render_voice_];
  if (renderer.patch() != nullptr) {
    // Entries 2 and 3 are the same buffer, so a two-bit index is valid whatever its value.
    float* buffers[4] = {render_buffer_, render_buffer_ + 2 * size, render_buffer_ + 4 * size,
                         render_buffer_ + 4 * size};
    renderer.voice().Render(renderer.parameters(), buffers, 2 * size);
  }

  // 5. First half out, second half carried.
  for (size_t i = 0; i < size; ++i) {
    const float s = dspkit::SoftSaturateBounded(0.25f * render_buffer_[i]);
    out[i] = s;
    aux[i] = s;
  }
  std::copy(render_buffer_ + size, render_buffer_ + 2 * size, carry_buffer_);
}

}  // namespace spectra
