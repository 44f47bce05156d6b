#include "engines/loom/Reverb.h"

#include <algorithm>
#include <cstring>

#include "engines/dspkit/Int16Runs.h"

namespace loom {

namespace {
constexpr float kAllpass = 0.625f;
constexpr float kScale = 32768.0f;
constexpr float kModulationLimit = 200.0f;
// Input all-passes as {write, read} offsets.
constexpr uint32_t kInput[4][2] = {{0, 149}, {151, 364}, {366, 684}, {686, 1212}};
constexpr uint32_t kSmearWrite = 100;
constexpr uint32_t kSmearRead = 10;
constexpr uint32_t kDelay1Read = 6088 + 4460;
constexpr uint32_t kDelay2Read = 15314 + 6261;
// Branches as {write, read} of two all-passes and the delay's write; the first all-pass's
// coefficient takes the branch's sign, the second the other.
constexpr uint32_t kLeft[5] = {1214, 3395, 3397, 6086, 6088};
constexpr uint32_t kRight[5] = {10590, 13114, 13116, 15312, 15314};
// Every offset a stage reads or writes whole runs at.
constexpr uint32_t kRunOffsets[] = {0,    100,  149,  151,   364,   366,   684,   686,   1212, 1214,
                                    3395, 3397, 6086, 6088, 10590, 13114, 13116, 15312, 15314};
// Below these the smearing reads its own writes only before they are made, and the first delay's
// reads stay under the right branch's first write, so the stages keep their order over a run.
constexpr float kSmearRunLimit = 90.0f;
constexpr float kDelay1RunLimit = 41.0f;
}  // namespace

void Reverb::CosineOscillator::Init(float frequency) {
  // Parabolic approximation of 2 cos(2 pi 32 f), the oscillator stepping every 32 samples.
  const float x = 32.0f * frequency - 0.25f;
  float xp = x;
  if (x < 0.0f) {
    xp = -x;
  } else if (x > 0.5f) {
    xp = x - 0.5f;
  }
  const bool outer = x < 0.0f || x > 0.5f;
  coefficient = (1.0f - 2.0f * xp) * xp * (outer ? 16.0f : -16.0f);
  value = coefficient / 4.0f;
  next = 0.5f;
}

void Reverb::Init(int16_t* buffer, float sample_rate) {
  buffer_ = buffer;
  std::memset(buffer_, 0, kRingSize * sizeof(int16_t));
  write_ptr_ = 0;
  clear_ = -1;
  time_ = 0.0f;
  Configure(sample_rate);
}

void Reverb::Configure(float sample_rate) {
  lfo_[0].Init(0.5f / sample_rate);
  lfo_[1].Init(0.3f / sample_rate);
  Modulate();
  lp_ = 0.7f;
  wet_gain_ = dry_gain_ = input_gain_ = 0.0f;
  lp1_state_ = lp2_state_ = 0.0f;
  amount_ = 0.0f;
}

// The modulation stays within 0..2 x its depth; held there should the oscillator drift.
float Reverb::HeldModulation(float x) {
  return x > 0.0f ? (x < kModulationLimit ? x : kModulationLimit) : 0.0f;
}

void Reverb::Process(Frame<float>* frames, size_t n) {
  if (n == 0) {
    return;
  }
  const float g = 0.2f * (1.0f - 0.333f * time_);
  const float a2 = amount_ * (2.0f - amount_);
  const float nf = static_cast<float>(n);
  const Ramps steps{(g * a2 * (2.0f - a2) - input_gain_) / nf, (0.4f / g - wet_gain_) / nf,
                    ((1.0f - amount_) * (1.0f + amount_) - dry_gain_) / nf};

  for (size_t start = 0, m = 0; start < n; start += m) {
    if (clear_ < 0) [[unlikely]] {
      clear_ = Clearance();
    }
    // A run ends where a stage would wrap around the ring's end.
    m = std::min({n - start, kRun, static_cast<size_t>(clear_) + 1});
    clear_ -= static_cast<int32_t>(m);
    Run run;
    if (Prepare(frames + start, m, steps, run)) [[likely]] {
      Network(run, 0, m);
    } else {
      ProcessEachSample(run, m);
    }
    for (size_t i = 0; i < m; ++i) {
      const size_t k = m - 1 - i;
      Frame<float>& f = frames[start + i];
      f.l = f.l * run.dry_gain[k] + run.left[k] * run.wet_gain[k];
      f.r = f.r * run.dry_gain[k] + run.right[k] * run.wet_gain[k];
    }
  }
}

bool Reverb::Prepare(const Frame<float>* frames, size_t n, const Ramps& steps, Run& run) {
  bool regular = modulation_.regular;
  for (size_t i = 0; i < n; ++i) {
    const size_t k = n - 1 - i;
    write_ptr_ = (write_ptr_ + kRingSize - 1) & (kRingSize - 1);
    if ((write_ptr_ & 31) == 0) {
      lfo_[0].Step();
      lfo_[1].Step();
      Modulate();
      regular &= modulation_.regular;
    }
    input_gain_ += steps.input;
    wet_gain_ += steps.wet;
    dry_gain_ += steps.dry;
    run.smear[k] = modulation_.smear;
    run.del1[k] = modulation_.del1;
    run.del2[k] = modulation_.del2;
    run.left[k] = (frames[i].l + frames[i].r) * input_gain_;
    run.wet_gain[k] = wet_gain_;
    run.dry_gain[k] = dry_gain_;
  }
  return regular;
}

void Reverb::Modulate() {
  const float lfo0 = lfo_[0].value + 0.5f;
  const float lfo1 = lfo_[1].value + 0.5f;
  modulation_.smear = HeldModulation(80.0f * lfo0);
  modulation_.del1 = HeldModulation(40.0f * lfo0);
  modulation_.del2 = HeldModulation(50.0f * lfo1);
  modulation_.regular = modulation_.smear < kSmearRunLimit && modulation_.del1 < kDelay1RunLimit;
}

void Reverb::Network(Run& run, size_t from, size_t n) {
  const uint32_t position = write_ptr_ + static_cast<uint32_t>(from);
  float* acc = run.left + from;
  const auto allpass = [&](const uint32_t (&line)[2]) {
    dspkit::AllpassRun(Ring(position + line[1]), Ring(position + line[0]), kAllpass, kScale, acc,
                       n);
  };
  allpass(kInput[0]);
  // Smearing of the first allpass: it reads that allpass's writes of 10 or more samples before,
  // so it comes after it, and its own only before they are made, so it reads them all first.
  float smeared[kRun];
  dspkit::InterpolatedRun(buffer_, kRingSize - 1, position + kSmearRead, run.smear + from, kScale,
                          smeared, n);
  dspkit::StoreRun(Ring(position + kSmearWrite), smeared, kScale, n);
  for (size_t s = 1; s < 4; ++s) {
    allpass(kInput[s]);
  }

  // Left branch reads the right branch's delay, and the other way round.
  float delayed1[kRun];
  float delayed2[kRun];
  dspkit::InterpolatedRun(buffer_, kRingSize - 1, position + kDelay2Read, run.del2 + from, kScale,
                          delayed2, n);
  dspkit::InterpolatedRun(buffer_, kRingSize - 1, position + kDelay1Read, run.del1 + from, kScale,
                          delayed1, n);
  std::copy_n(acc, n, run.right + from);
  Branch(position, kLeft, -1.0f, delayed2, lp1_state_, acc, n);
  Branch(position, kRight, 1.0f, delayed1, lp2_state_, run.right + from, n);
}

void Reverb::Branch(uint32_t position, const uint32_t (&stages)[5], float sign,
                    const float* delayed, float& lp_state, float* acc, size_t n) {
  dspkit::DampedFeedbackRun(lp_, time_, delayed, lp_state, acc, n);
  dspkit::AllpassRun(Ring(position + stages[1]), Ring(position + stages[0]), sign * kAllpass,
                     kScale, acc, n);
  dspkit::AllpassRun(Ring(position + stages[3]), Ring(position + stages[2]), -sign * kAllpass,
                     kScale, acc, n);
  dspkit::StoreRun(Ring(position + stages[4]), acc, kScale, n);
}

void Reverb::ProcessEachSample(Run& run, size_t n) {
  for (size_t j = n; j-- > 0;) {
    Network(run, j, 1);
  }
}

int32_t Reverb::Clearance() const {
  return dspkit::RunClearance(write_ptr_, kRunOffsets, kRingSize - 1);
}

}  // namespace loom
