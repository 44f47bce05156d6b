// The clock's period history: periods are counted into the current entry, older ones are found
// by how far back they lie across the ring's end, and the mean pulse width holds only while every
// period stays within the tolerance of the current one.
#include <gtest/gtest.h>

#include <cstdint>

#include "engines/dspkit/ClockPulses.h"

namespace {

using dspkit::ClockPulses;

TEST(ClockPulses, CountsPeriodsAndFindsOlderOnesAcrossTheRingsEnd) {
  ClockPulses pulses;
  pulses.Reset({0, 0, 0.5f}, {7, 9, 0.5f});
  for (uint32_t period = 1; period <= 20; ++period) {
    for (uint32_t i = 0; i < period; ++i) {
      pulses.Count(i < 2);
    }
    pulses.Advance();
    pulses.StartPeriod();
  }
  EXPECT_EQ(pulses.Current().total_duration, 0u);
  EXPECT_EQ(pulses.Index(), 20 % ClockPulses::kSize);
  for (uint32_t back = 1; back < ClockPulses::kSize; ++back) {
    EXPECT_EQ(pulses.Before(back).total_duration, 21 - back) << back;
    EXPECT_EQ(pulses.Before(back).on_duration, 21 - back < 2 ? 21 - back : 2) << back;
  }
}

TEST(ClockPulses, MeanPulseWidthHoldsOnlyWithinTheTolerance) {
  struct Case {
    float others;
    float mean;
  };
  // The current period's width is 0.4; a tolerance of 5 % admits 0.38 .. 0.42.
  const Case cases[] = {{0.4f, 0.4f}, {0.41f, (0.4f + 15 * 0.41f) / 16}, {0.43f, 0.0f}, {0.37f, 0.0f}};
  for (const Case& c : cases) {
    ClockPulses pulses;
    pulses.Reset({0, 0, 0.4f}, {0, 0, c.others});
    EXPECT_NEAR(pulses.AveragePulseWidth(0.05f), c.mean, 1e-6f) << c.others;
  }
}

}  // namespace
