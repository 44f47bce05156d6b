// The output mix, four frames side by side, against the mix written frame by frame.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engines/dspkit/Dsp.h"
#include "engines/grainfield/OutputMix.h"
#include "engines/grainfield/Tables.h"

using namespace grainfield;

namespace {

// Frame k of the block at level start + (target - start) * k / n, one frame at a time.
float ReferenceMix(const ShortFrame* in, const FloatFrame* wet_block, ShortFrame* out, size_t n, float start,
                   float target, float gain) {
  // With n = 0 the loop does not run and the start level comes back.
  float d = start;
  for (size_t k = 1; k <= n; ++k) {
    // k runs from 1 to n, so the first frame has already moved and the last lands on the target.
    // The level is worked out anew from k, so no rounding error builds up along the block.
    d = start + (target - start) * static_cast<float>(k) / static_cast<float>(n);
    const float x = 16.0f * d;
    float wet, dry;
    // Levels outside 0 to 1 take the end entries; at x = 16 the interpolation would read past the
    // table.
    if (d <= 0.0f) {
      wet = 0.0f;
      dry = lut_xfade_out[0];
    } else if (x >= 16.0f) {
      wet = lut_xfade_in[16];
      dry = lut_xfade_out[16];
    } else {
      // Level 0.47 gives x = 7.52, so the gains lie 0.52 of the way from entry 7 to entry 8.
      const int32_t i = static_cast<int32_t>(x);
      const float f = x - static_cast<float>(i);
      wet = lut_xfade_in[i] + f * (lut_xfade_in[i + 1] - lut_xfade_in[i]);
      dry = lut_xfade_out[i] + f * (lut_xfade_out[i + 1] - lut_xfade_out[i]);
    }
    const FloatFrame& o = wet_block[k - 1];
    const float dl = dry * gain * (static_cast<float>(in[k - 1].l) / 32768.0f);
    const float dr = dry * gain * (static_cast<float>(in[k - 1].r) / 32768.0f);
    out[k - 1].l = ClipToShort(dspkit::SoftSaturate((dl + wet * 1.2f * o.l) * 0.5f) * 32768.0f);
    out[k - 1].r = ClipToShort(dspkit::SoftSaturate((dr + wet * 1.2f * o.r) * 0.5f) * 32768.0f);
  }
  // The level is returned without clamping: a glide to -0.5 ends at -0.5 although its gains
  // stopped at entry 0.
  return d;
}

}  // namespace

TEST(GranularOutputMix, EveryFrameAndTheLevelReachedMatchTheFrameByFrameMix) {
  // Wet values past the saturator's range and non-finite ones among ordinary ones.
  const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 30.0f, -30.0f, 1e20f, -1e20f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 0.999f};
  struct Glide {
    float start, target;
  };
  // Held, rising through the whole table, falling, from below 0 to above 1, near either end.
  const Glide glides[] = {{0.3f, 0.3f},   {0.0f, 1.0f},    {1.0f, 0.0f}, {-0.2f, 1.3f},
                          {0.999f, 1.0f}, {0.001f, -0.5f}, {1.0f, 1.0f}, {0.47f, 0.94f}};
  // Counts that divide by four and counts that leave one, two or three frames over, as the mix
  // works on four at a time.
  for (size_t n : {32u, 31u, 16u, 6u, 3u, 1u}) {
    std::vector<ShortFrame> in(n);
    std::vector<FloatFrame> wet(n);
    for (size_t i = 0; i < n; ++i) {
      const float t = static_cast<float>(i);
      in[i] = {static_cast<int16_t>(i % 5 == 0 ? -32768 : std::sin(0.7f * t) * 32767.0f),
               static_cast<int16_t>(i % 7 == 0 ? 32767 : std::cos(0.3f * t) * 30000.0f)};
      // The right channel takes the special values in reverse, so most frames pair different ones.
      // Blocks shorter than 12 frames see only the first n of each order.
      wet[i] = {i < std::size(specials) ? specials[i] : std::sin(0.37f * t) * 1.7f,
                i < std::size(specials) ? specials[std::size(specials) - 1 - i] : std::cos(0.23f * t) * 2.3f};
    }
    for (const Glide& g : glides) {
      for (float gain : {1.0f, 0.5f}) {
        std::vector<ShortFrame> out(n), expected(n);
        const float level = MixOutput(in.data(), wet.data(), out.data(), n, g.start, g.target, gain);
        const float expected_level = ReferenceMix(in.data(), wet.data(), expected.data(), n, g.start, g.target, gain);
        // Compared as bits, so even a different last digit or the sign of a zero fails.
        EXPECT_EQ(std::bit_cast<uint32_t>(level), std::bit_cast<uint32_t>(expected_level));
        for (size_t i = 0; i < n; ++i) {
          ASSERT_EQ(out[i].l, expected[i].l) << "frame " << i << " of " << n << " from " << g.start;
          ASSERT_EQ(out[i].r, expected[i].r) << "frame " << i << " of " << n << " from " << g.start;
        }
      }
    }
  }
}
