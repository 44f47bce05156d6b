// Recording line formats, mirrored entries, reads and the freeze splice.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "LoomHarness.h"
#include "engines/loom/Codec.h"
#include "engines/loom/DelayLine.h"
#include "engines/loom/GranularProcessor.h"

using namespace loom;
using namespace loom_test;

TEST(LoomCodec, MuLawTableAndEncoderFollowG711) {
  EXPECT_FLOAT_EQ(lut_ulaw_f[0], -0.98035f);
  EXPECT_EQ(lut_ulaw_f[127], 0.0f);
  EXPECT_FLOAT_EQ(lut_ulaw_f[128], 0.98035f);
  EXPECT_EQ(lut_ulaw_f[255], 0.0f);
  EXPECT_EQ(EncodeMuLaw(ToSample16(0.0f)), 255);
  EXPECT_EQ(EncodeMuLaw(ToSample16(1.0f)), 0x80);
  EXPECT_EQ(EncodeMuLaw(ToSample16(-1.0f)), 0x00);
  // Encoding then decoding stays within the companding step of every level.
  for (float x = -0.97f; x < 0.97f; x += 0.0173f) {
    const float y = DecodeMuLaw(EncodeMuLaw(ToSample16(x)));
    EXPECT_NEAR(y, x, 0.035f * std::fabs(x) + 0.0005f) << x;
  }
  EXPECT_EQ(ToSample16(std::nanf("")), 0);
  EXPECT_EQ(ToSample16(1e30f), 32767);
  EXPECT_EQ(ToSample16(-1e30f), -32768);
}

// The branch-free form gives ToSample16's sample for every float: one in every 509 bit
// patterns, the whole range near full scale, and the special values.
TEST(LoomCodec, HeldSample16IsToSample16ForEveryFloat) {
  const auto check = [](float x) {
    ASSERT_EQ(HeldSample16(x), static_cast<int16_t>(ToSample16(x))) << x;
  };
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 509) {
    check(std::bit_cast<float>(static_cast<uint32_t>(bits)));
  }
  for (float x = 0.99990f; x <= 1.00002f; x = std::nextafter(x, 2.0f)) {
    check(x);
    check(-x);
  }
  for (const float x : {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(), std::nanf(""), -std::nanf(""),
                        std::numeric_limits<float>::denorm_min(), 32767.0f / 32768.0f,
                        -32768.0f / 32768.0f, 1e30f, -1e30f}) {
    check(x);
  }
}

TEST(LoomDelayLine, SampleFormatsStoreAndReadBackFullScale) {
  Buffers buffers;
  {
    DelayLine<RESOLUTION_16_BIT, 192000, 2> line;
    line.Init(buffers.Segments());
    line.Clear();
    line.Write({1.0f, -1.0f}, false);
    const Frame<float> f = line.Read(1, 0.0f);
    EXPECT_FLOAT_EQ(f.l, 0.99996948f);
    EXPECT_EQ(f.r, -1.0f);
  }
  {
    DelayLine<RESOLUTION_12_BIT, 256000, 2> line;
    line.Init(buffers.Segments());
    line.Clear();
    line.Write({1.0f, -1.0f}, false);
    const Frame<float> f = line.Read(1, 0.0f);
    EXPECT_FLOAT_EQ(f.l, 0.99951172f);
    EXPECT_EQ(f.r, -1.0f);
  }
  {
    // Mono pairs: the mean of both channels, even and odd samples of one 3-byte pair.
    DelayLine<RESOLUTION_12_BIT, 512000, 1> line;
    line.Init(buffers.Segments());
    line.Clear();
    line.Write({1.0f, 1.0f}, false);
    line.Write({-0.5f, -0.5f}, false);
    line.Write({0.25f, 0.75f}, false);
    EXPECT_EQ(line.Read(1, 0.0f).l, 0.5f);
    EXPECT_EQ(line.Read(1, 0.0f).r, 0.5f);
    EXPECT_EQ(line.Read(2, 0.0f).l, -0.5f);
    EXPECT_FLOAT_EQ(line.Read(3, 0.0f).l, 0.99951172f);
  }
  {
    DelayLine<RESOLUTION_8_BIT_MULAW, 384000, 2> line;
    line.Init(buffers.Segments());
    line.Clear();
    line.Write({1.0f, 0.0f}, false);
    const Frame<float> f = line.Read(1, 0.0f);
    EXPECT_FLOAT_EQ(f.l, 0.98035f);
    EXPECT_EQ(f.r, 0.0f);
  }
}

// Each channel of a 16-bit stereo entry holds its own truncated, saturated sample (NaN as 0),
// in every entry, the mirrored first four included.
TEST(LoomDelayLine, SixteenBitEntriesHoldEachChannelsSample) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Frame<float> frames[] = {{0.5f, -0.25f},   {nan, 3.0f},      {-3.0f, 1e-6f},
                                 {-0.3f, 0.7071f}, {-1e-4f, -0.0f},  {0.99999f, -0.99999f},
                                 {0.123456f, nan}, {-0.5f, 0.5f}};
  constexpr size_t kFrames = sizeof(frames) / sizeof(frames[0]);
  Buffers buffers;
  DelayLine<RESOLUTION_16_BIT, 192000, 2> line;
  line.Init(buffers.Segments());
  line.Clear();
  for (int pass = 0; pass < 2; ++pass) {  // the second pass lands on the mirrored entries
    for (const Frame<float>& f : frames) line.Write(f, false);
    for (int k = 0; k < 192000 - static_cast<int>(kFrames) && pass == 0; ++k) line.Write({}, false);
  }
  for (size_t k = 0; k < kFrames; ++k) {
    const Frame<float>& f = frames[kFrames - 1 - k];
    const Frame<float> got = line.Read(static_cast<int32_t>(k) + 1, 0.0f);
    EXPECT_EQ(got.l, Decode16(ToSample16(f.l))) << k;
    EXPECT_EQ(got.r, Decode16(ToSample16(f.r))) << k;
  }
}

TEST(LoomDelayLine, ReadsReachFurtherBackWithDelayAndMirrorTheFirstEntries) {
  Buffers buffers;
  auto line = std::make_unique<DelayLine<RESOLUTION_16_BIT, 192000, 2>>();
  line->Init(buffers.Segments());
  line->Clear();
  const size_t L = 192000;
  for (size_t i = 0; i < L + 10; ++i) {
    const float v = static_cast<float>(i % 1000) / 2000.0f;
    line->Write({v, -v}, false);
  }
  for (size_t e = 0; e < 4; ++e) {
    EXPECT_EQ(line->Load(e).l, line->Load(L + e).l) << e;
  }
  // Frame written d - 1 frames ago at delay d; a fraction moves towards the older entry.
  const size_t last = L + 9;
  for (int32_t d : {1, 2, 57, 191999}) {
    const float expected = static_cast<float>((last - (d - 1)) % 1000) / 2000.0f;
    EXPECT_NEAR(line->Read(d, 0.0f).l, expected, 1e-4f) << d;
  }
  const float between = line->Read(100, 0.5f).l;
  EXPECT_LT(between, line->Read(100, 0.0f).l);
  EXPECT_GT(between, line->Read(101, 0.0f).l);
}

TEST(LoomDelayLine, FreezeHoldsTheRecordingAndSplicesBackFromTheCapturedFrames) {
  Buffers buffers;
  DelayLine<RESOLUTION_16_BIT, 192000, 2> line;
  line.Init(buffers.Segments());
  line.Clear();
  for (int i = 0; i < 100; ++i) {
    line.Write({0.1f, 0.1f}, false);
  }
  const int32_t position = line.write_position();
  // 300 frozen frames: the recording stands still, the first 256 are captured.
  for (int i = 0; i < 300; ++i) {
    line.Write({0.5f + 0.001f * static_cast<float>(i), 0.0f}, true);
    EXPECT_EQ(line.Read(7, 0.25f).l, line.Read(7, 0.25f).l);
  }
  EXPECT_TRUE(line.frozen());
  EXPECT_EQ(line.write_position(), position);
  EXPECT_EQ(line.splice_count(), 256);
  EXPECT_NEAR(line.Read(1, 0.0f).l, 0.1f, 1e-4f);
  // The first write after the freeze is exactly the first captured frame, then the live input
  // takes over within 256 frames.
  line.Write({-0.3f, -0.3f}, false);
  EXPECT_NEAR(line.Read(1, 0.0f).l, 0.5f, 1e-4f);
  for (int i = 1; i < 256; ++i) {
    line.Write({-0.3f, -0.3f}, false);
    const float v = line.Read(1, 0.0f).l;
    EXPECT_GE(v, -0.3001f);
    EXPECT_LE(v, 0.8f);
  }
  line.Write({-0.3f, -0.3f}, false);
  EXPECT_NEAR(line.Read(1, 0.0f).l, -0.3f, 1e-4f);

  // A freeze held for one frame records that captured frame next.
  line.Write({0.7f, 0.7f}, true);
  line.Write({0.0f, 0.0f}, false);
  EXPECT_NEAR(line.Read(1, 0.0f).l, 0.7f, 1e-4f);
}

TEST(LoomDelayLine, MuLawMediumStartsSilentWithCode255AndAZeroSpliceArea) {
  Buffers buffers;
  auto gp = std::make_unique<GranularProcessor<RESOLUTION_8_BIT_MULAW, 384000, 1>>();
  gp->Init(24000.0f, buffers.Segments());
  for (int s = 0; s < 3; ++s) {
    const auto& b = buffers.recording[s];
    const size_t end = s == 2 ? kSpliceOffset : b.size();
    for (size_t i = 0; i < end; i += 97) {
      ASSERT_EQ(b[i], 255) << s << " " << i;
    }
    EXPECT_EQ(b[end - 1], 255);
  }
  for (size_t i = kSpliceOffset; i < kSegmentSize; ++i) {
    ASSERT_EQ(buffers.recording[2][i], 0) << i;
  }
  EXPECT_EQ(gp->stereo_line().Read(100, 0.5f).l, 0.0f);
}
