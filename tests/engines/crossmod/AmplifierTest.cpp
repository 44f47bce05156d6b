// The input amplifier's saturating stage, run four samples at a time, against the stage written
// sample by sample: the same values bit for bit, across block sizes that leave a remainder and
// drive or limit changes between blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "engines/crossmod/SaturatingAmplifier.h"
#include "engines/dspkit/Dsp.h"

namespace {

// The stage one sample at a time: gate on the power follower, drive added into the raw mix,
// then the gliding pre gain, bounded soft saturation and gliding post gain mixed by `limit`.
struct Reference {
  float level = 0.0f, drive_ = 0.0f, post_gain = 0.0f, pre_gain = 0.0f;

  void Process(float drive, float limit, const short* in, float* out, float* raw, size_t size) {
    const float inv_size = 1.0f / static_cast<float>(size);
    const float drive_step = (drive - drive_) * inv_size;
    for (size_t i = 0; i < size; ++i) {
      const float x = static_cast<float>(in[i]) / 32768.0f;
      const float p = x * x;
      level += (p - level) * (p > level ? 0.1f : 0.0001f);
      const float gated = level <= 0.0001f ? x * 10000.0f * level : x;
      out[i] = gated;
      drive_ += drive_step;
      raw[i] += gated * drive_;
    }
    const float d = drive;
    const float d2 = d * d;
    const float pre = (24.0f * d2 * d2 * d - 0.5f * d) * d2 + 0.5f * d;
    const float y = 0.33f + d * (2.0f - d) * (pre - 0.33f);
    const float post = 1.0f / dspkit::SoftSaturateBounded(y);
    const float pre_step = (pre - pre_gain) * inv_size;
    const float post_step = (post - post_gain) * inv_size;
    for (size_t i = 0; i < size; ++i) {
      pre_gain += pre_step;
      post_gain += post_step;
      const float z = pre_gain * out[i];
      out[i] = z + (post_gain * dspkit::SoftSaturateBounded(z) - z) * limit;
    }
  }
};

TEST(CrossmodAmplifier, FourAtATimeMatchesTheSampleBySampleStage) {
  // One channel of mono samples, and one of interleaved frames as the engine reads them; the drive
  // drawn anew every block, or held for runs of blocks so that the gains settle and hold.
  for (const auto& [stride, hold] : {std::pair<size_t, int>{1, 1}, {2, 1}, {1, 6}, {2, 6}}) {
    crossmod::SaturatingAmplifier amplifier;
    Reference reference;
    uint32_t state = 12345;
    const auto draw = [&state] {
      state = state * 1664525u + 1013904223u;
      return state;
    };
    size_t at = 0;
    float drive = 0.0f;
    for (int b = 0; b < 400; ++b) {
      const size_t sizes[] = {96, 7, 1, 3, 12};
      const size_t size = sizes[b % 5];
      if (b % hold == 0) {
        drive = static_cast<float>(draw() % 1001) / 1000.0f;
      }
      const float limit = b % 3 == 0 ? 1.0f : static_cast<float>(draw() % 1001) / 1000.0f;
      std::vector<short> in(size), strided(size * stride);
      for (size_t i = 0; i < size; ++i) {
        in[i] = static_cast<short>(b % 7 == 0 ? draw() % 64 : draw() >> 16);  // quiet blocks close the gate
        strided[i * stride] = in[i];
        if (stride > 1) {
          strided[i * stride + 1] = static_cast<short>(draw() >> 16);  // the other channel, not read
        }
      }
      std::vector<float> out(size), expected(size), raw(size, 0.0f), expected_raw(size, 0.0f);
      amplifier.Process(drive, limit, strided.data(), out.data(), raw.data(), stride, size);
      reference.Process(drive, limit, in.data(), expected.data(), expected_raw.data(), size);
      for (size_t i = 0; i < size; ++i) {
        ASSERT_EQ(out[i], expected[i]) << "sample " << at + i << " of a block of " << size << ", stride " << stride
                                      << ", drive held " << hold;
        ASSERT_EQ(raw[i], expected_raw[i]) << "sample " << at + i << ", stride " << stride << ", drive held " << hold;
      }
      at += size;
    }
  }
}

}  // namespace
