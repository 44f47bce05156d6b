#include "engines/crossmod/Oscillator.h"

#include <cstdint>

#include "engines/crossmod/Helpers.h"
#include "engines/crossmod/Lanes.h"
#include "engines/crossmod/Tables.h"
#include "engines/dspkit/Random.h"

namespace crossmod {

namespace {

constexpr float kPi = 3.14159265358979323846f;

// The carrier input is a fraction of full scale; anything else is held to that range.
inline float Modulation(const float* modulation, size_t i) {
  const float x = modulation[i];
  if (!(x >= -1.0f)) {
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
  }
  return x > 1.0f ? 1.0f : x;
}

// Modulation of four samples: NaN to 0, then held within -1..1.
inline Lanes ModulationLanes(Lanes x) { return Min(Max(dspkit::NumberOrZero(x), Lanes(-1.0f)), Lanes(1.0f)); }

// The sine table at phase (0..1) shifted by half a turn per unit of modulation (-1..1), in
// 32-bit phase arithmetic: both are turned into 32-bit phases by truncation, wrapping.
inline float SineAt(float phase, float modulation) {
  const uint32_t shift = static_cast<uint32_t>(static_cast<int64_t>(modulation * 0.5f * 4294967296.0f));
  const uint32_t base = static_cast<uint32_t>(static_cast<int64_t>(phase * 4294967296.0f));
  const uint32_t p = shift + base;
  const uint32_t index = p >> 22;
  const float fraction = static_cast<float>(static_cast<uint32_t>(p << 10)) / 4294967296.0f;
  const float a = lut_sin[index];
  const float b = lut_sin[index + 1];
  return a + (b - a) * fraction;
}

// x truncated to a 32-bit phase, for x in -2^31 .. 2^32: at 2^31 and above through x - 2^31 with
// the top bit set back (both exact), below it as a signed value; 2^31 itself gives the top bit.
inline UintLanes TruncatedPhase(Lanes x) {
  constexpr float kTopBit = 2147483648.0f;
  const auto high = x >= kTopBit;
  const auto whole = xsimd::bitwise_cast<UintLanes>(Truncate(x - xsimd::select(high, Lanes(kTopBit), Lanes(0.0f))));
  return whole ^ xsimd::bitwise_cast<UintLanes>(xsimd::select(high, Lanes(-0.0f), Lanes(0.0f)));
}

// A 32-bit phase's value as a float, rounded once: the high and low halves convert exactly.
inline Lanes UnsignedToFloat(UintLanes u) {
  const Lanes high = ToFloat(xsimd::bitwise_cast<IntLanes>(u >> 16));
  const Lanes low = ToFloat(xsimd::bitwise_cast<IntLanes>(u & UintLanes(0xffffu)));
  return high * 65536.0f + low;
}

// SineAt of four samples.
inline Lanes SineAt(Lanes phase, Lanes modulation) {
  const UintLanes p = TruncatedPhase(modulation * 0.5f * 4294967296.0f) + TruncatedPhase(phase * 4294967296.0f);
  const IntLanes index = xsimd::bitwise_cast<IntLanes>(p >> 22);
  const Lanes fraction = UnsignedToFloat(p << 10) * (1.0f / 4294967296.0f);
  const auto entries = ReadPairNonNegative(lut_sin, index);
  return entries.at + (entries.next - entries.at) * fraction;
}

}  // namespace

float NoteToFrequency(float note) {
  float scaled = note * 256.0f;
  if (!(scaled >= -12288.0f)) {
    scaled = -12288.0f;  // also a NaN note
  } else if (scaled > 53247.0f) {
    scaled = 53247.0f;
  }
  const int32_t n = static_cast<int32_t>(scaled);
  return lut_midi_to_f_high[(n + 12288) >> 8] * lut_midi_to_f_low[n & 255];
}

const Oscillator::RenderFn Oscillator::fn_table_[kNumOscillatorShapes] = {
    &Oscillator::RenderSine,
    &Oscillator::RenderPolyblep<OSCILLATOR_SHAPE_TRIANGLE>,
    &Oscillator::RenderPolyblep<OSCILLATOR_SHAPE_SAW>,
    &Oscillator::RenderPolyblep<OSCILLATOR_SHAPE_PULSE>,
    &Oscillator::RenderNoise,
};

void Oscillator::Init(float sample_rate) {
  high_ = false;
  phase_ = 0.0f;
  phase_increment_ = 100.0f / sample_rate;
  next_sample_ = 0.0f;
  lp_state_ = 0.0f;
  previous_sample_ = 0.0f;
  duck_level_ = 0.0f;
  filter_.Init();
  filter_.g_ = 0.0314275101f;
  filter_.r_ = 0.01f;
  filter_.h_ = 0.998699784f;
}

float Oscillator::Render(OscillatorShape shape, float note, const float* modulation, float* out,
                         size_t size) {
  int index = static_cast<int>(shape);
  index = index < 0 ? 0 : (index >= kNumOscillatorShapes ? kNumOscillatorShapes - 1 : index);
  if (size == 0) {
    return 1.0f;
  }
  return (this->*fn_table_[index])(note, modulation, out, size);
}

float Oscillator::RenderSine(float note, const float* modulation, float* out, size_t size) {
  const float target = NoteToFrequency(note);
  const float step = (target - phase_increment_) / static_cast<float>(size);
  // The phase and its increment are local copies: the samples written to out may not change them.
  float phase = phase_;
  float increment = phase_increment_;
  const auto next_phase = [&phase, &increment, step] {
    increment += step;
    phase += increment;
    if (phase >= 1.0f) {
      phase -= 1.0f;
    }
    return phase;
  };
  // The phases run sample by sample; the table reads four at a time.
  size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    const float p0 = next_phase();
    const float p1 = next_phase();
    const float p2 = next_phase();
    const float p3 = next_phase();
    StoreLanes(out + i, SineAt(Lanes{p0, p1, p2, p3}, ModulationLanes(LoadLanes(modulation + i))));
  }
  for (; i < size; ++i) {
    out[i] = SineAt(next_phase(), Modulation(modulation, i));
  }
  phase_ = phase;
  phase_increment_ = increment;
  return 1.0f;
}

template <OscillatorShape shape>
float Oscillator::RenderPolyblep(float note, const float* modulation, float* out, size_t size) {
  const float target = NoteToFrequency(note);
  const float step = (target - phase_increment_) / static_cast<float>(size);
  for (size_t i = 0; i < size; ++i) {
    phase_increment_ += step;
    float t = phase_increment_ * (1.0f + Modulation(modulation, i));
    if (!(t >= 0.0000001f)) {
      t = 0.0000001f;  // no through-zero
    }
    phase_ += t;
    if (shape == OSCILLATOR_SHAPE_SAW) {
      float this_sample = 0.0f;
      if (phase_ >= 1.0f) {
        phase_ -= 1.0f;
        const float x = phase_ / t;
        next_sample_ -= 0.5f * x * x;
        this_sample = 0.5f * (1.0f - x) * (1.0f - x);
      }
      this_sample += phase_;
      lp_state_ += 0.3f * ((2.0f * next_sample_ - 1.0f) - lp_state_);
      out[i] = lp_state_;
      next_sample_ = this_sample;
    } else if (shape == OSCILLATOR_SHAPE_TRIANGLE) {
      float this_sample = 0.0f;
      if (!high_ && phase_ >= 0.5f) {
        const float x = (phase_ - 0.5f) / t;
        next_sample_ += 0.5f * x * x;
        this_sample = -0.5f * (1.0f - x) * (1.0f - x);
        high_ = !(phase_ >= 1.0f);
      }
      if (phase_ >= 1.0f) {
        phase_ -= 1.0f;
        const float x = phase_ / t;
        next_sample_ -= 0.5f * x * x;
        this_sample += 0.5f * (1.0f - x) * (1.0f - x);
        high_ = false;
      }
      // Leaky integration of the band-limited square.
      lp_state_ += (t / 16.0f) * ((next_sample_ - 0.5f) * 128.0f - lp_state_);
      out[i] = lp_state_;
      next_sample_ = this_sample + (phase_ < 0.5f ? 0.0f : 1.0f);
    } else {
      float current;
      float this_sample = 0.0f;
      if (phase_ >= 1.0f) {
        phase_ -= 1.0f;
        const float x = phase_ / t;
        current = next_sample_ - 0.5f * x * x;
        this_sample = 0.5f * (1.0f - x) * (1.0f - x);
      } else {
        current = next_sample_;
      }
      next_sample_ = phase_ + this_sample;
      // Differentiated saw: an impulse train.
      lp_state_ += 0.25f * ((previous_sample_ - current) - lp_state_);
      out[i] = 4.0f * lp_state_;
      previous_sample_ = current;
    }
  }
  if (shape == OSCILLATOR_SHAPE_PULSE) {
    return 0.025f / (phase_increment_ + 0.0002f);
  }
  return 1.0f;
}

float Oscillator::RenderNoise(float note, const float* modulation, float* out, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    out[i] = 2.0f * dspkit::Random::NextFloat() - 1.0f;
  }
  // A loud carrier input replaces the noise.
  for (size_t i = 0; i < size; ++i) {
    const float x = Modulation(modulation, i);
    const float p = x * x;
    duck_level_ += (p - duck_level_) * (p > duck_level_ ? 0.01f : 0.0001f);
    float g = 1.0f - 32.0f * duck_level_;
    g = g > 0.0f ? g : 0.0f;
    out[i] = x + (out[i] - x) * g;
  }
  const float f = 4.0f * NoteToFrequency(note);
  const float f2 = f * f;
  const float g =
      f * (kPi + f2 * (10.335366f + f2 * (40.820698f + f2 * (161.2053f + f2 * (86.462036f + f2 * 2799.8835f)))));
  filter_.g_ = g;
  filter_.r_ = 1.0f;
  filter_.h_ = 1.0f / (1.0f + g + g * g);
  for (size_t i = 0; i < size; ++i) {
    out[i] = filter_.Process<dspkit::FILTER_MODE_LOW_PASS>(out[i]);
  }
  return 1.0f;
}

}  // namespace crossmod
