/*
 * Implements the FM voice: patch unpacking, envelopes, operator rendering, routing and the LFO.
 * Voice::Render first lets Setup turn a new patch into envelope increments, frequency ratios and
 * level headroom, then computes one frequency and one target amplitude per operator for the whole
 * call, and finally walks the render calls that Algorithms::Compile prepared, which pass audio
 * between operators through the caller's buffers. Levels are on a log2 scale, where 1 doubles the
 * amplitude. The envelopes' Init must precede Set, which multiplies its increments by the scale
 * stored there.
 */
#include "engines/spectra/SixOpVoice.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engines/dspkit/Dsp.h"
#include "engines/dspkit/Random.h"
#include "engines/spectra/EngineMath.h"
#include "engines/spectra/FmBanks.h"
#include "engines/spectra/Tables.h"

namespace spectra {
namespace fm {
namespace {

// Stored in start_ to mean that the segment starts from the previous stage's level. No real level
// equals it: operator levels run from 0.0625 to 15 and pitch levels from about -4 to 4.
constexpr float kReleaseMarker = -100.0f;

// The patch's 0..99 levels on the voice's level curve.
int32_t ScaledLevel(int32_t l) {
  // The curve is steeper at the bottom: 10 maps to 32, 14 to 38, 20 to 48 and 99 to 127.
  if (l < 15) return (36 - l) * l / 8;
  if (l < 20) return l + 27;
  return l + 28;
}

// 2^floor(x) x (1 + frac(x)), from the bit pattern trunc((x + 127) x 2^23).
float RawPow2(float x) {
  // The fraction lands in the mantissa unchanged, so 1.5 gives 2 x 1.5 = 3 where the true power is
  // 2.83. The clamp keeps the pattern between the smallest normal float and 2^127, so the result
  // is never infinite, negative or NaN.
  float biased = (x + 127.0f) * 8388608.0f;
  biased = dspkit::Clamp(std::isfinite(biased) ? biased : 0.0f, 8388608.0f, 2130706432.0f);
  return std::bit_cast<float>(static_cast<uint32_t>(biased));
}

// 2^x with a quadratic fraction.
float Pow2(float x) {
  x = dspkit::Clamp(std::isfinite(x) ? x : 0.0f, -126.0f, 126.0f);
  const float integral = std::floor(x);
  const float f = x - integral;
  return std::ldexp(1.0f + f * (0.6565f + 0.3435f * f), static_cast<int>(integral));
}

// PitchRatio over any range: whole 120-semitone steps by 1024.
float RangePitchRatio(float semitones) {
  if (!std::isfinite(semitones)) return 1.0f;
  semitones = dspkit::Clamp(semitones, -1200.0f, 1200.0f);
  float scale = 1.0f;
  while (semitones > 120.0f) {
    semitones -= 120.0f;
    scale *= 1024.0f;
  }
  while (semitones < -120.0f) {
    semitones += 120.0f;
    scale *= 1.0f / 1024.0f;
  }
  return scale * dspkit::PitchRatio(semitones);
}

// A float held in the u32 range before truncation.
uint32_t ToPhase(float x) {
  // The negated test also catches NaN. The ceiling is the largest float below 2^32, past which the
  // cast would be undefined.
  if (!(x > 0.0f)) return 0u;
  if (x >= 4294967040.0f) return 4294967040u;
  return static_cast<uint32_t>(x);
}

// x cycles as a 32-bit phase offset; exact down to -32 cycles.
uint32_t PhaseOffset(float x) {
  // Adding 32 whole cycles makes the offset positive and drops out when the 32-bit product wraps:
  // -0.25 becomes 31.75 cycles, which leaves 0.75 of a turn.
  return ToPhase((x + 32.0f) * 67108864.0f) * 64u;
}

float CubeRoot(float x) {
  const float p = dspkit::Clamp(x, 0.0f, 1.0f) * 16.0f;
  const int32_t i = std::min(static_cast<int32_t>(p), 15);
  return lut_cube_root[i] + (lut_cube_root[i + 1] - lut_cube_root[i]) * (p - static_cast<float>(i));
}

}  // namespace

const float lut_amp_mod_sensitivity[4] = {0.0f, 0.2588f, 0.4274f, 1.0f};
const float lut_pitch_mod_sensitivity[8] = {0.0f,       0.078125f,  0.15625f, 0.2578125f,
                                            0.4296875f, 0.71875f,   1.1953125f, 2.0f};

// ---------------------------------------------------------------------------------------------
// Patch

void Patch::Unpack(const uint8_t* data) {
  // The operators take 17 bytes each, bytes 102 to 117 hold the shared settings and 118 to 127 the
  // name, so data must supply 128 bytes. Fields are masked, and capped where the mask lets too
  // much through, so that later lookups and shifts stay in range.
  for (int k = 0; k < 6; ++k) {
    const uint8_t* b = data + 17 * k;
    Operator& o = op[k];
    for (int i = 0; i < 4; ++i) {
      o.rate[i] = std::min<uint8_t>(b[i] & 0x7F, 99);
      o.level[i] = std::min<uint8_t>(b[4 + i] & 0x7F, 99);
    }
    o.breakPoint = std::min<uint8_t>(b[8] & 0x7F, 99);
    o.leftDepth = std::min<uint8_t>(b[9] & 0x7F, 99);
    o.rightDepth = std::min<uint8_t>(b[10] & 0x7F, 99);
    o.leftCurve = b[11] & 3;
    o.rightCurve = (b[11] >> 2) & 3;
    o.rateScaling = b[12] & 7;
    o.detune = std::min<uint8_t>((b[12] >> 3) & 0x0F, 14);
    o.ampModSensitivity = b[13] & 3;
    o.velocitySensitivity = (b[13] >> 2) & 7;
    o.outputLevel = std::min<uint8_t>(b[14] & 0x7F, 99);
    o.mode = b[15] & 1;
    o.coarse = (b[15] >> 1) & 0x1F;
    o.fine = std::min<uint8_t>(b[16] & 0x7F, 99);
  }
  for (int i = 0; i < 4; ++i) {
    pitchEnvelopeRate[i] = std::min<uint8_t>(data[102 + i] & 0x7F, 99);
    pitchEnvelopeLevel[i] = std::min<uint8_t>(data[106 + i] & 0x7F, 99);
  }
  algorithm = data[110] & 0x1F;
  feedback = data[111] & 7;
  resetPhase = (data[111] >> 3) & 1;
  lfoRate = std::min<uint8_t>(data[112] & 0x7F, 99);
  lfoDelay = std::min<uint8_t>(data[113] & 0x7F, 99);
  lfoPitchModDepth = std::min<uint8_t>(data[114] & 0x7F, 99);
  lfoAmpModDepth = std::min<uint8_t>(data[115] & 0x7F, 99);
  lfoResetPhase = data[116] & 1;
  lfoWaveform = std::min<uint8_t>((data[116] >> 1) & 7, 5);
  // The field holds 0..15 but the sensitivity lookup has 8 entries.
  pitchModSensitivity = std::min<uint8_t>((data[116] >> 4) & 0x0F, 7);
  transpose = std::min<uint8_t>(data[117] & 0x7F, 48);
  for (int i = 0; i < 10; ++i) {
    name[i] = data[118 + i] & 0x7F;
  }
  active = 63;
}

// ---------------------------------------------------------------------------------------------
// Envelopes

template <bool reshape_ascending>
void Envelope<reshape_ascending>::Init(float scale) {
  stage_ = 3;
  phase_ = 1.0f;
  start_ = 0.0f;
  for (int i = 0; i < 4; ++i) increment_[i] = 0.001f;
  level_[0] = 1.0f;
  level_[1] = 0.5f;
  level_[2] = 0.25f;
  level_[3] = 0.0f;
  scale_ = scale;
}

template <bool reshape_ascending>
float Envelope<reshape_ascending>::Interpolate(float from, float to, float phase) const {
  // A rising segment starts no lower than 6.7 and climbs faster early on: phase 0.5 maps to 0.667,
  // while 1 still maps to 1.
  if (reshape_ascending && to > from) {
    from = std::max(from, 6.7f);
    to = std::max(to, 6.7f);
    phase *= (2.5f - phase) * 0.666667f;
  }
  return from + (to - from) * phase;
}

template <bool reshape_ascending>
float Envelope<reshape_ascending>::Value() const {
  // (stage_ + 3) & 3 is the previous stage, wrapping from 0 to 3. Any start_ other than the marker
  // is the value captured when the gate changed.
  const float from = start_ == kReleaseMarker ? level_[(stage_ + 3) & 3] : start_;
  return Interpolate(from, level_[stage_], phase_);
}

template <bool reshape_ascending>
float Envelope<reshape_ascending>::Render(bool gate, float rate, float adScale, float releaseScale) {
  if (gate) {
    if (stage_ == 3) {
      // Value() has to be taken before stage_ and phase_ change, so that the attack leaves from
      // the present level and a retrigger does not jump.
      start_ = Value();
      stage_ = 0;
      phase_ = 0.0f;
    }
  } else if (stage_ != 3) {
    start_ = Value();
    stage_ = 3;
    phase_ = 0.0f;
  }
  phase_ += increment_[stage_] * rate * (gate ? adScale : releaseScale);
  // A call advances by at most one stage and drops the surplus phase. Stages 2 and 3 stay at phase
  // 1, which holds the sustain level until the gate falls and the final level until it rises.
  if (!(phase_ < 1.0f)) {
    if (stage_ < 2) {
      ++stage_;
      phase_ = 0.0f;
    } else {
      phase_ = 1.0f;
    }
    start_ = kReleaseMarker;
  }
  return Value();
}

template <bool reshape_ascending>
float Envelope<reshape_ascending>::RenderAtSample(float t, float gateDuration) const {
  // Works out the envelope t samples after gate-on from the stage lengths alone, leaving stage_
  // and phase_ untouched. An increment of 0.001 makes a stage of 1000 samples; after the third
  // stage level_[2] holds.
  if (t <= gateDuration) {
    float from = level_[3];
    for (int i = 0; i < 3; ++i) {
      const float duration = 1.0f / increment_[i];
      if (t < duration) {
        return Interpolate(from, level_[i], t / duration);
      }
      t -= duration;
      from = level_[i];
    }
    return level_[2];
  }
  // The release starts from the level reached when the gate ended. Passing gateDuration twice
  // takes the branch above, so the recursion is one deep.
  float from = RenderAtSample(gateDuration, gateDuration);
  if (from == kReleaseMarker) from = level_[2];
  t -= gateDuration;
  const float duration = 1.0f / increment_[3];
  return t < duration ? Interpolate(from, level_[3], t / duration) : level_[3];
}

void OperatorEnvelope::Set(const uint8_t* rates, const uint8_t* levels, uint8_t globalLevel) {
  for (int i = 0; i < 4; ++i) {
    // Both terms count eighths of a doubling: level 99 with a global level of 127 gives (126 + 127
    // - 133) / 8 = 15. Sums below 134 share one floor.
    const int32_t sum = (ScaledLevel(levels[i]) & ~1) + globalLevel;
    level_[i] = sum < 134 ? 0.0625f : static_cast<float>(sum - 133) / 8.0f;
  }
  for (int i = 0; i < 4; ++i) {
    const int32_t r = rates[i] * 41;
    // Two bits of r choose a mantissa of 4 to 7 and the bits above them the shift. Rate 99 gives 7
    // << 17 over 2^24, or 0.0547 level units per sample before scaling, so a fall from 15 to
    // 0.0625 takes about 273 samples.
    const float step =
        std::ldexp(static_cast<float>((((r >> 6) & 3) | 4) << ((r >> 8) + 2)), -24);
    const float from = level_[(i + 3) & 3];
    const float to = level_[i];
    float increment;
    if (from == to) {
      increment = 0.6f * step;
      if (i == 0 && levels[0] == 0) increment *= 20.0f;
    } else if (from < to) {
      const float a = std::max(from, 6.7f);
      const float b = std::max(to, 6.7f);
      // The floor must match the one in Interpolate, so that the length fits the span really
      // travelled. With both ends at the floor there is nothing to climb and the stage lasts about
      // one sample.
      increment = a == b ? 1.0f : 7.2f / (b - a) * step;
    } else {
      increment = step / (from - to);
    }
    increment_[i] = increment * scale_;
  }
}

void PitchEnvelope::Set(const uint8_t* rates, const uint8_t* levels) {
  for (int i = 0; i < 4; ++i) {
    const float v = (static_cast<float>(levels[i]) - 50.0f) / 32.0f;
    // Level 50 means no shift. The scale is linear within about one octave; beyond it the squared
    // excess stretches levels 0 and 99 to about -4 and 4 octaves.
    const float excess = std::max(std::fabs(v + 0.02f) - 1.0f, 0.0f);
    level_[i] = v * (1.0f + 5.3056f * excess * excess);
  }
  for (int i = 0; i < 4; ++i) {
    const float q = static_cast<float>(rates[i]) / 100.0f;
    const float q2 = q * q;
    const float rate = (1.0f + 192.0f * q * (q2 * q2 + 0.3333f)) / 939329.94f;
    const float previous = level_[(i + 3) & 3];
    const float delta = std::fabs(level_[i] - (i == 3 ? level_[2] : previous));
    float increment;
    if (i < 3) {
      // Equal levels would divide by zero, so such a stage takes about 5 samples instead.
      increment = level_[i] == previous ? 0.2f : rate / delta;
    } else {
      increment = delta != 0.0f ? rate / delta : rate;
    }
    increment_[i] = increment * scale_;
  }
}

template class Envelope<true>;
template class Envelope<false>;

// ---------------------------------------------------------------------------------------------
// Operators

template <int n, int modulation_source, bool additive>
void RenderOperators(Operator* ops, const float* frequencies, const float* amplitudes,
                     float* feedbackState, int feedbackAmount, const float* modulation,
                     float* out, size_t size) {
  // Runs n operators in series, each one's output modulating the phase of the next, and outputs
  // the last. The chain starts from a modulation buffer (-2), from nothing (-1) or from the
  // feedback of the operator numbered modulation_source. Amplitudes ramp from where the previous
  // call ended, which avoids a step at the block edge.
  if (size == 0) return;
  uint32_t increment[n];
  float amplitude[n];
  float amplitude_step[n];
  uint32_t phase[n];
  const float inverse_size = 1.0f / static_cast<float>(size);
  for (int k = 0; k < n; ++k) {
    increment[k] = ToPhase(std::min(frequencies[k], 0.5f) * 4294967296.0f);
    amplitude[k] = ops[k].amplitude;
    const float target = std::min(amplitudes[k], 4.0f);
    amplitude_step[k] = (target - amplitude[k]) * inverse_size;
    phase[k] = ops[k].phase;
  }
  // Feedback 7 gives 128 / 512 = 0.25 of the sum of the last two outputs, that is half their mean.
  const float feedback_scale =
      feedbackAmount != 0 ? static_cast<float>(1 << (feedbackAmount & 7)) / 512.0f : 0.0f;

  for (size_t i = 0; i < size; ++i) {
    float pm = 0.0f;
    if constexpr (modulation_source == -2) {
      // Read before out[i] is written, so modulation and out may be the same buffer.
      pm = modulation[i];
    } else if constexpr (modulation_source >= 0) {
      pm = feedback_scale * (feedbackState[0] + feedbackState[1]);
    }
    for (int k = 0; k < n; ++k) {
      phase[k] += increment[k];
      pm = amplitude[k] * SineOfPhase(phase[k] + PhaseOffset(pm));
      amplitude[k] += amplitude_step[k];
      if constexpr (modulation_source >= 0) {
        if (k == modulation_source) {
          feedbackState[1] = feedbackState[0];
          feedbackState[0] = pm;
        }
      }
    }
    if constexpr (additive) {
      out[i] += pm;
    } else {
      out[i] = pm;
    }
  }
  for (int k = 0; k < n; ++k) {
    ops[k].phase = phase[k];
    ops[k].amplitude = amplitude[k];
  }
}

// ---------------------------------------------------------------------------------------------
// Algorithms

namespace {

struct RendererEntry {
  int n;
  int modulation_source;
  bool additive;
  RenderFn fn;
};

// Searched in order; ended by n = 0.
const RendererEntry kRenderers[] = {
    {1, -2, false, &RenderOperators<1, -2, false>},
    {1, -2, true, &RenderOperators<1, -2, true>},
    {1, -1, false, &RenderOperators<1, -1, false>},
    {1, -1, true, &RenderOperators<1, -1, true>},
    {1, 0, false, &RenderOperators<1, 0, false>},
    {1, 0, true, &RenderOperators<1, 0, true>},
    {3, 2, true, &RenderOperators<3, 2, true>},
    {2, 1, true, &RenderOperators<2, 1, true>},
    {0, 0, false, nullptr},
};

RenderFn FindRenderer(int n, int modulation_source, bool additive) {
  for (const RendererEntry* e = kRenderers; e->n != 0; ++e) {
    if (e->n == n && e->modulation_source == modulation_source && e->additive == additive) {
      return e->fn;
    }
  }
  return nullptr;
}

constexpr int Destination(uint8_t op) { return op & 3; }
constexpr bool Additive(uint8_t op) { return (op & 4) != 0; }
constexpr int Source(uint8_t op) { return (op >> 4) & 3; }
constexpr bool FeedbackTap(uint8_t op) { return (op & 0x40) != 0; }

}  // namespace

template <int num_operators>
void Algorithms<num_operators>::Compile(int algorithm) {
  const uint8_t* op = opcodes_[algorithm];
  for (int i = 0; i < num_operators; ++i) render_call_[algorithm][i] = RenderCall{};
  int i = 0;
  while (i < num_operators) {
    int n = 1;
    // Grows a chain while each operator overwrites the very buffer the next one reads. An additive
    // output ends it, because that buffer can hold more than this operator's signal.
    while (i + n < num_operators) {
      const uint8_t last = op[i + n - 1];
      const uint8_t next = op[i + n];
      if (Additive(last) || Destination(last) != Source(next)) break;
      ++n;
    }
    // A chained renderer does not write the signals between its operators, so the chain is given
    // up if the operator after it reads the first one's destination.
    if (i + n < num_operators && Source(op[i + n]) == Destination(op[i])) {
      n = 1;
    }

    // Uses the source codes of RenderOperators; -3 means feedback input without a tap inside the
    // chain and matches no table entry.
    int source = -1;
    if (Source(op[i]) == 3) {
      source = -3;
      for (int k = 0; k < n; ++k) {
        if (FeedbackTap(op[i + k])) source = k;
      }
    } else if (Source(op[i]) != 0) {
      source = -2;
    }
    const uint8_t last = op[i + n - 1];
    RenderFn fn = FindRenderer(n, source, Additive(last));
    if (fn != nullptr) {
      // Just slot i is filled. The other slots of the chain stay empty, and Voice::Render passes
      // over them by adding n.
      render_call_[algorithm][i] = RenderCall{fn, static_cast<uint32_t>(n),
                                              static_cast<uint32_t>(Source(op[i])),
                                              static_cast<uint32_t>(Destination(last))};
      i += n;
      continue;
    }
    // Fall back to a single operator.
    int single = -1;
    if (Source(op[i]) == 3) {
      single = FeedbackTap(op[i]) ? 0 : -3;
    } else if (Source(op[i]) != 0) {
      single = -2;
    }
    fn = FindRenderer(1, single, Additive(op[i]));
    if (fn != nullptr) {
      render_call_[algorithm][i] = RenderCall{fn, 1u, static_cast<uint32_t>(Source(op[i])),
                                              static_cast<uint32_t>(Destination(op[i]))};
    }
    ++i;
  }
}

template class Algorithms<6>;

// ---------------------------------------------------------------------------------------------
// Voice

template <int num_operators>
void Voice<num_operators>::Init(const Algorithms<num_operators>* algorithms, float sampleRate) {
  algorithms_ = algorithms;
  sample_rate_ = sampleRate;
  one_hz_ = 1.0f / sampleRate;
  a0_ = 55.0f / sampleRate;
  gate_ = 0;
  const float scale = 44100.0f / sampleRate;
  for (int k = 0; k < num_operators; ++k) {
    operators_[k] = Operator{};
    operator_envelope_[k].Init(scale);
    ratio_[k] = 0.0f;
    level_headroom_[k] = 0.0f;
    level_[k] = 0.0f;
  }
  pitch_envelope_.Init(scale);
  normalized_velocity_ = 10.0f;
  note_ = 48.0f;
  feedback_state_[0] = feedback_state_[1] = 0.0f;
  patch_ = nullptr;
  dirty_ = false;
}

template <int num_operators>
bool Voice<num_operators>::Setup() {
  // A true result makes Render return at once, so the call that takes in a new patch leaves the
  // buffers as they were.
  if (!dirty_) return false;
  dirty_ = false;
  if (patch_ == nullptr) return true;
  pitch_envelope_.Set(patch_->pitchEnvelopeRate, patch_->pitchEnvelopeLevel);
  for (int k = 0; k < num_operators; ++k) {
    const Patch::Operator& op = patch_->op[k];
    const int32_t level = ScaledLevel(op.outputLevel);
    operator_envelope_[k].Set(op.rate, op.level, static_cast<uint8_t>(level));
    // Caps the sum of key scaling, velocity and brightness, so they cannot lift an operator above
    // level 127.
    level_headroom_[k] = static_cast<float>(127 - level);
    const bool fixed = op.mode != 0;
    // In fixed mode 100 steps are 39.864 semitones, a factor of 10, so coarse 2 with fine 0 gives
    // 100 Hz before detune. In ratio mode fine 50 multiplies by 1.5.
    const float semitones =
        (fixed ? static_cast<float>((op.coarse & 3) * 100 + op.fine) * 0.39864f
               : lut_coarse[op.coarse & 31]) +
        (static_cast<float>(op.detune) - 7.0f) * 0.015f;
    const float multiplier =
        !fixed && op.fine > 0 ? 1.0f + static_cast<float>(op.fine) / 100.0f : 1.0f;
    ratio_[k] = multiplier * RangePitchRatio(semitones);
    // The sign marks a fixed frequency, which Render multiplies by one_hz_ instead of f0.
    if (fixed) ratio_[k] = -ratio_[k];
  }
  return true;
}

template <int num_operators>
void Voice<num_operators>::Render(const Parameters& parameters, float** buffers, size_t size) {
  if (Setup() || patch_ == nullptr || algorithms_ == nullptr || size == 0) {
    return;
  }
  const float e = dspkit::Clamp(parameters.envelopeControl, 0.0f, 1.0f);
  // Scales above 1 are faster: e at 0, 0.5 and 1 gives 16, 1 and 1/16. The release is quickest at
  // 0.3 and slows on both sides.
  const float ad_scale = RawPow2(8.0f * (0.5f - e));
  const float release_scale = RawPow2(-8.0f * std::fabs(e - 0.3f));
  const bool sustain = parameters.sustain != 0;
  const bool gate = parameters.gate != 0;
  const float gate_duration = 1.5f * sample_rate_;
  // t cannot pass gate_duration, so a sustained voice does not reach the release stage.
  const float t = e * gate_duration;
  const float rate = static_cast<float>(size);

  const float p = sustain ? pitch_envelope_.RenderAtSample(t, gate_duration)
                          : pitch_envelope_.Render(gate, rate, ad_scale, release_scale);
  const float pitch_note = 12.0f * (p + parameters.pitchMod) + parameters.note - 9.0f;
  // a0_ / 4 stands for 13.75 Hz, the pitch of note 9, hence the -9 above: note 69 is 60 semitones
  // higher, and 32 x 13.75 = 440 Hz.
  const float f0 = a0_ * 0.25f * RangePitchRatio(pitch_note);

  const bool rising = gate && gate_ == 0;
  // A gated voice latches velocity and note_ at the start of the note, so key scaling stays put
  // while the pitch goes on following parameters.note. gate_ must still hold the previous call's
  // value here.
  if (rising || sustain) {
    normalized_velocity_ = 16.0f * (CubeRoot(parameters.velocity) - 0.918f);
    note_ = parameters.note;
  }
  if (rising && patch_->resetPhase != 0) {
    for (int k = 0; k < num_operators; ++k) operators_[k].phase = 0;
  }
  gate_ = parameters.gate;

  const int algorithm = patch_->algorithm & 31;
  const float brightness_offset = (dspkit::Clamp(parameters.brightness, 0.0f, 1.0f) - 0.5f) * 32.0f;
  const float amp_mod = dspkit::Clamp(parameters.ampMod, 0.0f, 1.0f);
  float frequency[num_operators];
  float amplitude[num_operators];
  for (int k = 0; k < num_operators; ++k) {
    const Patch::Operator& op = patch_->op[k];
    frequency[k] = ratio_[k] >= 0.0f ? ratio_[k] * f0 : -ratio_[k] * one_hz_;

    // Higher notes run faster: note 69 with rateScaling 7 has an exponent of (23 - 7) x 7 / 32 =
    // 3.5, which RawPow2 turns into about 12. Note 21 is neutral.
    const float envelope =
        sustain ? operator_envelope_[k].RenderAtSample(t, gate_duration)
                : operator_envelope_[k].Render(
                      gate,
                      rate * RawPow2((note_ * 0.33333f - 7.0f) *
                                     static_cast<float>(op.rateScaling) / 32.0f),
                      ad_scale, release_scale);

    const float x = note_ - static_cast<float>(op.breakPoint) - 15.0f;
    const int curve = x > 0.0f ? op.rightCurve : op.leftCurve;
    const float depth = static_cast<float>(x > 0.0f ? op.rightDepth : op.leftDepth);
    float amount = std::fabs(x);
    // Curves 1 and 2 grow with the cube of the distance up to 96; 0 and 3 are linear. Curves 0 and
    // 1 cut, 2 and 3 boost: 24 notes away at depth 50 on curve 0 gives -32.1, about four halvings
    // of amplitude.
    if (curve == 1 || curve == 2) {
      const float c = std::min(amount * 0.010467f, 1.0f);
      amount = 96.0f * c * c * c;
    }
    const float scaling = (curve < 2 ? -amount : amount) * depth * 0.02677f;
    float offset = scaling + normalized_velocity_ * static_cast<float>(op.velocitySensitivity) +
                   (algorithms_->IsCarrier(algorithm, k) ? 0.0f : brightness_offset);
    offset = std::min(offset, level_headroom_[k]);

    float level = envelope + 0.125f * offset;
    // Without modulation the factor is 1 - 2^-6.4, about 0.988. Full modulation at full
    // sensitivity makes it 0, which leaves an amplitude of 2^-14.
    level = level * (1.0f - Pow2((lut_amp_mod_sensitivity[op.ampModSensitivity & 3] * amp_mod -
                                  1.0f) * 6.4f)) -
            14.0f;
    level_[k] = level;
    amplitude[k] = Pow2(level);
  }

  for (int i = 0; i < num_operators;) {
    const typename Algorithms<num_operators>::RenderCall& call = algorithms_->renderCall(algorithm, i);
    if (call.renderFn == nullptr || call.n == 0) {
      ++i;
      continue;
    }
    call.renderFn(&operators_[i], &frequency[i], &amplitude[i], feedback_state_, patch_->feedback,
                  buffers[call.inputIndex & 3], buffers[call.outputIndex & 3], size);
    i += static_cast<int>(call.n);
  }
}

template class Voice<6>;

// ---------------------------------------------------------------------------------------------
// LFO

void Lfo::Init(float sampleRate) {
  phase_ = 0.0f;
  frequency_ = 0.1f;
  delay_phase_ = 0.0f;
  delay_increment_[0] = delay_increment_[1] = 0.1f;
  value_ = 0.0f;
  random_value_ = 0.0f;
  one_hz_ = 1.0f / sampleRate;
  amp_mod_depth_ = 0.0f;
  pitch_mod_depth_ = 0.0f;
  waveform_ = 0;
  reset_phase_ = false;
  random_cycle_ = 0;
}

void Lfo::Set(const Patch& patch) {
  // Rate 0 counts as r = 1, about 0.065 Hz; rate 99 gives r = 255 and k = 16, about 23.9 Hz.
  const int32_t r = patch.lfoRate != 0 ? (patch.lfoRate * 165) >> 6 : 1;
  const int32_t k = r < 160 ? 11 : ((r - 160) >> 4) + 11;
  frequency_ = static_cast<float>(k * r) * 0.005865f * one_hz_;
  if (patch.lfoDelay > 0) {
    // The first increment carries delay_phase_ to 0.5 and the second on to 1. A delay of 99 gives
    // v = 32, about 2.7 s for the first half, while the floor of 128 makes the second about 0.7 s.
    const int32_t a = 99 - patch.lfoDelay;
    const int32_t v = ((a & 15) | 16) << ((a >> 4) + 1);
    delay_increment_[0] = static_cast<float>(v) * 0.005865f * one_hz_;
    delay_increment_[1] = static_cast<float>(std::max(v & 0xFF80, 128)) * 0.005865f * one_hz_;
  } else {
    delay_increment_[0] = delay_increment_[1] = 100000.0f * one_hz_;
  }
  waveform_ = patch.lfoWaveform;
  reset_phase_ = patch.lfoResetPhase != 0;
  amp_mod_depth_ = static_cast<float>(patch.lfoAmpModDepth) / 100.0f;
  pitch_mod_depth_ = static_cast<float>(patch.lfoPitchModDepth) / 100.0f *
                     lut_pitch_mod_sensitivity[std::min<uint8_t>(patch.pitchModSensitivity, 7)];
}

float Lfo::Waveform(float phase) const {
  switch (waveform_) {
    case 0:
      return 2.0f * std::fabs(phase - 0.5f);
    case 1:
      return 1.0f - phase;
    case 2:
      return phase;
    case 3:
      return phase < 0.5f ? 0.0f : 1.0f;
    case 4:
      return 0.5f + 0.5f * Sine(phase + 0.5f);
    default:
      return random_value_;
  }
}

void Lfo::Step(float size) {
  phase_ += frequency_ * size;
  if (phase_ >= 1.0f) {
    phase_ -= 1.0f;
    // A step can span several cycles; the fraction is kept and a single random value drawn.
    if (phase_ >= 1.0f) phase_ = Frac(phase_);
    random_value_ = dspkit::Random::NextFloat();
  }
  value_ = Waveform(phase_);
  delay_phase_ += size * delay_increment_[delay_phase_ >= 0.5f ? 1 : 0];
  delay_phase_ = std::min(delay_phase_, 1.0f);
}

void Lfo::Scrub(float t) {
  // The phase comes from the absolute time t, so a still t gives a still output. Drawing a random
  // value just when the cycle changes keeps the random waveform from jittering on each call.
  const float x = t * frequency_;
  const int32_t cycle = static_cast<int32_t>(x);
  phase_ = x - static_cast<float>(cycle);
  if (cycle != random_cycle_) {
    random_cycle_ = cycle;
    random_value_ = dspkit::Random::NextFloat();
  }
  value_ = Waveform(phase_);
  float delay = t * delay_increment_[0];
  if (delay > 0.5f) {
    // 0.5 / delay_increment_[0] is the length of the first segment; time beyond it counts at the
    // second rate, as in Step.
    delay = 0.5f + (t - 0.5f / delay_increment_[0]) * delay_increment_[1];
  }
  delay_phase_ = std::min(delay, 1.0f);
}

}  // namespace fm
}  // namespace spectra
