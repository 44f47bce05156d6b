/*
 * Turns a patch and one set of modulations into one block of 16-bit frames. Render holds the
 * inputs in range, delays the trigger, picks an engine slot with hysteresis, and works out the
 * envelopes and final parameters before the chosen engine fills the two float buffers.
 * StereoPostProcessor then limits, gates and converts those buffers. Envelopes, trigger state,
 * gate gain and filter states carry over between blocks, so blocks must be rendered in order. Init
 * has to come first: until it sets registry_count_, Render returns without touching the frames.
 */
#include "engines/spectra/Voice.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <type_traits>

#include "engines/dspkit/LaneForms.h"

namespace spectra {
namespace {

using dspkit::Clamp;

// Non-finite values become `fallback`, then the value is held in lo..hi.
float Sanitize(float x, float lo, float hi, float fallback = 0.0f) {
  // Infinities take the fallback too, not the nearest limit: a note of +infinity becomes 60, not
  // 120.
  return std::isfinite(x) ? Clamp(x, lo, hi) : fallback;
}

// trunc(y) + 1, limited to 16 bits.
short ConvertSample(float y) {
  // Written as a negation so that NaN, which fails every comparison, also lands here and becomes
  // 0. Bounding the value before the cast matters because converting a float outside the int32
  // range is undefined.
  if (!(y > -40000.0f)) {
    y = std::isnan(y) ? 0.0f : -40000.0f;
  } else if (y > 40000.0f) {
    y = 40000.0f;
  }
  // The cast rounds toward zero: 0.7 and -0.7 both give 1, and -1.5 gives 0. The 40000 bounds lie
  // outside the 16-bit range, so the clamp below still reaches both limits.
  const int32_t v = static_cast<int32_t>(y) + 1;
  return static_cast<short>(std::clamp(v, -32768, 32767));
}

// ConvertSample of four lanes into out (the saturating store limits as the clamp does).
void ConvertSamples(dspkit::Lanes y, short* out) {
  using dspkit::Lanes;
  const Lanes low(-40000.0f);
  // A NaN lane is unequal to itself and takes 0; the others take -40000. The next line picks this
  // value wherever y > low is false, which includes NaN, so the lanes match the scalar version.
  const Lanes below = xsimd::select(y == y, low, Lanes(0.0f));
  const Lanes held = dspkit::Min(xsimd::select(y > low, y, below), Lanes(40000.0f));
  dspkit::StoreSaturatedInt16(out, dspkit::Truncate(held) + 1);
}

// ConvertSample of count values into out, four at a time while four remain.
void ConvertSamples(const float* in, short* out, size_t count) {
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    ConvertSamples(dspkit::LoadLanes(in + i), out + i);
  }
  for (; i < count; ++i) {
    out[i] = ConvertSample(in[i]);
  }
}

// main and aux as (main, aux) pairs, four frames at a time while four remain.
void Interleave(const float* main, const float* aux, float* pairs, size_t size) {
  size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    // The four frames come out as two vectors of two pairs each, laid down in frame order to match
    // the scalar tail below.
    const dspkit::LanePairs joined = dspkit::Interleave(dspkit::LoadLanes(main + i), dspkit::LoadLanes(aux + i));
    dspkit::StoreLanes(pairs + 2 * i, joined.even);
    dspkit::StoreLanes(pairs + 2 * i + 4, joined.odd);
  }
  for (; i < size; ++i) {
    pairs[2 * i] = main[i];
    pairs[2 * i + 1] = aux[i];
  }
}

// Each (main, aux) pair of size pairs times (k0, k1), four values at a time while four remain.
void Scale(float k0, float k1, float* pairs, size_t size) {
  const dspkit::Lanes k{k0, k1, k0, k1};
  size_t i = 0;
  for (; i + 4 <= 2 * size; i += 4) {
    dspkit::StoreLanes(pairs + i, dspkit::LoadLanes(pairs + i) * k);
  }
  // 2 * size is even, so after the groups of four either nothing or exactly one pair remains. With
  // size 5 there are 10 values, the loop stops at 8, and values 8 and 9 are scaled here.
  if (i < 2 * size) {
    pairs[i] *= k0;
    pairs[i + 1] *= k1;
  }
}

// Limiter of one channel driven by drive, in place; the envelope carries over blocks.
void Limit(float drive, float& limiter_envelope, float* in, size_t size) {
  // The envelope is a local copy: the samples written to `in` may not change it.
  float envelope = limiter_envelope;
  for (size_t i = 0; i < size; ++i) {
    float s = in[i] * drive;
    const float e = std::fabs(s) - envelope;
    // Fast attack, slow release: the envelope closes 5% of the gap per sample when the signal is
    // above it, but only 0.002% when below.
    envelope += (e > 0.0f ? 0.05f : 0.00002f) * e;
    // Gain falls only once the envelope passes 1. A level held at 2 settles to an envelope of 2
    // and leaves at 0.8, but a sudden peak passes higher: from an envelope of 0.5, a first sample
    // of 2 moves it to 0.575 and leaves at 1.6.
    s *= (envelope > 1.0f ? 1.0f / envelope : 1.0f) * 0.8f;
    in[i] = s;
  }
  limiter_envelope = envelope;
}

// Hooks into the chiptune and speech engines; nothing to set while a slot is silent.
template <typename T>
void SetEnvelopeShape(T& engine, float shape) {
  // The branch is dropped at compile time for SilentEngine, which therefore needs no such member.
  if constexpr (!std::is_same_v<T, SilentEngine>) {
    engine.envelope_shape = shape;
  }
}

template <typename T>
void SetSpeechAmounts(T& engine, float intonation, float speed) {
  if constexpr (!std::is_same_v<T, SilentEngine>) {
    engine.intonationAmount = intonation;
    engine.speedAmount = speed;
  }
}

float ModulationDepth(float amount) {
  return amount * std::max(std::fabs(amount) - 0.05f, 0.05f) * 1.05f;
}

}  // namespace

// The gate gain starts at 0, so the first gated block fades in from silence.
void StereoPostProcessor::Init() {
  for (size_t c = 0; c < 2; ++c) {
    limiter_envelope_[c] = 0.5f;
    gain_[c] = 0.0f;
    state_1_[c] = state_2_[c] = 0.0f;
  }
}

void StereoPostProcessor::Process(float main_gain, float aux_gain, bool bypassLpg, float lpgGain,
                                  float lpgFrequency, float lpgHfBleed, float* main, float* aux,
                                  short* out, size_t size) {
  size = std::min(size, kMaxSize);
  if (size == 0) {
    return;
  }
  float gain[2] = {main_gain, aux_gain};
  float* const channels[2] = {main, aux};
  for (size_t c = 0; c < 2; ++c) {
    // The sign of a gain selects the limiter. The drive is applied inside Limit, so the gain is
    // then set to 1 to keep it from being applied twice.
    if (gain[c] < 0.0f) {
      Limit(-gain[c], limiter_envelope_[c], channels[c], size);
      gain[c] = 1.0f;
    }
  }
  // Output scale of each channel; a pair's lanes hold main, then aux.
  const float k0 = gain[0] * -32767.0f;
  // The negative scale inverts the signal: a sample of 1.0 at gain 1 becomes -32767, and -32766
  // after the conversion adds 1.
  const float k1 = gain[1] * -32767.0f;
  float pairs[2 * kMaxSize];
  Interleave(main, aux, pairs, size);
  // The bypass leaves gain_ and the filter states as they are, so the next gated block ramps on
  // from the gain of the last gated one.
  if (bypassLpg) {
    Scale(k0, k1, pairs, size);
  } else {
    // The targets include the output scale, so the ramp covers gate level, channel gain and
    // inversion in a single multiplication.
    Gate(lpgGain * k0, lpgGain * k1, lpgFrequency, lpgHfBleed, pairs, size);
  }
  ConvertSamples(pairs, out, 2 * size);
}

void StereoPostProcessor::Gate(float main_target, float aux_target, float frequency, float hf_bleed,
                               float* pairs, size_t size) {
  const float f = frequency;
  // A cubic approximation of tan(pi * f), with f in cycles per sample. The damping of 2.5 gives
  // the filter no resonant peak.
  const float g_scalar = f * (3.14159265358979f + 11.583945f * f * f);
  const float r_scalar = 2.5f;
  using dspkit::Lanes;
  const Lanes g(g_scalar);
  const Lanes r(r_scalar);
  // h resolves the filter's feedback within the same sample, so it must be derived from the same g
  // and r as the step below.
  const Lanes h(1.0f / (1.0f + r_scalar * g_scalar + g_scalar * g_scalar));
  const Lanes bleed(hf_bleed);
  const float count = static_cast<float>(size);
  // The increment is added before each sample is used, so the last sample of the block gets the
  // full target. Size is at least 1 here because Process returns early on 0.
  const Lanes gain_increment{(main_target - gain_[0]) / count, (aux_target - gain_[1]) / count, 0.0f, 0.0f};
  // Gains and states of both channels in the low two lanes over the block.
  Lanes ramp = dspkit::LoadHalf(gain_);
  Lanes state_1 = dspkit::LoadHalf(state_1_);
  Lanes state_2 = dspkit::LoadHalf(state_2_);
  for (size_t i = 0; i < size; ++i) {
    float* const pair = pairs + 2 * i;
    ramp += gain_increment;
    const Lanes x = ramp * dspkit::LoadHalf(pair);
    const Lanes lp = dspkit::SvfLanesStep(x, g, r, h, state_1, state_2).lp;
    // hf_bleed crossfades from the low-pass at 0 to the unfiltered, gain-scaled input at 1.
    dspkit::StoreHalf(pair, lp + (x - lp) * bleed);
  }
  dspkit::StoreHalf(gain_, ramp);
  dspkit::StoreHalf(state_1_, state_1);
  dspkit::StoreHalf(state_2_, state_2);
}

void Voice::Init(dspkit::BufferAllocator* allocator) {
  // The registry must be filled first, as the loops below write settings through its pointers and
  // initialise the engines behind them.
  engines_.FillRegistry(registry_, user_data_);
  registry_count_ = kNumEngineSlots;
  for (size_t slot = 0; slot < kNumEngineSlots; ++slot) {
    registry_[slot]->outGain = kEngineSlotSettings[slot].outGain;
    registry_[slot]->auxGain = kEngineSlotSettings[slot].auxGain;
    registry_[slot]->alreadyEnveloped = kEngineSlotSettings[slot].alreadyEnveloped;
  }
  // Every engine allocates from the start of the same arena; only the selected one may rely on
  // its contents, which its Reset rebuilds on selection.
  for (size_t slot = 0; slot < kNumEngineSlots; ++slot) {
    if (allocator != nullptr) {
      allocator->Reset();
    }
    registry_[slot]->Init(allocator);
  }

  engine_steps_ = static_cast<int32_t>(registry_count_);
  engine_hysteresis_ = 0.05f;
  // One less than the slot count, so an engine CV of 1 moves from the first slot to the last.
  engine_scale_ = static_cast<float>(registry_count_ - 1);
  engine_offset_ = 0.0f;
  engine_quantized_ = 0;

  // No slot has this number, so the first Render loads the user data of its engine and resets it.
  previous_engine_ = -1;
  held_engine_modulation_ = 0.0f;
  previous_note_modulation_ = 0.0f;
  trigger_state_ = 0;
  decay_envelope_ = 0.0f;
  lpg_envelope_ = 0.0f;
  lpg_gain_ = 1.0f;
  lpg_frequency_ = 0.5f;
  lpg_hf_bleed_ = 0.0f;
  lpg_attack_ = 0;
  std::fill(std::begin(trigger_delay_), std::end(trigger_delay_), 0.0f);
  trigger_delay_index_ = 0;
  post_processor_.Init();
  std::fill(std::begin(out_buffer_), std::end(out_buffer_), 0.0f);
  std::fill(std::begin(aux_buffer_), std::end(aux_buffer_), 0.0f);
}

void Voice::Render(const Patch& patch_in, const Modulations& modulations_in, Frame* frames,
                   size_t size) {
  // Frames beyond the 24th are left unwritten, so a caller with more to fill has to split the
  // request.
  size = std::min(size, kMaxBlockSize);
  if (size == 0 || registry_count_ == 0) {
    return;
  }

  // Inputs are held finite and in range whatever the caller passes.
  Patch patch = patch_in;
  patch.note = Sanitize(patch.note, -119.0f, 120.0f, 60.0f);
  patch.harmonics = Sanitize(patch.harmonics, 0.0f, 1.0f);
  patch.timbre = Sanitize(patch.timbre, 0.0f, 1.0f);
  patch.morph = Sanitize(patch.morph, 0.0f, 1.0f);
  patch.fmAmount = Sanitize(patch.fmAmount, -1.0f, 1.0f);
  patch.timbreAmount = Sanitize(patch.timbreAmount, -1.0f, 1.0f);
  patch.morphAmount = Sanitize(patch.morphAmount, -1.0f, 1.0f);
  patch.engine = std::clamp(patch.engine, 0, engine_steps_ - 1);
  patch.decay = Sanitize(patch.decay, 0.0f, 1.0f);
  patch.colour = Sanitize(patch.colour, 0.0f, 1.0f);
  Modulations modulations = modulations_in;
  modulations.engine = Sanitize(modulations.engine, -1.0f, 1.0f);
  modulations.note = Sanitize(modulations.note, -240.0f, 240.0f);
  modulations.frequency = Sanitize(modulations.frequency, -240.0f, 240.0f);
  modulations.harmonics = Sanitize(modulations.harmonics, -2.0f, 2.0f);
  modulations.timbre = Sanitize(modulations.timbre, -2.0f, 2.0f);
  modulations.morph = Sanitize(modulations.morph, -2.0f, 2.0f);
  modulations.trigger = Sanitize(modulations.trigger, -2.0f, 2.0f);
  modulations.level = Sanitize(modulations.level, -2.0f, 2.0f);
  const bool frequency_patched = modulations.frequencyPatched != 0;
  const bool timbre_patched = modulations.timbrePatched != 0;
  const bool morph_patched = modulations.morphPatched != 0;
  const bool trigger_patched = modulations.triggerPatched != 0;
  const bool level_patched = modulations.levelPatched != 0;

  // 1. Four-block trigger delay: write, step back, read what was written four blocks ago.
  const size_t write_index = trigger_delay_index_;
  trigger_delay_[write_index] = modulations.trigger;
  trigger_delay_index_ = (write_index + 7) % 8;
  // The index moves backwards: a value written at 4 is read when the index has gone through 3, 2
  // and 1 to 0, since (0 + 4) % 8 is 4.
  const float trigger = trigger_delay_[(write_index + 4) % 8];

  // 2. Trigger edge.
  const bool was_high = trigger_state_ != 0;
  // A trigger between 0.1 and 0.3 keeps the current state, so noise around one threshold can't
  // fire repeatedly.
  if (!was_high && trigger > 0.3f) {
    trigger_state_ = 1;
    // With level patched, the level input drives the gate and no attack is started.
    if (!level_patched) {
      lpg_attack_ = 1;
    }
    decay_envelope_ = 1.0f;
    held_engine_modulation_ = modulations.engine;
  } else if (was_high && trigger < 0.1f) {
    trigger_state_ = 0;
  }
  const bool high = trigger_state_ != 0;

  // 3. Engine CV: sampled at the trigger while the trigger is patched.
  float engine_modulation = modulations.engine;
  if (trigger_patched) {
    engine_modulation = held_engine_modulation_;
  } else {
    // The held value follows the input while unpatched, so patching the trigger later doesn't jump
    // to an old engine.
    held_engine_modulation_ = modulations.engine;
  }

  // 4. Engine selection with hysteresis.
  float x = engine_modulation * engine_scale_ + engine_offset_ + static_cast<float>(patch.engine);
  // The position is pulled 0.05 toward the current slot before rounding. From slot 3 it must reach
  // 3.55 to move to slot 4, and fall below 2.45 to move to slot 2.
  if (x > static_cast<float>(engine_quantized_)) {
    x -= engine_hysteresis_;
  } else {
    x += engine_hysteresis_;
  }
  x = Clamp(x, -1.0f, static_cast<float>(engine_steps_));
  const int32_t slot = std::clamp(static_cast<int32_t>(x + 0.5f), 0, engine_steps_ - 1);
  engine_quantized_ = slot;

  // 5. Engine change.
  Engine* engine = registry_[slot];
  if (slot != previous_engine_) {
    // The user data goes in before Reset so that Reset can build on it. Reset is also where the
    // engine reclaims the shared arena from the previous one.
    engine->LoadUserData(user_data_[slot]);
    engine->Reset();
    post_processor_.ResetMainLimiter();
    previous_engine_ = slot;
  }

  // 6. Note modulation, averaged with the previous block's.
  const float note_modulation = (modulations.note + previous_note_modulation_) * 0.5f;
  previous_note_modulation_ = modulations.note;

  // 7. Trigger flags.
  EngineParameters parameters;
  if (trigger_patched) {
    // The rising flag lasts for the single block of the edge and comes together with the high
    // flag.
    parameters.trigger = (high && !was_high ? TRIGGER_RISING : 0u) | (high ? TRIGGER_HIGH : 0u);
  } else {
    parameters.trigger = TRIGGER_UNPATCHED;
  }

  // 8. Internal decay envelope, once per block.
  const float short_decay = 0.05f * dspkit::PitchRatio(-96.0f * patch.decay);
  // The multiplication runs per call, not per sample, so shorter blocks make the envelope fall
  // faster in time.
  decay_envelope_ *= 1.0f - 2.0f * short_decay;

  // 9. Level.
  const float level = Clamp(1.3f * modulations.level / (std::fabs(modulations.level) + 0.3f),
                            0.0f, 1.0f);
  // The level curve saturates: an input of 0.5 gives 0.8125, 1 gives 1, and negative inputs give
  // 0.
  parameters.accent = level_patched ? level : 0.8f;

  // 10. Harmonics.
  parameters.harmonics = Clamp(patch.harmonics + modulations.harmonics, 0.0f, 1.0f);

  // 11. Engine-specific envelope scales.
  float morph_scale = 1.0f;
  float timbre_scale = 1.0f;
  if (slot == 7) {
    float envelope_shape = 2.0f;
    // The timbre amount knob becomes the envelope shape here, and the zero scale keeps the
    // internal envelope from moving timbre through the same knob.
    if (trigger_patched && !timbre_patched) {
      timbre_scale = 0.0f;
      envelope_shape = patch.timbreAmount;
    }
    SetEnvelopeShape(engines_.Get<7>(), envelope_shape);
  } else if (slot == 15) {
    // Full scale up to harmonics of 1/6, none from 1/3, and 0.5 at 0.25. It fades the internal
    // envelope out of both note and morph.
    morph_scale = Clamp(2.0f - 6.0f * parameters.harmonics, 0.0f, 1.0f);
    SetSpeechAmounts(engines_.Get<15>(),
                     trigger_patched && !frequency_patched ? patch.fmAmount : 0.0f,
                     trigger_patched && !morph_patched ? patch.morphAmount : 0.0f);
  }

  // 13. Note.
  float note_source = 1.0f;
  // With neither input patched the source stays 1, so fmAmount acts as a fixed offset of at most
  // about one semitone. With only the trigger patched, the squared envelope sweeps down from
  // nearly 48 semitones at full depth.
  if (frequency_patched) {
    note_source = modulations.frequency;
  } else if (trigger_patched) {
    note_source = 48.0f * decay_envelope_ * decay_envelope_ * morph_scale;
  }
  parameters.note = Clamp(patch.note + note_modulation + ModulationDepth(patch.fmAmount) * note_source,
                          -119.0f, 120.0f);

  // 14. Timbre.
  float timbre_source = 0.0f;
  // With neither input patched the source is 0 and the amount knob has no effect.
  if (timbre_patched) {
    timbre_source = modulations.timbre;
  } else if (trigger_patched) {
    timbre_source = decay_envelope_ * timbre_scale;
  }
  parameters.timbre =
      Clamp(patch.timbre + ModulationDepth(patch.timbreAmount) * timbre_source, 0.0f, 1.0f);

  // 15. Morph.
  float morph_source = 0.0f;
  if (morph_patched) {
    morph_source = modulations.morph;
  } else if (trigger_patched) {
    morph_source = decay_envelope_ * morph_scale;
  }
  parameters.morph =
      Clamp(patch.morph + ModulationDepth(patch.morphAmount) * morph_source, 0.0f, 1.0f);

  // 16. Render.
  bool already_enveloped = engine->alreadyEnveloped;
  // The engine gets a local copy of the flag, so a change it makes holds for this block only.
  engine->Render(parameters, out_buffer_, aux_buffer_, size, &already_enveloped);

  // 17. Low-pass gate.
  bool bypass_lpg = true;
  if (!already_enveloped && (level_patched || trigger_patched)) {
    const float tail_decay = 0.005f * dspkit::PitchRatio(12.0f * patch.colour - 72.0f * patch.decay);
    float v = lpg_envelope_;
    float target = 0.0f;
    if (level_patched) {
      target = level;
    } else if (lpg_attack_ != 0) {
      // The attack rises by 24 times the note frequency per block, so higher notes open the gate
      // sooner. At 0.005 cycles per sample each block adds 0.12, and a closed gate is fully open
      // on the ninth.
      v += 2.0f * 12.0f * NoteFrequency(parameters.note);
      if (v >= 1.0f) {
        v = 1.0f;
        lpg_attack_ = 0;
        target = 0.0f;
      } else {
        target = v;
      }
    }
    const float v2 = v * v;
    const float v4 = v2 * v2;
    // A rising level covers 60% of the gap per block. A fall starts at short_decay and moves
    // toward tail_decay as the gate closes: at v = 0.5 the weight of the tail is already 0.9375.
    const float coefficient =
        target > v ? 0.6f : short_decay + (tail_decay - short_decay) * (1.0f - v4);
    lpg_envelope_ = v + coefficient * (target - v);
    lpg_gain_ = lpg_envelope_;
    // The fourth power closes the cutoff well ahead of the gain. With colour 0 it is 0.303 at v =
    // 1 but only about 0.022 at v = 0.5.
    lpg_frequency_ = 0.003f + 0.3f * v4 + 0.04f * patch.colour;
    const float closed = (1.0f - v) * (1.0f - v);
    // The bleed runs from colour squared when closed to colour cubed when open: 0.25 and 0.125 for
    // a colour of 0.5.
    lpg_hf_bleed_ = patch.colour * patch.colour * (closed + patch.colour * (1.0f - closed));
    bypass_lpg = false;
  } else {
    // The gate restarts from closed when it is next engaged.
    lpg_envelope_ = 0.0f;
    lpg_gain_ = 1.0f;
    lpg_frequency_ = 0.5f;
    lpg_hf_bleed_ = 0.0f;
    lpg_attack_ = 0;
  }

  // 18. Output, main and aux interleaved into the frames.
  static_assert(sizeof(Frame) == 2 * sizeof(short), "frames are two packed 16-bit samples");
  post_processor_.Process(engine->outGain, engine->auxGain, bypass_lpg, lpg_gain_, lpg_frequency_,
                          lpg_hf_bleed_, out_buffer_, aux_buffer_, reinterpret_cast<short*>(frames), size);
}

}  // namespace spectra
