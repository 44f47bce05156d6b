// The whole granular delay texture processor: mode switching, mix gains, trigger output, delay
// taps at the base period and its multiples, freeze, the pitch clamp, limits and bad inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "LoomHarness.h"
#include "engines/dspkit/Dsp.h"

using namespace loom;
using namespace loom_test;

TEST(LoomProcessor, StartsGranularOn16BitAndSwitchesToDelayModeAfterOneAndAHalfSeconds) {
  Rig rig;
  EXPECT_EQ(rig.processor().media(), Processor::MEDIA_16_BIT);
  EXPECT_FALSE(rig.processor().delay_mode());
  rig.settings.size = 1.0f;
  rig.Run(12 * 5990, [](size_t) { return 0.1f; });
  EXPECT_FALSE(rig.processor().delay_mode());
  rig.Run(12 * 20, [](size_t) { return 0.1f; });
  EXPECT_TRUE(rig.processor().delay_mode());
  // The wet signal is silent while the integrator passes 0.
  EXPECT_LT(rig.processor().wet_gain(), 0.01f);
  // SIZE just below the top keeps delay mode (the lower threshold), lower SIZE goes back.
  rig.settings.size = 0.985f;
  rig.Run(48000, [](size_t) { return 0.1f; });
  EXPECT_TRUE(rig.processor().delay_mode());
  rig.settings.size = 0.9f;
  rig.Run(48000 * 2, [](size_t) { return 0.1f; });
  EXPECT_FALSE(rig.processor().delay_mode());
}

TEST(LoomProcessor, DryWetSetsTheMixGains) {
  Rig rig;
  rig.settings.dry_wet = 0.0f;
  rig.Run(120, {});
  EXPECT_FLOAT_EQ(rig.processor().dry_gain(), 0.75f);
  EXPECT_FLOAT_EQ(rig.processor().wet_gain(), 0.0f);
  rig.settings.dry_wet = 1.0f;
  rig.Run(120, {});
  EXPECT_NEAR(rig.processor().dry_gain(), 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(rig.processor().wet_gain(), 1.5f);
}

TEST(LoomProcessor, TriggerOutputCarriesTheGateOnTheRightChannel) {
  Rig rig;
  rig.settings.trigger_output = true;
  rig.settings.density = 0.0f;
  const auto out = rig.Run(4800, [](size_t) { return 0.0f; });
  size_t high = 0;
  for (const auto& f : out) {
    ASSERT_TRUE(f.r == 0.0f || f.r == -0.8f);
    high += f.r == -0.8f ? 1 : 0;
  }
  EXPECT_NEAR(static_cast<double>(high) / out.size(), 0.5, 0.02);  // high for half of each period
  EXPECT_EQ(out[0].r, -0.8f);
  EXPECT_EQ(out[200].r, 0.0f);
}

// Delay mode, free-running: DENSITY about 0.25 gives a base period of about 2^-4.5 of the 16-bit
// medium's 192,000 frames; TIME picks the multiple.
TEST(LoomProcessor, DelayTapsRepeatAtTheBasePeriodAndItsMultiples) {
  // The density holder settles 0.0025 short of the knob: 0.2475.
  const double period = 192000.0 * std::pow(2.0, -216.0 * 0.2525 / 12.0);
  for (const auto& [time, multiple] : {std::pair{0.0f, 1.0}, std::pair{0.0705f, 2.0}, std::pair{0.137f, 3.0}}) {
    Rig rig;
    rig.settings.size = 1.0f;
    rig.settings.density = 0.25f;
    rig.settings.time = time;
    rig.settings.shape = 0.0f;
    rig.Run(48000 * 3, {});
    ASSERT_TRUE(rig.processor().delay_mode());
    const size_t frames = static_cast<size_t>(period * multiple) + 2000;
    const auto out = Left(rig.Run(frames, [](size_t i) { return i == 0 ? 0.3f : 0.0f; }));
    size_t peak = 0;
    for (size_t i = 1; i < out.size(); ++i) {
      if (std::fabs(out[i]) > std::fabs(out[peak])) {
        peak = i;
      }
    }
    EXPECT_NEAR(static_cast<double>(peak), period * multiple - 1.0, 0.001 * period * multiple + 2.0)
        << "TIME " << time;
    EXPECT_GT(std::fabs(out[peak]), 0.2f);
  }
}

// A 440 Hz recording keeps sounding under FREEZE while the input falls silent; without freeze the
// grains soon play the silence.
TEST(LoomProcessor, FreezeHoldsTheRecording) {
  auto run = [](bool freeze) {
    Rig rig;
    rig.settings.time = 0.1f;  // grains 0.4 s behind the write head
    rig.settings.size = 0.5f;
    rig.settings.density = 0.1f;
    const double w = 2.0 * 3.14159265358979 * 440.0 / 48000.0;
    rig.Run(48000 * 2, [&](size_t i) { return 0.3f * static_cast<float>(std::sin(w * i)); });
    rig.settings.freeze = freeze;
    return Left(rig.Run(48000 * 2, [](size_t) { return 0.0f; }));
  };
  const auto frozen = run(true);
  const auto live = run(false);
  EXPECT_GT(Rms(frozen, 48000), 0.05);
  EXPECT_LT(Rms(live, 48000), 1e-3);
  size_t crossings = 0;
  for (size_t i = 48001; i < frozen.size(); ++i) {
    crossings += frozen[i - 1] < 0.0f && frozen[i] >= 0.0f ? 1 : 0;
  }
  EXPECT_NEAR(static_cast<double>(crossings), 440.0, 15.0);
}

// The evaluated pitch is held to +-120 semitones before the pitch-ratio lookup: knob plus CV
// beyond that reads as the limit, in grains and in delay taps.
TEST(LoomProcessor, EvaluatedPitchIsClampedBeforeThePitchRatioLookup) {
  for (float pitch : {130.0f, 500.0f, -500.0f}) {
    Rig rig;
    rig.settings.pitch = pitch;
    rig.settings.size = 0.6f;
    rig.Run(48, [](size_t) { return 0.1f; });
    const float ratio = dspkit::PitchRatio(pitch > 0.0f ? 120.0f : -120.0f);
    const auto& player = rig.processor().medium_16_bit().player();
    bool found = false;
    for (size_t i = 0; i < 32; ++i) {
      if (player.grain(i).stage <= 2) {
        EXPECT_EQ(player.grain(i).rate, static_cast<int32_t>(ratio * 1024.0f)) << pitch;
        found = true;
      }
    }
    EXPECT_TRUE(found);
    rig.settings.size = 1.0f;
    rig.Run(48000 * 2, [](size_t) { return 0.1f; });
    ASSERT_TRUE(rig.processor().delay_mode());
    EXPECT_FLOAT_EQ(rig.processor().medium_16_bit().pitch_ratio(), ratio);
  }
  EXPECT_EQ(ClampPitch(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  EXPECT_EQ(ClampPitch(-std::numeric_limits<float>::infinity()), -kMaxPitch);
}

TEST(LoomProcessor, FixedSeedRendersIdentically) {
  auto render = [] {
    Rig rig(Processor::MEDIA_12_BIT, 1234);
    rig.settings.density = 0.8f;
    rig.settings.time = 0.02f;
    rig.settings.time_amount = 0.05f;
    rig.settings.pitch_amount = 0.4f;
    rig.settings.reverb = 0.5f;
    rig.settings.feedback = 0.4f;
    const auto x = Noise(24000, 0.3f);
    return Left(rig.Run(x.size(), [&](size_t i) { return x[i]; }));
  };
  const auto a = render();
  const auto b = render();
  EXPECT_EQ(a, b);
  EXPECT_GT(Rms(a, 4000), 0.01);
}

TEST(LoomProcessor, ExtremeAndNonFiniteControlsKeepEveryMediumFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {nan, inf, -inf, 1e30f, -1e30f};
  for (int32_t media = 0; media < 4; ++media) {
    for (float v : values) {
      Rig rig(media);
      rig.settings = {v, v, v, v, v, v, v, v, v, v, v, false, false};
      auto out = rig.Run(6000, [&](size_t i) { return i % 3 == 0 ? v : -v; });
      ASSERT_TRUE(AllFinite(out)) << media << " " << v;
      // And in delay mode, with full feedback and reverb, frozen half the time.
      Rig delay(media);
      delay.settings.size = 1.0f;
      delay.settings.feedback = 1.0f;
      delay.settings.reverb = 1.0f;
      delay.settings.density = v;
      delay.settings.pitch = v;
      delay.settings.time_amount = v;
      const auto loud = delay.Run(80000, [&](size_t i) {
        return (i / 5000) % 2 ? v : 2.0f * static_cast<float>(std::sin(0.01 * i));
      }, [](Settings& s, size_t i) { s.freeze = (i / 7000) % 2 == 1; });
      ASSERT_TRUE(AllFinite(loud)) << media << " " << v;
      for (const auto& f : loud) {
        ASSERT_LE(std::fabs(f.l), 4.0f);
        ASSERT_LE(std::fabs(f.r), 4.0f);
      }
    }
  }
}

// Input frames are held within +-2 with NaN as 0, in whole pairs of frames and a last odd one:
// wild input renders bit for bit what its held values render, at every block length.
TEST(LoomProcessor, InputIsHeldWithinTwoAtEveryBlockLength) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float wild[] = {nan, inf, -inf, 1e30f, -3.0f, 2.0f, -2.0f, -0.0f, 0.7f, 2.5f, -1.999f};
  const float held[] = {0.0f, 2.0f, -2.0f, 2.0f, -2.0f, 2.0f, -2.0f, -0.0f, 0.7f, 2.0f, -1.999f};
  constexpr size_t kValues = 11;
  Rig a;
  Rig b;
  for (Rig* rig : {&a, &b}) {
    rig->settings.time = 0.01f;
    rig->settings.density = 0.9f;
    rig->settings.feedback = 0.5f;
    rig->settings.dry_wet = 0.5f;
  }
  size_t frame = 0;
  float loudest = 0.0f;
  for (size_t n : {1, 2, 3, 5, 7, 12, 13, 64, 65, 100, 1, 9}) {
    for (int repeat = 0; repeat < 40; ++repeat) {
      std::vector<Frame<float>> wild_in(n), held_in(n), wild_out(n), held_out(n);
      for (size_t i = 0; i < n; ++i, ++frame) {
        const size_t l = (frame * 7) % kValues;
        const size_t r = (frame * 3 + 5) % kValues;
        wild_in[i] = {wild[l], wild[r]};
        held_in[i] = {held[l], held[r]};
      }
      const Parameters parameters = a.settings.MakeParameters();
      const ModulatedParameter density = {a.settings.density, 0.0f};
      const Processor::MixParameters mix = {0.5f, 0.5f, 0.3f, false};
      const bool* no_freeze = nullptr;
      dspkit::Random::rng_state_ = static_cast<uint32_t>(frame);
      a.processor().Process(SEED_BUTTON_LATCHED, nullptr, no_freeze, density, parameters, mix,
                            wild_in.data(), wild_out.data(), n);
      dspkit::Random::rng_state_ = static_cast<uint32_t>(frame);
      b.processor().Process(SEED_BUTTON_LATCHED, nullptr, no_freeze, density, parameters, mix,
                            held_in.data(), held_out.data(), n);
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(wild_out[i].l, held_out[i].l) << "block " << n << " frame " << i;
        ASSERT_EQ(wild_out[i].r, held_out[i].r) << "block " << n << " frame " << i;
        loudest = std::max(loudest, std::fabs(held_out[i].l));
      }
    }
  }
  EXPECT_GT(loudest, 0.5f);
}

TEST(LoomProcessor, LimiterLeavesModerateLevelsAlone) {
  // DRY / WET 0 and no reverb: 0.75 times the 16-bit dry input, well under the 0.9 threshold.
  Rig rig;
  rig.settings.dry_wet = 0.0f;
  const double w = 2.0 * 3.14159265358979 * 300.0 / 48000.0;
  const auto out = Left(rig.Run(9600, [&](size_t i) { return 0.5f * static_cast<float>(std::sin(w * i)); }));
  for (size_t i = 1200; i < out.size(); ++i) {
    ASSERT_NEAR(out[i], 0.75f * 0.5f * static_cast<float>(std::sin(w * i)), 1e-5f) << i;
  }
}

// The limiters follow the louder channel by magnitude, in whole pairs of frames and a last odd
// one: a loud signal on either channel, of either sign, is held down alike, bit for bit
// mirrored, at every block length.
TEST(LoomProcessor, LimitersFollowTheLouderChannelOfEitherSign) {
  struct Variant {
    float l, r;
  };
  const Variant variants[] = {{0.0f, -1.9f}, {-1.9f, 0.0f}, {0.0f, 1.9f}, {1.9f, 0.3f}};
  std::vector<std::vector<Frame<float>>> outs;
  for (const Variant& v : variants) {
    Rig rig;
    std::vector<Frame<float>> out;
    for (size_t n : {1, 2, 3, 5, 64, 65, 7, 13, 64, 64, 64, 64}) {
      std::vector<Frame<float>> in(n, Frame<float>{v.l, v.r});
      std::vector<Frame<float>> block(n);
      const Parameters parameters = rig.settings.MakeParameters();
      const ModulatedParameter density = {rig.settings.density, 0.0f};
      const Processor::MixParameters mix = {0.0f, 0.0f, 0.0f, false};  // dry only, no reverb
      rig.processor().Process(SEED_BUTTON_LATCHED, nullptr, nullptr, density, parameters, mix,
                              in.data(), block.data(), n);
      out.insert(out.end(), block.begin(), block.end());
    }
    outs.push_back(out);
  }
  for (size_t i = 0; i < outs[0].size(); ++i) {
    const float loud = outs[0][i].r;
    ASSERT_EQ(outs[1][i].l, loud) << i;
    ASSERT_EQ(outs[2][i].r, -loud) << i;
    ASSERT_EQ(outs[3][i].l, -loud) << i;
  }
  // 0.75 x 1.9 = 1.425 unlimited; held below the 0.9 threshold by the end.
  EXPECT_LT(-outs[0].back().r, 0.9f);
  EXPECT_GT(-outs[0].back().r, 0.5f);
}
