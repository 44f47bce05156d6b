// Runs through a 16-bit delay ring: held, truncated stores (a NaN stores 0), every run length
// including the partial last lanes, interpolated reads across the ring's end, and the clearance
// before a stage wraps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "engines/dspkit/Int16Runs.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// No expected sample in the store test equals this value (23130 in decimal), so an element that
// still holds it was not written.
constexpr int16_t kUntouched = 0x5A5A;

TEST(Int16Runs, StoresHoldTruncateAndLeaveThePastTheRunAlone) {
  struct Case {
    float value;
    int16_t stored;
  };
  // Traced at scale 32768: 1e-5 becomes about 0.33 and truncates to 0 from either side, 0.99999
  // becomes about 32767.67 and truncates to 32767, and 1e9 is held at the top of the range.
  const Case cases[] = {{0.5f, 16384}, {-1.0f, -32768}, {1e9f, 32767},  {-1e9f, -32768},
                        {kNaN, 0},     {1e-5f, 0},      {-1e-5f, 0},   {-0.25f, -8192},
                        {0.99999f, 32767}};
  // Each pass stores a longer prefix of the cases, so the same value is seen both inside a full
  // group of four and in a partial last one.
  for (size_t n = 1; n <= std::size(cases); ++n) {
    std::vector<float> values;
    for (size_t k = 0; k < n; ++k) {
      values.push_back(cases[k].value);
    }
    std::vector<int16_t> ring(n + 4, kUntouched);
    dspkit::StoreRun(ring.data(), values.data(), 32768.0f, n);
    for (size_t k = 0; k < n; ++k) {
      EXPECT_EQ(ring[k], cases[k].stored) << "value " << cases[k].value << ", run of " << n;
    }
    for (size_t k = n; k < ring.size(); ++k) {
      EXPECT_EQ(ring[k], kUntouched) << "run of " << n;
    }
  }
}

TEST(Int16Runs, AllpassMatchesItsOneSampleStepForEveryRunLength) {
  constexpr float kScale = 4096.0f;
  constexpr float kCoefficient = -0.7f;
  for (size_t n = 1; n <= 9; ++n) {
    std::vector<int16_t> read(n);
    std::vector<float> acc(n);
    for (size_t k = 0; k < n; ++k) {
      // The ramps are chosen so that long runs saturate: at k = 7, t is about 2.44 and w about
      // -8.31, which scales to about -34034 and is held at -32768.
      read[k] = static_cast<int16_t>(3000 * static_cast<int>(k) - 11000);
      acc[k] = 2.5f - 1.3f * static_cast<float>(k);
    }
    std::vector<int16_t> write(n + 4, kUntouched);
    // The run works in place: this buffer carries the input in and the output back, so the
    // untouched input stays in acc for the reference step.
    std::vector<float> out = acc;
    dspkit::AllpassRun(read.data(), write.data(), kCoefficient, kScale, out.data(), n);
    for (size_t k = 0; k < n; ++k) {
      const float t = static_cast<float>(read[k]) / kScale;
      const float w = acc[k] + kCoefficient * t;
      const float held = std::clamp(w * kScale, -32768.0f, 32767.0f);
      EXPECT_EQ(write[k], static_cast<int16_t>(held)) << k << " of " << n;
      // The output uses w before it is held to 16 bits; only the stored sample saturates. Exact
      // equality also ties the run to this order of float operations.
      EXPECT_EQ(out[k], t - kCoefficient * w) << k << " of " << n;
    }
    EXPECT_EQ(write[n], kUntouched) << "run of " << n;
  }
}

TEST(Int16Runs, InterpolatedReadsWrapAroundTheRing) {
  constexpr uint32_t kMask = 15;
  std::vector<int16_t> ring(kMask + 1);
  // The ramp climbs from -7000 to 8000, so a read that fails to wrap from entry 15 to entry 0
  // gives a clearly different value.
  for (size_t i = 0; i < ring.size(); ++i) {
    ring[i] = static_cast<int16_t>(1000 * static_cast<int>(i) - 7000);
  }
  const auto sample = [&](uint32_t i) { return static_cast<float>(ring[i & kMask]) / 32768.0f; };
  // Shared delays (with and without the ring's end inside the lanes) and one delay per lane.
  const std::vector<std::vector<float>> delays = {{2.25f, 2.25f, 2.25f, 2.25f, 2.25f},
                                                  {0.5f, 0.5f, 0.5f, 0.5f},
                                                  {0.0f, 3.75f, 1.5f, 7.0f, 0.125f, 2.0f, 5.5f}};
  // With the shared delay of 2.25, position 0 stays inside the ring, position 9 crosses its end
  // only in the fifth lane (entries 15 and 0), and position 13 crosses in the first.
  for (const uint32_t position : {0u, 9u, 13u, 15u}) {
    for (const auto& x : delays) {
      std::vector<float> out(x.size());
      dspkit::InterpolatedRun(ring.data(), kMask, position, x.data(), 32768.0f, out.data(), x.size());
      for (size_t k = 0; k < x.size(); ++k) {
        const uint32_t whole = static_cast<uint32_t>(x[k]);
        const float a = sample(position + static_cast<uint32_t>(k) + whole);
        const float b = sample(position + static_cast<uint32_t>(k) + whole + 1);
        EXPECT_EQ(out[k], a + (b - a) * (x[k] - static_cast<float>(whole)))
            << "position " << position << ", lane " << k << ", delay " << x[k];
      }
    }
  }
}

TEST(Int16Runs, ClearanceIsTheRoomBeforeTheNearestStageWraps) {
  constexpr uint32_t kMask = 1023;
  const uint32_t offsets[] = {0, 100, 700};
  struct Case {
    uint32_t position;
    int32_t clearance;
  };
  // Positions before a step down: the run's latest sample sits one below.
  const Case cases[] = {{1, 0}, {50, 49}, {324, 323}, {400, 75}, {0, 99}};
  // A stage's room is (position + offset - 1) & kMask and the smallest one counts. At position 400
  // the stages give 399, 499 and 1099 & 1023 = 75, so 75 is expected.
  for (const Case& c : cases) {
    EXPECT_EQ(dspkit::RunClearance(c.position, offsets, kMask), c.clearance) << c.position;
  }
}

}  // namespace
