/*
 * Render works in stages whose order matters. Smoothed morph becomes stop gains, the voices add
 * their notes into out and aux, the filters rewrite both buffers in place, and the ensemble
 * processes that result last. Ensemble only borrows its ring: the engine's Init allocates it and
 * hands it over, and without it Process leaves the signal as it is.
 */
#include "engines/spectra/StringMachineEngine.h"

#include <algorithm>
#include <cmath>

#include "engines/dspkit/Dsp.h"
#include "engines/spectra/Tables.h"

namespace spectra {

using dspkit::Clamp;

namespace {

constexpr size_t kNumRegistrations = 11;
constexpr size_t kNumStops = 6;

// Each row sums to 1, so a blend of two neighbours does too and the total stop weight stays
// constant across a sweep.
const float kRegistrations[kNumRegistrations][kNumStops] = {
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},  {0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f},
    {0.4f, 0.0f, 0.2f, 0.0f, 0.4f, 0.0f},  {0.3f, 0.0f, 0.0f, 0.3f, 0.0f, 0.4f},
    {0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.7f},  {0.2f, 0.0f, 0.0f, 0.2f, 0.0f, 0.6f},
    {0.0f, 0.2f, 0.1f, 0.0f, 0.2f, 0.5f},  {0.0f, 0.3f, 0.0f, 0.3f, 0.0f, 0.4f},
    {0.0f, 0.4f, 0.0f, 0.3f, 0.0f, 0.3f},  {0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f},
    {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
};

constexpr float kTwoPi = 6.28318530717958647692f;

// The shift keeps the top nine bits, 0 to 511, so the index stays inside the table and phase
// overflow simply starts the next cycle.
inline float SineAt(uint32_t phase) { return lut_sine[phase >> 23]; }

}  // namespace

void Ensemble::Reset() {
  if (delay_line_ != nullptr) std::fill(delay_line_, delay_line_ + kDelaySize, 0.0f);
  write_ptr_ = 0;
}

void Ensemble::Process(float* left, float* right, size_t size) {
  if (delay_line_ == nullptr) return;
  constexpr uint32_t kOneThird = static_cast<uint32_t>(0.33 * 4294967296.0);
  constexpr uint32_t kTwoThirds = static_cast<uint32_t>(0.66 * 4294967296.0);
  constexpr uint32_t kOffsets[3] = {0, kOneThird, kTwoThirds};
  const float dry = 1.0f - 0.5f * amount_;
  // write_ptr_ moves downwards, so adding the delay reaches older samples; mask 512 selects the
  // right channel. The other channel reuses a slot after 512 samples, so delays must stay below
  // that: at depth 1 they run from 16 to 368.
  auto read = [this](float delay, uint32_t xor_mask) {
    const int32_t whole = static_cast<int32_t>(delay);
    const float fraction = delay - static_cast<float>(whole);
    const uint32_t a = (static_cast<uint32_t>(write_ptr_ + whole) & 1023u) ^ xor_mask;
    const uint32_t b = (static_cast<uint32_t>(write_ptr_ + whole + 1) & 1023u) ^ xor_mask;
    return delay_line_[a] + (delay_line_[b] - delay_line_[a]) * fraction;
  };
  for (size_t i = 0; i < size; ++i) {
    write_ptr_ = write_ptr_ == 0 ? static_cast<int32_t>(kDelaySize) - 1 : write_ptr_ - 1;
    slow_phase_ += 67289u;
    fast_phase_ += 589980u;
    float d[3];
    for (size_t j = 0; j < 3; ++j) {
      d[j] = 192.0f + 160.0f * depth_ * SineAt(slow_phase_ + kOffsets[j]) +
             16.0f * depth_ * SineAt(fast_phase_ + kOffsets[j]);
    }
    const float left_in = left[i];
    const float right_in = right[i];
    delay_line_[write_ptr_] = left_in;
    delay_line_[write_ptr_ ^ 512] = right_in;
    const float left_wet = 0.33f * (read(d[0], 0) + read(d[1], 0) + read(d[2], 512));
    const float right_wet = 0.33f * (read(d[0], 512) + read(d[1], 512) + read(d[2], 0));
    left[i] = left_wet * amount_ + left_in * dry;
    right[i] = right_wet * amount_ + right_in * dry;
  }
}

void StringMachineEngine::ComputeRegistration(float registration, float* out) {
  // Non-finite input counts as 0. The 9.999 factor leaves a row i + 1 to blend towards: 0.5 gives
  // 4.9995, so row 4 moves 0.9995 of the way to row 5.
  registration = Clamp(std::isfinite(registration) ? registration : 0.0f, 0.0f, 1.0f) * 9.999f;
  const size_t i = std::min(static_cast<size_t>(registration), kNumRegistrations - 2);
  const float t = registration - static_cast<float>(i);
  for (size_t k = 0; k < kNumStops; ++k) {
    out[k] = kRegistrations[i][k] + (kRegistrations[i + 1][k] - kRegistrations[i][k]) * t;
  }
}

void StringMachineEngine::Init(dspkit::BufferAllocator* allocator) {
  chords_.Init(allocator);
  delay_line_ = allocator != nullptr ? allocator->Allocate<float>(Ensemble::kDelaySize) : nullptr;
  ensemble_.Init(delay_line_);
  for (auto& voice : divide_down_voice_) voice.Init();
  for (auto& f : filter_) f = StringMachineFilter{};
  morph_lp_ = 0.0f;
}

void StringMachineEngine::Reset() {
  chords_.Reset();
  ensemble_.Reset();
}

void StringMachineEngine::Render(const EngineParameters& parameters, float* out, float* aux,
                                 size_t size, bool* alreadyEnveloped) {
  (void)alreadyEnveloped;
  std::fill(out, out + size, 0.0f);
  std::fill(aux, aux + size, 0.0f);
  if (size == 0 || !chords_.ready()) return;

  morph_lp_ += 0.1f * (parameters.morph - morph_lp_);
  chords_.Quantize(parameters.harmonics);

  // The voices read seven stops but ComputeRegistration writes six, so the last is zeroed
  // separately.
  float registration[7];
  ComputeRegistration(std::max(morph_lp_, 0.0f), registration);
  registration[6] = 0.0f;

  const float f0 = NoteFrequency(parameters.note) * 0.998f;
  for (size_t k = 0; k < kNumNotes; ++k) {
    const float f = f0 * chords_.ratio(static_cast<int32_t>(k));
    // Fades high notes out: full 0.25 up to f = 0.09375, 0.2 at 0.1, silent from 0.125.
    const float gain = 0.25f * Clamp(4.0f - 32.0f * f, 0.0f, 1.0f);
    divide_down_voice_[k].Render(f, registration, gain, (k & 1) ? aux : out, size);
  }

  const float cutoff = f0 * 2.2f * dspkit::PitchRatio(120.0f * parameters.timbre);
  // The cap holds the coefficient below 1; with damping 1 this update is stable up to about 1.236.
  filter_[0].f_ = kTwoPi * std::min(cutoff, 0.158f);
  filter_[1].f_ = kTwoPi * std::min(1.5f * cutoff, 0.158f);
  filter_[0].damping_ = 1.0f;
  filter_[1].damping_ = 1.0f;
  for (size_t i = 0; i < size; ++i) {
    float* inputs[2] = {out, aux};
    for (size_t side = 0; side < 2; ++side) {
      StringMachineFilter& flt = filter_[side];
      flt.lp_ += flt.f_ * flt.bp_;
      flt.bp_ += flt.f_ * (inputs[side][i] - flt.damping_ * flt.bp_ - flt.lp_);
    }
    // Both filters have advanced before either buffer is written, so each side can take a share of
    // the other.
    out[i] = 0.66f * filter_[0].lp_ + 0.33f * filter_[1].lp_;
    aux[i] = 0.66f * filter_[1].lp_ + 0.33f * filter_[0].lp_;
  }

  // The chorus is fully dry at timbre 0.5 and strongest at either end.
  ensemble_.set_amount(2.0f * std::fabs(parameters.timbre - 0.5f));
  ensemble_.set_depth(0.35f + 0.65f * parameters.timbre);
  ensemble_.Process(out, aux, size);
}

}  // namespace spectra
