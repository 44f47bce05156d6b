#include "engines/crossmod/SaturatingAmplifier.h"

#include "engines/crossmod/Lanes.h"
#include "engines/dspkit/Dsp.h"

namespace crossmod {

namespace {

// The next four values of a gain gliding by `step`, added one at a time; `gain` ends on the last.
Lanes NextGains(float& gain, float step) {
  const float g0 = gain += step;
  const float g1 = gain += step;
  const float g2 = gain += step;
  const float g3 = gain += step;
  return Lanes{g0, g1, g2, g3};
}

}  // namespace

void SaturatingAmplifier::Process(float drive, float limit, const short* in, float* out,
                                  float* out_raw, size_t stride, size_t size) {
  if (size == 0) {
    return;
  }
  const float inv_size = 1.0f / static_cast<float>(size);

  const float drive_step = (drive - drive_) * inv_size;
  for (size_t i = 0; i < size; ++i) {
    const float x = static_cast<float>(in[i * stride]) / 32768.0f;
    const float p = x * x;
    level_ += (p - level_) * (p > level_ ? 0.1f : 0.0001f);
    // Gate below -40 dB.
    const float gated = level_ <= 0.0001f ? x * 10000.0f * level_ : x;
    out[i] = gated;
    drive_ += drive_step;
    out_raw[i] += gated * drive_;
  }

  const float d = drive;
  const float d2 = d * d;
  const float pre = (24.0f * d2 * d2 * d - 0.5f * d) * d2 + 0.5f * d;
  const float y = 0.33f + d * (2.0f - d) * (pre - 0.33f);
  const float post = 1.0f / dspkit::SoftSaturateBounded(y);

  const float pre_step = (pre - pre_gain_) * inv_size;
  const float post_step = (post - post_gain_) * inv_size;
  // Four samples at a time: the gains still glide by one running sum, sample after sample.
  size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    const Lanes pre_gains = NextGains(pre_gain_, pre_step);
    const Lanes post_gains = NextGains(post_gain_, post_step);
    const Lanes z = pre_gains * LoadLanes(out + i);
    const Lanes s = dspkit::SoftSaturateBounded(z);
    StoreLanes(out + i, z + (post_gains * s - z) * limit);
  }
  for (; i < size; ++i) {
    pre_gain_ += pre_step;
    post_gain_ += post_step;
    const float z = pre_gain_ * out[i];
    const float s = dspkit::SoftSaturateBounded(z);
    out[i] = z + (post_gain_ * s - z) * limit;
  }
}

}  // namespace crossmod
