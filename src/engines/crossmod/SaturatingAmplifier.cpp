#include "engines/crossmod/SaturatingAmplifier.h"

#include "engines/crossmod/Helpers.h"
#include "engines/crossmod/Lanes.h"
#include "engines/dspkit/Dsp.h"

namespace crossmod {

namespace {

// A gain gliding by `step` per sample as a running sum. When adding the step changes no bit, the
// gain holds for the whole block, and four samples take it as it is.
class Glide {
 public:
  Glide(float gain, float step) : gain_(gain), step_(step), held_(SameBits(gain + step, gain)) {}

  // The next four values, added one at a time.
  Lanes NextFour() {
    if (held_) {
      return Lanes(gain_);
    }
    const float g0 = gain_ += step_;
    const float g1 = gain_ += step_;
    const float g2 = gain_ += step_;
    const float g3 = gain_ += step_;
    return Lanes{g0, g1, g2, g3};
  }
  float Next() { return gain_ += step_; }
  float gain() const { return gain_; }

 private:
  float gain_;
  float step_;
  bool held_;
};

// A 16-bit input sample as a fraction of full scale.
inline float Sample(const short* in, size_t at) { return static_cast<float>(in[at]) / 32768.0f; }

// The power follower after sample x: fast up, slow down. The difference is positive exactly when
// the power is above the level, and then its larger product is the fast one, else the slow one.
inline float Follow(float level, float x) {
  const float difference = x * x - level;
  const float up = difference * 0.1f;
  const float down = difference * 0.0001f;
  return level + (up > down ? up : down);
}

// Below -40 dB the gate scales the input by its level.
template <class V>
inline V Gate(V x, V level) {
  return dspkit::Select(level <= 0.0001f, x * 10000.0f * level, x);
}

}  // namespace

void SaturatingAmplifier::Process(float drive, float limit, const short* in, float* out,
                                  float* out_raw, size_t stride, size_t size) {
  if (size == 0) {
    return;
  }
  const float inv_size = 1.0f / static_cast<float>(size);

  const float drive_step = (drive - drive_) * inv_size;
  // The follower runs sample by sample; gate and raw mix four samples at a time. The states are
  // local copies, kept apart from the outputs.
  float level = level_;
  Glide glided_drive(drive_, drive_step);
  size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    const float x0 = Sample(in, i * stride);
    const float l0 = level = Follow(level, x0);
    const float x1 = Sample(in, (i + 1) * stride);
    const float l1 = level = Follow(level, x1);
    const float x2 = Sample(in, (i + 2) * stride);
    const float l2 = level = Follow(level, x2);
    const float x3 = Sample(in, (i + 3) * stride);
    const float l3 = level = Follow(level, x3);
    const Lanes gated = Gate(Lanes{x0, x1, x2, x3}, Lanes{l0, l1, l2, l3});
    StoreLanes(out + i, gated);
    StoreLanes(out_raw + i, LoadLanes(out_raw + i) + gated * glided_drive.NextFour());
  }
  for (; i < size; ++i) {
    const float x = Sample(in, i * stride);
    level = Follow(level, x);
    const float gated = Gate(x, level);
    out[i] = gated;
    out_raw[i] += gated * glided_drive.Next();
  }
  level_ = level;
  drive_ = glided_drive.gain();

  const float d = drive;
  const float d2 = d * d;
  const float pre = (24.0f * d2 * d2 * d - 0.5f * d) * d2 + 0.5f * d;
  const float y = 0.33f + d * (2.0f - d) * (pre - 0.33f);
  const float post = 1.0f / dspkit::SoftSaturateBounded(y);

  const float pre_step = (pre - pre_gain_) * inv_size;
  const float post_step = (post - post_gain_) * inv_size;
  // Four samples at a time: the gains still glide by one running sum, sample after sample.
  Glide pre_gain(pre_gain_, pre_step);
  Glide post_gain(post_gain_, post_step);
  for (i = 0; i + 4 <= size; i += 4) {
    const Lanes pre_gains = pre_gain.NextFour();
    const Lanes post_gains = post_gain.NextFour();
    const Lanes z = pre_gains * LoadLanes(out + i);
    const Lanes s = dspkit::SoftSaturateBounded(z);
    StoreLanes(out + i, z + (post_gains * s - z) * limit);
  }
  for (; i < size; ++i) {
    const float z = pre_gain.Next() * out[i];
    const float s = dspkit::SoftSaturateBounded(z);
    out[i] = z + (post_gain.Next() * s - z) * limit;
  }
  pre_gain_ = pre_gain.gain();
  post_gain_ = post_gain.gain();
}

}  // namespace crossmod
