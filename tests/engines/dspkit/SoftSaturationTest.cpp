// The engines' bounded soft saturation is a curve of its own: odd, 1 from 3 on, and as far as 0.024
// from tanh (near 1.57), so never a stand-in for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engines/dspkit/Dsp.h"

namespace {

TEST(SoftSaturateBounded, IsACurveOfItsOwnWithin0024OfTanh) {
  double worst = 0.0;
  for (int i = 0; i <= 1200000; ++i) {
    const float x = static_cast<float>(i) * 1e-5f;
    const float y = dspkit::SoftSaturateBounded(x);
    ASSERT_EQ(dspkit::SoftSaturateBounded(-x), -y) << x;
    worst = std::max(worst, std::fabs(static_cast<double>(y) - std::tanh(static_cast<double>(x))));
  }
  EXPECT_GT(worst, 0.023);
  EXPECT_LT(worst, 0.024);
  EXPECT_EQ(dspkit::SoftSaturateBounded(3.5f), 1.0f);
}

}  // namespace
