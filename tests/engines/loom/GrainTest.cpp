// Delay grains and the grain player: start limits, envelope stages, head fade, gains, and the
// processor's grain onsets and widths following DENSITY and SIZE.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "LoomHarness.h"
#include "engines/loom/DelayGrain.h"
#include "engines/loom/DelayLine.h"
#include "engines/loom/GranularPlayer.h"

using namespace loom;
using namespace loom_test;

namespace {

using StereoLine16 = DelayLine<RESOLUTION_16_BIT, 192000, 2>;

struct LineFixture : ::testing::Test {
  Buffers buffers;
  std::unique_ptr<StereoLine16> line = std::make_unique<StereoLine16>();
  void SetUp() override {
    line->Init(buffers.Segments());
    line->Clear();
    line->Write({0.5f, 0.5f}, false);
  }
  DelayGrain Grain() const {
    DelayGrain g;
    g.Reset(48000.0f);
    return g;
  }
};

}  // namespace

TEST_F(LineFixture, StartKeepsTheGrainBetweenTheWriteHeadAndTheLineEnd) {
  DelayGrain g = Grain();
  g.Start(*line, 10000.0f, 2.0f, 48000.0f, 0.5f, 1.0f, 0.5f, 0.0f);
  EXPECT_EQ(g.position, 48000 * 1024);  // raised so the grain ends at the write head
  EXPECT_EQ(g.rate, 2048);
  EXPECT_EQ(g.remaining, 48000);

  // Reversed: q = -2 limits the size to L / 2, and the start to L - 2 size, here the head.
  g.Start(*line, 1000.0f, -1.0f, 150000.0f, 0.5f, 1.0f, 0.5f, 0.0f);
  EXPECT_EQ(g.remaining, 96000);
  EXPECT_EQ(g.position, 0);
  g.Start(*line, 1000.0f, -1.0f, 50000.0f, 0.5f, 1.0f, 0.5f, 0.0f);
  EXPECT_EQ(g.position, 1000 * 1024);
}

TEST_F(LineFixture, ShapeZeroIsARectangleWithShortFadesAndLateOffsetsStartInSustain) {
  DelayGrain g = Grain();
  g.Start(*line, 5000.0f, 1.0f, 4800.0f, 0.0f, 1.0f, 0.5f, 0.0f);
  EXPECT_FLOAT_EQ(1.0f / g.increment[0], 96.0f);
  EXPECT_FLOAT_EQ(1.0f / g.increment[1], 4800.0f);
  EXPECT_FLOAT_EQ(1.0f / g.increment[2], 480.0f);
  EXPECT_EQ(g.stage, 0);
  g.Start(*line, 5000.0f, 1.0f, 4800.0f, 0.0f, 1.0f, 0.5f, 200.0f);
  EXPECT_EQ(g.stage, 1);
}

TEST_F(LineFixture, RecordedSpeedHoldsTheDelayAndAFrozenLineBringsItCloser) {
  DelayGrain g = Grain();
  g.Start(*line, 5000.0f, 1.0f, 4800.0f, 0.5f, 1.0f, 0.5f, 0.0f);
  for (int i = 0; i < 100; ++i) {
    line->Write({0.5f, 0.5f}, false);
    Frame<float> out = {0.0f, 0.0f};
    g.Render(*line, &out);
  }
  EXPECT_EQ(g.position, 5000 * 1024);
  for (int i = 0; i < 100; ++i) {
    line->Write({0.5f, 0.5f}, true);
    Frame<float> out = {0.0f, 0.0f};
    g.Render(*line, &out);
  }
  EXPECT_EQ(g.position, 4900 * 1024);
}

TEST_F(LineFixture, NearTheWriteHeadTheGrainFadesOut) {
  for (int i = 0; i < 2000; ++i) {
    line->Write({0.5f, 0.5f}, false);
  }
  auto level_at = [&](float delay) {
    DelayGrain g = Grain();
    g.Start(*line, delay, 1.0f, 4800.0f, 0.0f, 1.0f, 0.5f, 200.0f);  // in sustain at once
    Frame<float> out = {0.0f, 0.0f};
    g.Render(*line, &out);
    return out.l;
  };
  const float u = 100.0f / 256.0f;
  EXPECT_NEAR(level_at(100.0f) / level_at(1000.0f), u * u * (3.0f - 2.0f * u), 1e-3f);
}

TEST_F(LineFixture, PlayerGrainSizeGainAndPositionFollowTheirControls) {
  auto player = std::make_unique<DelayGranularPlayer>();
  player->Init(48000.0f);
  Parameters p{};
  p.size = {1.0f / 3.0f, 0.0f, 0.0f, false};
  p.shape = {0.5f, 0.0f, 0.0f, false};
  TriggerGenerator::Output trigger = {1, 1, 0.0f, 1.0f, 0.0f};
  Frame<float> out = {0.0f, 0.0f};
  player->Render(*line, trigger, p, &out);
  const DelayGrain* started = nullptr;
  for (size_t i = 0; i < 32; ++i) {
    if (player->grain(i).stage <= 2) {
      started = &player->grain(i);
    }
  }
  ASSERT_NE(started, nullptr);
  EXPECT_NEAR(started->remaining, 374, 1);  // maxSize / 512, one sample rendered
  EXPECT_EQ(started->position, 257 * 1024);  // TIME 0
  EXPECT_FLOAT_EQ(started->matrix[3], 1.0f);  // gain 1 / sqrt(1), centred

  // With three grains playing the next one starts at 1 / sqrt(4).
  p.size = {0.9f, 0.0f, 0.0f, false};
  TriggerGenerator::Output quiet = {0, 0, 0.0f, 1.0f, 0.0f};
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < 2000; ++i) {
      player->Render(*line, quiet, p, &out);
    }
    player->Render(*line, trigger, p, &out);
  }
  for (int i = 0; i < 2000; ++i) {
    player->Render(*line, quiet, p, &out);
  }
  // Two long grains play now; one more makes three, and the fourth gets 0.5.
  player->Render(*line, trigger, p, &out);
  EXPECT_EQ(player->active_grains(), 3u);
  for (int i = 0; i < 2000; ++i) {
    player->Render(*line, quiet, p, &out);
  }
  player->Render(*line, trigger, p, &out);
  const DelayGrain* newest = &player->grain(0);
  for (size_t i = 0; i < 32; ++i) {
    if (player->grain(i).remaining > newest->remaining) {
      newest = &player->grain(i);
    }
  }
  EXPECT_FLOAT_EQ(newest->matrix[3], 0.5f);
}

TEST_F(LineFixture, ExclusiveGrainsFadeEveryOtherGrainWithinTheShortFade) {
  auto player = std::make_unique<DelayGranularPlayer>();
  player->Init(48000.0f);
  Parameters p{};
  p.size = {0.9f, 0.0f, 0.0f, false};
  p.exclusiveGrains = true;
  const TriggerGenerator::Output trigger = {1, 1, 0.0f, 1.0f, 0.0f};
  const TriggerGenerator::Output quiet = {0, 0, 0.0f, 1.0f, 0.0f};
  Frame<float> out = {0.0f, 0.0f};
  for (int t = 0; t < 5; ++t) {
    player->Render(*line, trigger, p, &out);
    for (int i = 0; i < 300; ++i) {
      player->Render(*line, quiet, p, &out);
    }
    EXPECT_EQ(player->active_grains(), 1u) << t;
  }
}

// The player renders only the grains started since they last fell idle (every grain while many
// are started): its output is the sum of all 32 grains rendered one by one, through bursts that
// start most grains and quiet spans in which they fall idle.
TEST_F(LineFixture, PlayerOutputIsTheSumOverEveryGrain) {
  auto player = std::make_unique<DelayGranularPlayer>();
  player->Init(48000.0f);
  Parameters p{};
  p.size = {0.45f, 0.3f, 0.0f, false};
  p.shape = {0.3f, 0.0f, 0.0f, false};
  p.pitch = {0.0f, 0.5f, 0.0f, false};
  size_t most_active = 0;
  for (int i = 0; i < 24000; ++i) {
    const int cycle = i % 6000;
    const bool start = cycle < 1200 ? cycle % 25 == 0 : cycle % 1500 == 0;
    const TriggerGenerator::Output trigger = {static_cast<uint8_t>(start), static_cast<uint8_t>(start),
                                              0.0f, 1.0f, 0.0f};
    Frame<float> expected = {0.0f, 0.0f};
    for (size_t g = 0; g < 32 && !start; ++g) {
      DelayGrain copy = player->grain(g);
      copy.Render(*line, &expected);
    }
    Frame<float> out = {0.0f, 0.0f};
    player->Render(*line, trigger, p, &out);
    if (!start) {
      ASSERT_EQ(out.l, expected.l) << i;
      ASSERT_EQ(out.r, expected.r) << i;
    }
    most_active = std::max(most_active, player->active_grains());
    const float x = static_cast<float>(i % 97) / 97.0f - 0.5f;
    line->Write({x, -x}, false);
  }
  EXPECT_GE(most_active, 24u);
}

// Onsets of grains read from a constant recording: rectangular grains of 375 samples.
TEST(LoomGrains, OnsetCountFollowsDensity) {
  auto onsets_at = [](float density) {
    Rig rig;
    rig.settings.size = 1.0f / 3.0f;
    rig.settings.shape = 0.0f;
    rig.settings.density = density;
    const auto out = Left(rig.Run(96000, [](size_t) { return 0.2f; }));
    return Onsets(out, 0.05f, 100).size();
  };
  // Pulse train: 130.81 Hz at 0, down 16 octaves per unit of density, over 2 s.
  EXPECT_NEAR(static_cast<double>(onsets_at(0.2f)), 2.0 * 130.81 * std::pow(2.0, -3.2), 1.5);
  EXPECT_NEAR(static_cast<double>(onsets_at(0.3f)), 2.0 * 130.81 * std::pow(2.0, -4.8), 1.5);
  EXPECT_NEAR(static_cast<double>(onsets_at(0.4f)), 2.0 * 130.81 * std::pow(2.0, -6.4), 1.5);
  // Manual zone with the button latched: no grain at all.
  EXPECT_EQ(onsets_at(0.5f), 0u);
  // Random triggers: the average rate rises with the density.
  const size_t sparse = onsets_at(0.7f);
  const size_t dense = onsets_at(0.85f);
  EXPECT_GE(sparse, 3u);
  EXPECT_GT(dense, 2 * sparse);
}

TEST(LoomGrains, GrainWidthFollowsSize) {
  auto width_at = [](float size) {
    Rig rig;
    rig.settings.size = size;
    rig.settings.shape = 0.0f;
    rig.settings.density = 0.4f;  // one grain every 0.65 s
    const auto out = Left(rig.Run(60000, [](size_t) { return 0.2f; }));
    // Width above half the plateau of the last grain (a reversed first grain reads the silence
    // recorded before the start).
    const auto onsets = Onsets(out, 0.05f, 1000);
    EXPECT_GE(onsets.size(), 1u);
    size_t i = onsets.empty() ? out.size() : onsets.back();
    while (i < out.size() && std::fabs(out[i]) < 0.15f) {
      ++i;
    }
    size_t width = 0;
    while (i < out.size() && std::fabs(out[i]) >= 0.15f) {
      ++width;
      ++i;
    }
    return static_cast<double>(width);
  };
  // Rectangle of `size` samples with a linear 96-sample attack and a 480-sample y^4 decay:
  // about size + 48 + 77 above half level.
  auto expected = [](double size) {
    const double k = size < 1.0 / 3.0 ? 3.0 * size * (2.0 - 3.0 * size) : 1.0 - 1.5 * (size - 1.0 / 3.0);
    return 192000.0 * std::pow(2.0, -108.0 * std::min(1.025 * k, 1.0) / 12.0) + 125.0;
  };
  for (float size : {1.0f / 3.0f, 0.5f, 0.6f, 0.2f}) {
    EXPECT_NEAR(width_at(size), expected(size), 0.05 * expected(size) + 10.0) << size;
  }
}
