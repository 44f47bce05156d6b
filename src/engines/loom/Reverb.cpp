#include "engines/loom/Reverb.h"

#include <cstring>

#include "engines/loom/Codec.h"

namespace loom {

namespace {
constexpr float kAllpass = 0.625f;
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
  time_ = 0.0f;
  Configure(sample_rate);
}

void Reverb::Configure(float sample_rate) {
  lfo_[0].Init(0.5f / sample_rate);
  lfo_[1].Init(0.3f / sample_rate);
  lp_ = 0.7f;
  wet_gain_ = dry_gain_ = input_gain_ = 0.0f;
  lp1_state_ = lp2_state_ = 0.0f;
  amount_ = 0.0f;
}

float Reverb::ReadInterpolated(uint32_t offset, float x) const {
  // The modulation stays within 0..2 x its depth; held there should the oscillator drift.
  x = x > 0.0f ? (x < 200.0f ? x : 200.0f) : 0.0f;
  const uint32_t whole = static_cast<uint32_t>(x);
  const float fraction = x - static_cast<float>(whole);
  const float a = Read(offset + whole);
  const float b = Read(offset + whole + 1);
  return a + (b - a) * fraction;
}

void Reverb::Write(uint32_t offset, float value) {
  buffer_[(write_ptr_ + offset) & (kRingSize - 1)] = HeldSample16(value);
}

void Reverb::Process(Frame<float>* frames, size_t n) {
  if (n == 0) {
    return;
  }
  const float g = 0.2f * (1.0f - 0.333f * time_);
  const float a2 = amount_ * (2.0f - amount_);
  const float nf = static_cast<float>(n);
  const float input_step = (g * a2 * (2.0f - a2) - input_gain_) / nf;
  const float wet_step = (0.4f / g - wet_gain_) / nf;
  const float dry_step = ((1.0f - amount_) * (1.0f + amount_) - dry_gain_) / nf;

  for (size_t i = 0; i < n; ++i) {
    write_ptr_ = (write_ptr_ + kRingSize - 1) & (kRingSize - 1);
    if ((write_ptr_ & 31) == 0) {
      lfo_[0].Step();
      lfo_[1].Step();
    }
    input_gain_ += input_step;
    wet_gain_ += wet_step;
    dry_gain_ += dry_step;
    const float lfo0 = lfo_[0].value + 0.5f;
    const float lfo1 = lfo_[1].value + 0.5f;

    // Smearing of the first allpass.
    Write(100, ReadInterpolated(10, 80.0f * lfo0));

    const float l = frames[i].l;
    const float r = frames[i].r;
    float acc = (l + r) * input_gain_;
    static constexpr uint32_t kInput[4][2] = {{0, 149}, {151, 364}, {366, 684}, {686, 1212}};
    for (const auto& line : kInput) {
      const float t = Read(line[1]);
      const float w = acc + kAllpass * t;
      Write(line[0], w);
      acc = t - kAllpass * w;
    }
    const float diffused = acc;

    // Left branch reads the right branch's delay, and the other way round.
    const float del2 = ReadInterpolated(15314 + 6261, 50.0f * lfo1);
    const float del1 = ReadInterpolated(6088 + 4460, 40.0f * lfo0);

    acc = diffused + time_ * del2;
    lp1_state_ += lp_ * (acc - lp1_state_);
    acc = lp1_state_;
    float t = Read(3395);
    float w = acc - kAllpass * t;
    Write(1214, w);
    acc = t + kAllpass * w;
    t = Read(6086);
    w = acc + kAllpass * t;
    Write(3397, w);
    acc = t - kAllpass * w;
    Write(6088, acc);
    frames[i].l = l * dry_gain_ + acc * wet_gain_;

    acc = diffused + time_ * del1;
    lp2_state_ += lp_ * (acc - lp2_state_);
    acc = lp2_state_;
    t = Read(13114);
    w = acc + kAllpass * t;
    Write(10590, w);
    acc = t - kAllpass * w;
    t = Read(15312);
    w = acc - kAllpass * t;
    Write(13116, w);
    acc = t + kAllpass * w;
    Write(15314, acc);
    frames[i].r = r * dry_gain_ + acc * wet_gain_;
  }
}

}  // namespace loom
