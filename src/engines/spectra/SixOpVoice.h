// Six-operator FM voice: six sine operators wired by one of 32 algorithms, each with a
// four-stage envelope, keyboard level and rate scaling, velocity and brightness offsets and
// amplitude modulation, plus a four-stage pitch envelope. Frequencies in cycles per sample,
// phases 32-bit, envelope timing referred to 44.1 kHz. Also the unpacked patch record and the
// patch LFO. Audio-thread only after Init; nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

namespace spectra {
namespace fm {

// Unpacked patch: one byte per field.
struct Patch {
  struct Operator {
    uint8_t rate[4];
    uint8_t level[4];
    uint8_t breakPoint;
    uint8_t leftDepth;
    uint8_t rightDepth;
    uint8_t leftCurve;
    uint8_t rightCurve;
    uint8_t rateScaling;
    uint8_t ampModSensitivity;
    uint8_t velocitySensitivity;
    uint8_t outputLevel;
    uint8_t mode;  // 0 ratio, 1 fixed frequency
    uint8_t coarse;
    uint8_t fine;
    uint8_t detune;
  };

  Operator op[6];
  uint8_t pitchEnvelopeRate[4];
  uint8_t pitchEnvelopeLevel[4];
  uint8_t algorithm;
  uint8_t feedback;
  uint8_t resetPhase;
  uint8_t lfoRate;
  uint8_t lfoDelay;
  uint8_t lfoPitchModDepth;
  uint8_t lfoAmpModDepth;
  uint8_t lfoResetPhase;
  uint8_t lfoWaveform;
  uint8_t pitchModSensitivity;
  uint8_t transpose;
  uint8_t name[10];
  uint8_t active;   // set to 63 by Unpack

  // Reads one 128-byte packed patch; every field is masked to its bits and limited.
  void Unpack(const uint8_t* packed);
};

static_assert(sizeof(Patch::Operator) == 21, "21 bytes per unpacked operator");
static_assert(sizeof(Patch) == 156, "32 unpacked patches fill 4,992 bytes");

inline constexpr size_t kPackedPatchSize = 128;
inline constexpr size_t kNumPatchesPerBank = 32;

extern const float lut_amp_mod_sensitivity[4];
extern const float lut_pitch_mod_sensitivity[8];

struct Operator {
  uint32_t phase = 0;
  float amplitude = 0.0f;
};

// Four-stage envelope; stage 3 is the release. Levels in the voice's level units (operator) or
// octaves (pitch).
template <bool reshape_ascending>
class Envelope {
 public:
  void Init(float scale);
  // One step of rate x (adScale or releaseScale) increments; returns the value.
  float Render(bool gate, float rate, float adScale, float releaseScale);
  // Stateless value t samples after a note that was held gateDuration samples.
  float RenderAtSample(float t, float gateDuration) const;

  int32_t stage() const { return stage_; }
  float level(size_t i) const { return level_[i & 3]; }
  float increment(size_t i) const { return increment_[i & 3]; }

 protected:
  float Value() const;
  float Interpolate(float from, float to, float phase) const;

  int32_t stage_ = 3;
  float phase_ = 1.0f;
  float start_ = 0.0f;
  float increment_[4] = {0.001f, 0.001f, 0.001f, 0.001f};
  float level_[4] = {1.0f, 0.5f, 0.25f, 0.0f};
  float scale_ = 1.0f;
};

class OperatorEnvelope : public Envelope<true> {
 public:
  void Set(const uint8_t* rates, const uint8_t* levels, uint8_t globalLevel);
};

class PitchEnvelope : public Envelope<false> {
 public:
  void Set(const uint8_t* rates, const uint8_t* levels);
};

// One byte per operator position (position 0 renders first): bits 0-1 destination (0 output,
// 1 and 2 modulation buffers), bit 2 add to the destination, bits 4-5 modulation source (0 none,
// 1 or 2 that buffer, 3 feedback), bit 6 the feedback tap.
inline constexpr uint8_t kAlgorithmOpcodes[32][6] = {
    {0x71, 0x11, 0x11, 0x14, 0x01, 0x14}, {0x01, 0x11, 0x11, 0x14, 0x71, 0x14},
    {0x71, 0x11, 0x14, 0x01, 0x11, 0x14}, {0x31, 0x11, 0x54, 0x01, 0x11, 0x14},
    {0x71, 0x14, 0x01, 0x14, 0x01, 0x14}, {0x31, 0x54, 0x01, 0x14, 0x01, 0x14},
    {0x71, 0x11, 0x05, 0x14, 0x01, 0x14}, {0x01, 0x11, 0x75, 0x14, 0x01, 0x14},
    {0x01, 0x11, 0x05, 0x14, 0x71, 0x14}, {0x01, 0x05, 0x14, 0x71, 0x11, 0x14},
    {0x71, 0x05, 0x14, 0x01, 0x11, 0x14}, {0x01, 0x05, 0x05, 0x14, 0x71, 0x14},
    {0x71, 0x05, 0x05, 0x14, 0x01, 0x14}, {0x71, 0x05, 0x11, 0x14, 0x01, 0x14},
    {0x01, 0x05, 0x11, 0x14, 0x71, 0x14}, {0x71, 0x11, 0x02, 0x25, 0x05, 0x14},
    {0x01, 0x11, 0x02, 0x25, 0x75, 0x14}, {0x01, 0x11, 0x11, 0x75, 0x05, 0x14},
    {0x71, 0x14, 0x14, 0x01, 0x11, 0x14}, {0x01, 0x05, 0x14, 0x71, 0x14, 0x14},
    {0x01, 0x14, 0x14, 0x71, 0x14, 0x14}, {0x71, 0x14, 0x14, 0x14, 0x01, 0x14},
    {0x71, 0x14, 0x14, 0x01, 0x14, 0x04}, {0x71, 0x14, 0x14, 0x14, 0x04, 0x04},
    {0x71, 0x14, 0x14, 0x04, 0x04, 0x04}, {0x71, 0x05, 0x14, 0x01, 0x14, 0x04},
    {0x01, 0x05, 0x14, 0x71, 0x14, 0x04}, {0x04, 0x71, 0x11, 0x14, 0x01, 0x14},
    {0x71, 0x14, 0x01, 0x14, 0x04, 0x04}, {0x04, 0x71, 0x11, 0x14, 0x04, 0x04},
    {0x71, 0x14, 0x04, 0x04, 0x04, 0x04}, {0x74, 0x04, 0x04, 0x04, 0x04, 0x04},
};

using RenderFn = void (*)(Operator* ops, const float* frequencies, const float* amplitudes,
                          float* feedbackState, int feedbackAmount, const float* modulation,
                          float* out, size_t size);

// The 32 algorithms compiled into render calls, one per operator group.
template <int num_operators>
class Algorithms {
 public:
  struct RenderCall {
    RenderFn renderFn = nullptr;
    uint32_t n = 0;
    uint32_t inputIndex = 0;
    uint32_t outputIndex = 0;
  };

  void Init() {
    for (int i = 0; i < 32; ++i) Compile(i);
  }
  const RenderCall& renderCall(int algorithm, int position) const {
    return render_call_[algorithm & 31][position];
  }
  // Whether the operator at this position writes to the output buffer.
  bool IsCarrier(int algorithm, int position) const {
    return (opcodes_[algorithm & 31][position] & 3) == 0;
  }

  static constexpr const uint8_t (&opcodes_)[32][6] = kAlgorithmOpcodes;

 private:
  void Compile(int algorithm);
  RenderCall render_call_[32][num_operators];
};

// Renders a chain of n operators: the first is modulated by the input buffer (source -2), by
// nothing (-1) or by the feedback of operator `modulation_source` of the group; each later one
// by the previous one. The last writes (or adds) to out.
template <int n, int modulation_source, bool additive>
void RenderOperators(Operator* ops, const float* frequencies, const float* amplitudes,
                     float* feedbackState, int feedbackAmount, const float* modulation,
                     float* out, size_t size);

template <int num_operators>
class Voice {
 public:
  struct Parameters {
    uint8_t sustain = 0;
    uint8_t gate = 0;
    float note = 48.0f;             // semitones
    float velocity = 0.5f;          // 0..1
    float brightness = 0.5f;        // 0..1
    float envelopeControl = 0.5f;   // 0..1
    float pitchMod = 0.0f;          // octaves
    float ampMod = 0.0f;            // 0..1
  };

  void Init(const Algorithms<num_operators>* algorithms, float sampleRate);
  // Takes a new patch (or null); it is set up on the next Render.
  void SetPatch(const Patch* patch) {
    patch_ = patch;
    dirty_ = true;
  }
  const Patch* patch() const { return patch_; }
  // Recomputes ratios, headroom and envelopes when the patch changed; true when it did.
  bool Setup();
  // Renders size samples; buffers: output, modulation 1, modulation 2, and a fourth pointer.
  void Render(const Parameters& parameters, float** buffers, size_t size);

  float ratio(size_t i) const { return ratio_[i]; }
  const Operator& op(size_t i) const { return operators_[i]; }
  const OperatorEnvelope& operatorEnvelope(size_t i) const { return operator_envelope_[i]; }
  const PitchEnvelope& pitchEnvelope() const { return pitch_envelope_; }

 private:
  const Algorithms<num_operators>* algorithms_ = nullptr;
  float sample_rate_ = 47872.34f;
  float one_hz_ = 1.0f / 47872.34f;
  float a0_ = 55.0f / 47872.34f;
  uint8_t gate_ = 0;
  Operator operators_[num_operators];
  OperatorEnvelope operator_envelope_[num_operators];
  PitchEnvelope pitch_envelope_;
  float normalized_velocity_ = 10.0f;
  float note_ = 48.0f;
  float ratio_[num_operators] = {};
  float level_headroom_[num_operators] = {};
  float level_[num_operators] = {};
  float feedback_state_[2] = {};
  const Patch* patch_ = nullptr;
  bool dirty_ = false;
};

// Patch LFO, stepped once per block or read at a time in samples (Scrub).
class Lfo {
 public:
  void Init(float sampleRate);
  void Set(const Patch& patch);
  void Step(float size);
  void Scrub(float t);
  void ResetPhase() { phase_ = 0.0f; }
  void ResetDelay() { delay_phase_ = 0.0f; }
  bool resetPhase() const { return reset_phase_; }
  float value() const { return value_; }
  float delayPhase() const { return delay_phase_; }
  float frequency() const { return frequency_; }
  float delayIncrement(size_t i) const { return delay_increment_[i & 1]; }
  // Modulations handed to a voice, from this LFO's value, delay and depths.
  float pitchMod() const { return pitch_mod_depth_ * (value_ - 0.5f) * DelayRamp(); }
  float ampMod() const { return amp_mod_depth_ * (1.0f - value_) * DelayRamp(); }

 private:
  float DelayRamp() const { return delay_phase_ < 0.5f ? 0.0f : 2.0f * (delay_phase_ - 0.5f); }
  float Waveform(float phase) const;

  float phase_ = 0.0f;
  float frequency_ = 0.1f;
  float delay_phase_ = 0.0f;
  float delay_increment_[2] = {0.1f, 0.1f};
  float value_ = 0.0f;
  float random_value_ = 0.0f;
  float one_hz_ = 1.0f / 47872.34f;
  float amp_mod_depth_ = 0.0f;
  float pitch_mod_depth_ = 0.0f;
  int32_t waveform_ = 0;
  bool reset_phase_ = false;
  int32_t random_cycle_ = 0;
};

extern template class Algorithms<6>;
extern template class Voice<6>;

}  // namespace fm
}  // namespace spectra
