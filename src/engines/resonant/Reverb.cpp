// Stereo reverb over a 16-bit ring: write pointer counts down, LFOs step every 32 samples.
#include "engines/resonant/Reverb.h"

namespace resonant {
namespace {

// Each line owns length words plus one spare before the next base. The modulated reads need it:
// their second interpolation tap can land at offset length.
struct Line {
  uint32_t base;
  uint32_t length;
};

constexpr Line kAp1{0, 150};
constexpr Line kAp2{151, 214};
constexpr Line kAp3{366, 319};
constexpr Line kAp4{686, 527};
constexpr Line kDap1a{1214, 2182};
constexpr Line kDap1b{3397, 2690};
constexpr Line kDel1{6088, 4501};
constexpr Line kDap2a{10590, 2525};
constexpr Line kDap2b{13116, 2197};
constexpr Line kDel2{15314, 6312};
constexpr Line kDiffusers[4] = {kAp1, kAp2, kAp3, kAp4};
static_assert(kDel2.base + kDel2.length + 1 <= kReverbMemoryWords);

}  // namespace

int16_t Reverb::Quantize(float v) {
  float scaled = v * 32768.0f;
  // The negated test also catches NaN, so the integer cast below sees only values in range. The
  // cast truncates toward zero, which lets a decaying tail reach exact silence.
  if (!(scaled > -32768.0f)) return scaled != scaled ? 0 : -32768;
  if (scaled > 32767.0f) return 32767;
  return static_cast<int16_t>(static_cast<int32_t>(scaled));
}

void Reverb::Init(int16_t* buffer) {
  buffer_ = buffer;
  write_ptr_ = 0;
  for (uint32_t i = 0; i < kReverbMemoryWords; ++i) buffer_[i] = 0;
  // Each oscillator starts at the peak of a cosine of amplitude 0.5, with previous equal to k / 4.
  // Change k and previous together, or the swing no longer stays within 0.5.
  lfo_[0] = {0.499999106f, 0.5f, 1.99999642f, 0.499999106f};
  lfo_[1] = {0.499999672f, 0.5f, 1.99999869f, 0.499999672f};
  amount_ = 0.0f;
  input_gain_ = 0.2f;
  reverb_time_ = 0.5f;
  diffusion_ = 0.625f;
  lp_ = 0.7f;
  lp_decay_1_ = 0.0f;
  lp_decay_2_ = 0.0f;
}

float Reverb::ReadInterpolated(uint32_t base, float offset) const {
  if (!(offset > 0.0f)) offset = 0.0f;
  uint32_t i = static_cast<uint32_t>(offset);
  float t = offset - static_cast<float>(i);
  float a = Read(base, i);
  float b = Read(base, i + 1);
  return a + (b - a) * t;
}

void Reverb::Process(float* left, float* right, size_t size) {
  const float k = diffusion_;
  const float kr = reverb_time_;
  const float kl = lp_;

  for (size_t n = 0; n < size; ++n) {
    write_ptr_ = write_ptr_ == 0 ? kReverbMemoryWords - 1 : write_ptr_ - 1;
    // The ring size is a multiple of 32, so the step interval stays even when the pointer wraps.
    if ((write_ptr_ & 31) == 0) {
      for (Lfo& lfo : lfo_) {
        float next = lfo.k * lfo.current - lfo.previous;
        lfo.previous = lfo.current;
        lfo.current = next;
      }
    }
    float m1 = lfo_[0].previous;
    float m2 = lfo_[1].previous;

    float x = (left[n] + right[n]) * input_gain_;
    for (const Line& ap : kDiffusers) {
      // The pointer counts down, so offset n holds the word written n samples ago. Read before
      // writing: t is the delayed w, and the pair of equations forms an all-pass.
      float t = Read(ap.base, ap.length - 1);
      float w = x + k * t;
      Write(ap.base, w);
      x = t - k * w;
    }
    const float d = x;

    // Left loop, fed by the right loop's delay.
    {
      // The offset swings between 6261 and 6311, so the later tap reaches at most 6312, the length
      // of kDel2.
      float r = ReadInterpolated(kDel2.base, 6261.0f + 50.0f * (m2 + 0.5f));
      lp_decay_1_ += kl * (d + kr * r - lp_decay_1_);
      float t = Read(kDap1a.base, kDap1a.length - 1);
      float w = lp_decay_1_ - k * t;
      Write(kDap1a.base, w);
      float y = t + k * w;
      t = Read(kDap1b.base, kDap1b.length - 1);
      w = y + k * t;
      Write(kDap1b.base, w);
      y = t - k * w;
      Write(kDel1.base, y);
      left[n] += (2.0f * y - left[n]) * amount_;
    }
    // Right loop, fed by the left loop's delay.
    {
      // kDel1 already holds this sample's left output, but the read lies at least 4460 samples
      // back. The all-pass signs below mirror those of the left loop.
      float r = ReadInterpolated(kDel1.base, 4460.0f + 40.0f * (m1 + 0.5f));
      lp_decay_2_ += kl * (d + kr * r - lp_decay_2_);
      float t = Read(kDap2a.base, kDap2a.length - 1);
      float w = lp_decay_2_ + k * t;
      Write(kDap2a.base, w);
      float y = t - k * w;
      t = Read(kDap2b.base, kDap2b.length - 1);
      w = y - k * t;
      Write(kDap2b.base, w);
      y = t + k * w;
      Write(kDel2.base, y);
      // An amount of 0 leaves the input as it was, and 1 replaces it with twice the loop output.
      right[n] += (2.0f * y - right[n]) * amount_;
    }
  }
}

}  // namespace resonant
