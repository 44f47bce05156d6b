#include "engines/loom/Processor.h"

#include "engines/dspkit/Dsp.h"
#include "engines/dspkit/LaneForms.h"
#include "engines/loom/Codec.h"

#include <algorithm>

namespace loom {

namespace {

constexpr float kNominalRate[4] = {24000.0f, 48000.0f, 32000.0f, 48000.0f};
constexpr uint32_t kCapacity[4] = {384000, 512000, 256000, 192000};

inline int32_t ClampMedia(int32_t media) { return media < 0 ? 0 : (media > 3 ? 3 : media); }

// Non-finite values become 0; finite ones are held within +-limit.
inline float Sane(float x, float limit) {
  if (!(x > -limit)) {
    return x == x && x < 0.0f ? -limit : 0.0f;
  }
  return x < limit ? x : limit;
}

// Controls held far outside any musical range but well inside float arithmetic.
constexpr float kControlLimit = 1000.0f;

inline RandomizedParameter Sane(const RandomizedParameter& p) {
  return {Sane(p.value, kControlLimit), Sane(p.amount, kControlLimit), Sane(p.cv, kControlLimit),
          p.cvPatched};
}

inline float Unit(float x) { return dspkit::Clamp(Sane(x, 1.0f), 0.0f, 1.0f); }

// Input frames as Sane(x, 2) gives them, two frames (four values) at a time while two remain:
// NaN -> 0, then the maximum and minimum hold the rest (infinities included) within +-2.
void SaneInput(const Frame<float>* in, Frame<float>* out, size_t n) {
  size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const dspkit::Lanes number = dspkit::NumberOrZero(dspkit::LoadLanes(&in[i].l));
    dspkit::StoreLanes(&out[i].l, dspkit::Min(dspkit::Max(number, dspkit::Lanes(-2.0f)), dspkit::Lanes(2.0f)));
  }
  for (; i < n; ++i) {
    out[i] = {Sane(in[i].l, 2.0f), Sane(in[i].r, 2.0f)};
  }
}

inline float Magnitude(float x) { return x < 0.0f ? -x : x; }

// Level of each frame as the limiter takes it: the larger magnitude of its two values, held at
// 40 (a NaN right value gives 40, a NaN left value the right one). Two frames at a time while two
// remain, a last odd frame alone. The sign-cleared magnitude differs only at -0, which the
// limiter's arithmetic treats as +0.
void Levels(const Frame<float>* frames, float* level, size_t n) {
  size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const dspkit::Lanes x = xsimd::abs(dspkit::LoadLanes(&frames[i].l));
    const dspkit::LanePairs split = dspkit::Deinterleave(x, x);
    dspkit::StoreHalf(level + i, dspkit::Min(dspkit::Max(split.even, split.odd), dspkit::Lanes(40.0f)));
  }
  if (i < n) {
    const float l = Magnitude(frames[i].l);
    const float r = Magnitude(frames[i].r);
    const float a = l > r ? l : r;
    level[i] = a < 40.0f ? a : 40.0f;
  }
}

}  // namespace

float Processor::NominalRate(int32_t media) { return kNominalRate[ClampMedia(media)]; }

uint32_t Processor::Capacity(int32_t media, bool mono) {
  return kCapacity[ClampMedia(media)] << (mono ? 1 : 0);
}

size_t Processor::active_grains() const {
  switch (media_) {
    case MEDIA_ULAW_8_BIT: return processor_ulaw_.player().active_grains();
    case MEDIA_12_BIT_HALF_RATE: return processor_12_half_.player().active_grains();
    case MEDIA_12_BIT: return processor_12_.player().active_grains();
    default: return processor_16_.player().active_grains();
  }
}

void Processor::Init(uint8_t* const buffers[kSegmentCount], uint16_t* reverb_buffer) {
  processor_16_.Init(48000.0f, buffers);
  processor_12_.Init(32000.0f, buffers);
  processor_12_half_.Init(24000.0f, buffers);
  processor_ulaw_.Init(24000.0f, buffers);
  dry_gain_ = 0.0f;
  wet_gain_ = 0.0f;
  wow_and_flutter_.Init(1.0f / 24000.0f, 1.0f, 0.95f, 1.0f / 192000.0f);
  reverb_.Init(reinterpret_cast<int16_t*>(reverb_buffer), NominalRate(MEDIA_16_BIT));
  Configure(MEDIA_16_BIT, false);
  mode_switch_ = -1.5f;
}

void Processor::Configure(int32_t media, bool mono) {
  media = ClampMedia(media);
  media_ = media;
  mono_ = mono;
  switch (media) {
    case MEDIA_ULAW_8_BIT: processor_ulaw_.ClearRecording(); break;
    case MEDIA_12_BIT_HALF_RATE: processor_12_half_.ClearRecording(); break;
    case MEDIA_12_BIT: processor_12_.ClearRecording(); break;
    default: processor_16_.ClearRecording(); break;
  }
  const float rate = NominalRate(media);
  limiter_[0].Init(1.0f / (4.0f * rate), 0.9f);
  limiter_[1].Init(1.0f / (6.0f * rate), 0.9f);
  trigger_generator_.Init(rate);
  delay_controller_.Init(rate, Capacity(media, mono));
  reverb_.Configure(rate);
}

void Processor::Process(SeedButtonState state, const uint8_t* gate, const bool* freeze,
                        const ModulatedParameter& density, const Parameters& parameters,
                        const MixParameters& mix, const Frame<float>* in, Frame<float>* out,
                        size_t n) {
  const ModulatedParameter sane_density = {Sane(density.value, kControlLimit),
                                           Sane(density.cv, kControlLimit)};
  const Parameters sane_parameters = {Sane(parameters.time), Sane(parameters.size),
                                      Sane(parameters.shape), Sane(parameters.pitch),
                                      parameters.exclusiveGrains};
  const MixParameters sane_mix = {Unit(mix.feedback), Unit(mix.dryWet), Unit(mix.reverb),
                                  mix.triggerOutput};
  if (state != SEED_BUTTON_PRESSED && state != SEED_BUTTON_LATCHED) {
    state = SEED_BUTTON_RELEASED;
  }
  // An empty block still advances the random walks and the mode switch.
  do {
    const size_t block = n < kMaxBlockSize ? n : kMaxBlockSize;
    Frame<float> sane_in[kMaxBlockSize];
    bool no_freeze[kMaxBlockSize];
    SaneInput(in, sane_in, block);
    if (freeze == nullptr) {
      std::fill_n(no_freeze, block, false);
    }
    ProcessBlock(state, gate, freeze != nullptr ? freeze : no_freeze, sane_density, sane_parameters,
                 sane_mix, sane_in, out, block);
    in += block;
    out += block;
    freeze = freeze != nullptr ? freeze + block : nullptr;
    gate = gate != nullptr ? gate + block : nullptr;
    n -= block;
  } while (n > 0);
}

void Processor::ApplyLimiter(Limiter& limiter, Frame<float>* frames, size_t n) {
  float level[kMaxBlockSize];
  Levels(frames, level, n);
  for (size_t i = 0; i < n; ++i) {
    const float k = limiter.Follow(level[i]);
    if (limiter.gain > limiter.threshold) {
      frames[i].l *= k;
      frames[i].r *= k;
    }
  }
}

void Processor::ProcessBlock(SeedButtonState state, const uint8_t* gate, const bool* freeze,
                             const ModulatedParameter& density, const Parameters& parameters,
                             const MixParameters& mix, const Frame<float>* in, Frame<float>* out,
                             size_t n) {
  const float rate = NominalRate(media_);
  const float nf = static_cast<float>(n);

  // Mode integrator: SIZE held at the top switches to delay mode after up to 1.5 s.
  const float threshold = mode_switch_ > 0.0f ? 0.98f : 0.99f;
  mode_switch_ += parameters.size.value > threshold ? nf / rate : -nf / rate;
  mode_switch_ = dspkit::Clamp(mode_switch_, -1.5f, 1.5f);

  // Near the middle of DENSITY the CV moves the density; towards the ends it moves the rate.
  const float w =
      dspkit::Clamp((Magnitude(density.value - 0.5f) - 0.225f) * 20.0f, 0.0f, 1.0f);
  const float density_modulation = (1.0f - w) * density.cv;
  const float rate_modulation = w * density.cv;

  // Only the first n records of the array in use are read: the delay records cleared first, the
  // trigger records written whole by the generator.
  TriggerGenerator::Output triggers[kMaxBlockSize];
  DelayController::Output delays[kMaxBlockSize];
  const bool delay_mode = mode_switch_ > 0.0f;
  if (delay_mode) {
    std::fill_n(delays, n, DelayController::Output{});
    delay_controller_.Render(state, gate, freeze, density.value, density_modulation,
                             rate_modulation, parameters.time, parameters.shape, delays, n);
  } else {
    trigger_generator_.Render(state, gate, density.value, density_modulation, rate_modulation,
                              triggers, n);
  }
  const TriggerGenerator::Output* trigger_records = delay_mode ? nullptr : triggers;
  const DelayController::Output* delay_records = delay_mode ? delays : nullptr;

  // Dry signal through the medium's storage format (the input as it is where that keeps it),
  // then the wet signal.
  Frame<float> stored[kMaxBlockSize];
  const Frame<float>* dry = in;
  switch (media_) {
    case MEDIA_ULAW_8_BIT:
      for (size_t i = 0; i < n; ++i) {
        stored[i] = {DecodeMuLaw(EncodeMuLaw(ToSample16(in[i].l))),
                     DecodeMuLaw(EncodeMuLaw(ToSample16(in[i].r)))};
      }
      dry = stored;
      processor_ulaw_.ProcessInternal(trigger_records, delay_records, freeze, parameters,
                                      mix.feedback, mono_, in, out, n);
      break;
    case MEDIA_12_BIT_HALF_RATE:
      processor_12_half_.Process(trigger_records, delay_records, freeze, parameters, mix.feedback,
                                 mono_, in, out, n);
      break;
    case MEDIA_12_BIT:
      for (size_t i = 0; i < n; ++i) {
        stored[i] = {static_cast<float>(static_cast<int32_t>(in[i].l * 4096.0f)) / 4096.0f,
                     static_cast<float>(static_cast<int32_t>(in[i].r * 4096.0f)) / 4096.0f};
      }
      dry = stored;
      processor_12_.ProcessInternal(trigger_records, delay_records, freeze, parameters,
                                    mix.feedback, mono_, in, out, n);
      break;
    default:
      processor_16_.ProcessInternal(trigger_records, delay_records, freeze, parameters,
                                    mix.feedback, mono_, in, out, n);
      break;
  }

  // Dry/wet mix; the wet signal dips to silence while the mode integrator passes 0.
  if (n > 0) {
    float s = Magnitude(mode_switch_) / 0.75f;
    s = s < 1.0f ? s : 1.0f;
    s = s * s * (3.0f - 2.0f * s);
    const float m = mix.dryWet;
    const float dry_target = 0.75f * (1.0f - m) * (1.0f + m);
    const float wet_target = 1.5f * m * (2.0f - m) * s;
    const float dry_step = (dry_target - dry_gain_) / nf;
    const float wet_step = (wet_target - wet_gain_) / nf;
    for (size_t i = 0; i < n; ++i) {
      dry_gain_ += dry_step;
      wet_gain_ += wet_step;
      out[i].l = dry[i].l * dry_gain_ + out[i].l * wet_gain_;
      out[i].r = dry[i].r * dry_gain_ + out[i].r * wet_gain_;
    }
  }

  if (media_ == MEDIA_ULAW_8_BIT) {
    wow_and_flutter_.Process(out, n);
  }
  ApplyLimiter(limiter_[0], out, n);

  const float v = mix.reverb * mix.reverb * mix.reverb;
  reverb_.set_amount(0.9f * mix.reverb * mix.reverb);
  if (media_ == MEDIA_16_BIT) {
    reverb_.set_time(0.3f + 0.6f * v);
    reverb_.set_lp(0.6f);
  } else {
    reverb_.set_time(0.45f + 0.5f * v);
    reverb_.set_lp(0.4f);
  }
  reverb_.Process(out, n);
  ApplyLimiter(limiter_[1], out, n);

  if (mix.triggerOutput) {
    for (size_t i = 0; i < n; ++i) {
      out[i].l = (out[i].l + out[i].r) * 0.5f;
      const bool flag = delay_mode ? delays[i].gate : triggers[i].gate != 0;
      out[i].r = flag ? -0.8f : 0.0f;
    }
  }
}

}  // namespace loom
