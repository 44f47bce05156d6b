// Granular texture processor measured on recorded test signals: every playback mode in every
// quality, the players' timing and pitch, the spectral resynthesis, persistent data, extremes.
#include "engines/grainfield/GranularProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace grainfield {
namespace {

// Drives a GranularProcessor with whole signals and measures what comes out: power scans for
// pitch, RMS for level, lagged correlation for delay, a hash for exact bits. A test builds a Rig,
// which owns the processor's two memories and its random state, sets parameters, then calls Run,
// which feeds 32-frame blocks with Prepare on both sides of Process. The processor keeps its
// recording between calls, so several Runs on one Rig continue one signal. The measurements
// usually skip the start of the output, where memories fill and smoothed values settle.
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 32000.0;

// Init receives raw pointers into large and small, so both are declared before processor and
// therefore destroyed after it. The global random override points at a member, so a Rig must stay
// at its address; with several alive, the one built last supplies the state.
struct Rig {
  std::vector<std::byte> large = std::vector<std::byte>(GranularProcessor::kLargeBufferBytes);
  std::vector<std::byte> small = std::vector<std::byte>(GranularProcessor::kSmallBufferBytes);
  std::unique_ptr<GranularProcessor> processor = std::make_unique<GranularProcessor>();
  uint32_t randomState = 1;

  Rig(PlaybackMode mode, int quality) {
    // Set before Init so that set-up already runs with this Rig's own state, and each test starts
    // from 1 whatever ran before it.
    dspkit::Random::override_ = &randomState;
    processor->Init(large.data(), large.size(), small.data(), small.size());
    processor->set_playback_mode(mode);
    processor->set_quality(quality);
    // Mode and quality are only requests until Prepare carries them out; the quality-change test
    // shows that Process gives silence in between.
    processor->Prepare();
    Parameters& p = *processor->mutable_parameters();
    // Neutral start: no transposition, spread, feedback or reverb, and only the wet signal, so a
    // test measures the player alone and changes just the settings it is about.
    p.position = 0.0f;
    p.size = 0.5f;
    p.pitch = 0.0f;
    p.density = 0.5f;
    p.texture = 0.5f;
    p.dryWet = 1.0f;
    p.spread = 0.0f;
    p.feedback = 0.0f;
    p.reverb = 0.0f;
  }
  // Clears the global pointer before randomState goes away.
  ~Rig() { dspkit::Random::override_ = nullptr; }

  Parameters& p() { return *processor->mutable_parameters(); }

  // Runs len input samples (mono signal on both channels) and returns the left output.
  template <typename Signal>
  std::vector<float> Run(size_t len, Signal signal, size_t start = 0) {
    std::vector<float> out;
    // len should be a multiple of 32, because whole blocks are always run: 100 would return 128
    // samples and ask signal for indices past len.
    out.reserve(len);
    ShortFrame in[32];
    ShortFrame o[32];
    for (size_t done = 0; done < len; done += 32) {
      for (size_t i = 0; i < 32; ++i) {
        // signal is called exactly once per sample and in rising order; the glide and the
        // extreme-settings noise keep state between calls and depend on it. It may also change
        // parameters, which then apply to the block being filled.
        const float x = signal(start + done + i);
        // The clip is needed because signals may exceed full scale: 0.5 becomes 16384, but 1.5
        // would be 49152, beyond 16 bits.
        in[i] = {ClipToShort(x * 32768.0f), ClipToShort(x * 32768.0f)};
      }
      processor->Prepare();
      processor->Process(in, o, 32);
      processor->Prepare();
      // A trigger lasts one block; left set, it would be presented again to every following block.
      p().trigger = false;
      for (size_t i = 0; i < 32; ++i) {
        out.push_back(static_cast<float>(o[i].l) / 32768.0f);
      }
    }
    return out;
  }
};

float Sine(double f, size_t t, float a = 0.5f) {
  // The phase is computed in double because t reaches large values, where a float would lose the
  // fraction of a cycle. With the default peak of 0.5 the RMS is about 0.354, the yardstick for
  // the level limits below.
  return a * static_cast<float>(std::sin(2.0 * kPi * f * static_cast<double>(t) / kRate));
}

// Power of x at frequency f (Goertzel), normalised by length.
double PowerAt(const std::vector<float>& x, size_t from, double f) {
  // Radians per sample at f. The recursion below is a resonator tuned to w, which gives one DFT
  // bin without a table of sines.
  const double w = 2.0 * kPi * f / kRate;
  const double c = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (size_t i = from; i < x.size(); ++i) {
    const double s0 = x[i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double n = static_cast<double>(x.size() - from);
  // Squared magnitude of the bin over n squared, so length drops out: a sine of peak a at exactly
  // f gives about a * a / 4, or 0.0625 for 0.5. from must be below x.size(), otherwise n is zero
  // or wraps.
  return (s1 * s1 + s2 * s2 - c * s1 * s2) / (n * n);
}

// The frequency with the most power among 20 Hz steps from lo to hi.
double PeakFrequency(const std::vector<float>& x, size_t from, double lo, double hi) {
  // Starting below zero lets the first step win even in silence, so a silent signal returns lo.
  // Expected pitches should lie on or near the grid: 440 is 200 + 12 * 20.
  double best = lo, bestPower = -1.0;
  for (double f = lo; f <= hi; f += 20.0) {
    const double power = PowerAt(x, from, f);
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  return best;
}

double Rms(const std::vector<float>& x, size_t from) {
  double s = 0.0;
  for (size_t i = from; i < x.size(); ++i) {
    s += static_cast<double>(x[i]) * x[i];
  }
  // from must be below x.size(); at equality this is 0 / 0, and the NaN fails the comparisons made
  // with it.
  return std::sqrt(s / static_cast<double>(x.size() - from));
}

// Low-passed noise, reproducible.
std::vector<float> Noise(size_t len) {
  std::vector<float> v(len);
  uint32_t s = 12345;
  float y = 0.0f;
  for (size_t i = 0; i < len; ++i) {
    // Unsigned arithmetic wraps modulo 2^32 by definition, which this generator relies on. The
    // cast to int32_t then spreads the values over -1 to 1.
    s = s * 1664525u + 1013904223u;
    const float x = static_cast<float>(static_cast<int32_t>(s)) / 2147483648.0f;
    // Each output moves 30 % of the way to the new value, so neighbouring samples resemble each
    // other and a copy that is a fraction of a sample late still correlates.
    y += 0.3f * (x - y);
    v[i] = 1.5f * y;
  }
  return v;
}

// Largest normalised correlation of out[t] with in[t - lag] over the lags.
double BestCorrelation(const std::vector<float>& in, const std::vector<float>& out, size_t from,
                       size_t maxLag, size_t* bestLag) {
  // Starting at 0 means only positive correlation counts. An inverted or silent output returns 0
  // and leaves bestLag as the caller set it.
  double best = 0.0;
  for (size_t lag = 0; lag <= maxLag; ++lag) {
    double xy = 0.0, xx = 0.0, yy = 0.0;
    // from must be at least maxLag, or t - lag wraps below zero; the caller uses 20000 and 4200.
    // Taking every second sample halves the work.
    for (size_t t = from; t < out.size(); t += 2) {
      const double x = in[t - lag];
      const double y = out[t];
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    // Dividing by both energies makes the result independent of gain, at most 1. Silence on either
    // side counts as no match instead of dividing by zero.
    const double c = xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
    if (c > best) {
      best = c;
      *bestLag = lag;
    }
  }
  return best;
}

// Indexed by the quality number. Qualities 2 and 3 run at half the rate, which is why the tests
// below double their delays.
const char* kQualityNames[4] = {"STEREO 16", "MONO 16", "STEREO 8", "MONO 8"};

TEST(GranularProcessor, GrainsCarryTheRecordedInputInEveryQuality) {
  for (int q = 0; q < 4; ++q) {
    Rig rig(PLAYBACK_MODE_GRANULAR, q);
    rig.p().density = 0.2f;  // periodic grains, about six overlapping
    rig.p().size = 0.0f;     // 1,024-sample grains read 1,024 samples behind the write head
    const auto noise = Noise(40000);
    const auto out = rig.Run(noise.size(), [&](size_t t) { return noise[t]; });
    size_t lag = 0;
    // The first 20000 samples are left out so that the recording is well filled before grains are
    // compared with it.
    const double c = BestCorrelation(noise, out, 20000, 4200, &lag);
    EXPECT_GT(c, 0.6) << kQualityNames[q];
    // At half rate 1,024 stored samples span 2,048 input samples, and these qualities add another
    // 44 samples of delay.
    const size_t expected = q >= 2 ? 2048 + 44 : 1024;
    EXPECT_NEAR(static_cast<double>(lag), static_cast<double>(expected), 8.0) << kQualityNames[q];
  }
}

TEST(GranularProcessor, MiddleDensitySchedulesNoGrainsAndTriggerStartsOne) {
  Rig rig(PLAYBACK_MODE_GRANULAR, 0);
  rig.p().density = 0.5f;
  auto out = rig.Run(16000, [](size_t t) { return Sine(440.0, t); });
  EXPECT_EQ(rig.processor->grain_player().active_grains(), 0);
  EXPECT_LT(Rms(out, 8000), 1e-4);
  rig.p().trigger = true;
  // Just one block is run, so the grain is still sounding when it is counted.
  out = rig.Run(32, [](size_t t) { return Sine(440.0, t); });
  EXPECT_EQ(rig.processor->grain_player().active_grains(), 1);
}

TEST(GranularProcessor, GrainPitchTransposesTheRecording) {
  for (int q = 0; q < 4; ++q) {
    Rig rig(PLAYBACK_MODE_GRANULAR, q);
    rig.p().density = 0.8f;
    rig.p().pitch = 12.0f;
    const auto out = rig.Run(32000, [](size_t t) { return Sine(500.0, t); });
    // Twelve semitones double the frequency, 500 to 1000 Hz.
    EXPECT_NEAR(PeakFrequency(out, 16000, 200.0, 2000.0), 1000.0, 20.0) << kQualityNames[q];
  }
}

TEST(GranularProcessor, StretchKeepsPitchWhileTheFrozenMemoryStandsStill) {
  for (int q = 0; q < 4; ++q) {
    for (float pitch : {0.0f, 12.0f}) {
      Rig rig(PLAYBACK_MODE_STRETCH, q);
      rig.p().position = 0.1f;  // inside the recorded second in every quality
      rig.p().pitch = pitch;
      rig.Run(32000, [](size_t t) { return Sine(440.0, t); });
      // Speed 0: recording stops, the windows keep replaying the same stretch at its pitch.
      rig.p().freeze = true;
      // The input is silent, so any tone in the output must come from the frozen memory.
      const auto out = rig.Run(24000, [](size_t) { return 0.0f; });
      const double expected = pitch == 0.0f ? 440.0 : 880.0;
      EXPECT_NEAR(PeakFrequency(out, 8000, 200.0, 2000.0), expected, 20.0)
          << kQualityNames[q] << " pitch " << pitch;
      EXPECT_GT(Rms(out, 8000), 0.05) << kQualityNames[q];
    }
  }
}

TEST(GranularProcessor, StretchTracksAGlideAtItsOwnPitch) {
  // A rising tone recorded live is replayed live: the output follows the input's frequency.
  Rig rig(PLAYBACK_MODE_STRETCH, 0);
  rig.p().size = 0.3f;
  double phase = 0.0;
  std::vector<float> in;
  auto signal = [&](size_t t) {
    const double f = 300.0 + 300.0 * static_cast<double>(t) / 64000.0;
    // The phase is accumulated because the frequency moves: multiplying f by t directly would
    // sweep twice as fast as f says.
    phase += 2.0 * kPi * f / kRate;
    return 0.5f * static_cast<float>(std::sin(phase));
  };
  const auto out = rig.Run(64000, signal);
  // Over the last 8,000 samples the input rises from 562.5 to 600 Hz, so the expected 585 Hz with
  // its margin holds only if the replay keeps up with the recording.
  std::vector<float> tail(out.begin() + 56000, out.end());
  const double f = PeakFrequency(tail, 0, 300.0, 800.0);
  EXPECT_NEAR(f, 585.0, 30.0);
}

TEST(GranularProcessor, LoopingDelayTimeFollowsPosition) {
  for (int q : {0, 2}) {
    for (float position : {0.1f, 0.3f}) {
      Rig rig(PLAYBACK_MODE_LOOPING_DELAY, q);
      rig.p().position = position;
      rig.p().size = 0.0f;  // pitch-shifter window 128: tap at half a window
      // Let the smoothed delay settle, then send a click.
      rig.Run(32000 * 6, [](size_t) { return 0.0f; });
      // The start offset continues the time of the first Run, so the click falls on sample 0 of
      // this output and the index of the peak is the delay itself.
      const auto out = rig.Run(40000, [](size_t t) { return t == 32000 * 6 ? 0.9f : 0.0f; }, 32000 * 6);
      size_t peak = 0;
      for (size_t i = 1; i < out.size(); ++i) {
        if (std::fabs(out[i]) > std::fabs(out[peak])) {
          peak = i;
        }
      }
      const double bufferSize = q == 0 ? 32696.0 : 65400.0;
      const double rateScale = q == 0 ? 1.0 : 2.0;
      // The 64 is half the 128-sample window. Position 0.1 at quality 0 gives 0.1 * 32632 + 66,
      // about 3,329. Position 0.3 at quality 2 gives 19,666.8 * 2 + 44, about 39,378, which with
      // its tolerance still fits in the 40,000 samples run.
      const double expected = (position * (bufferSize - 64.0) + 2.0 + 64.0) * rateScale + (q == 0 ? 0.0 : 44.0);
      EXPECT_NEAR(static_cast<double>(peak), expected, 0.01 * expected + 16.0)
          << kQualityNames[q] << " position " << position;
    }
  }
}

TEST(GranularProcessor, LoopingDelayPitchShifterTransposes) {
  for (int q = 0; q < 4; ++q) {
    for (float pitch : {-12.0f, 7.0f}) {
      Rig rig(PLAYBACK_MODE_LOOPING_DELAY, q);
      rig.p().position = 0.0f;
      rig.p().size = 1.0f;  // longest window: the crossfade's sidebands sit within a few hertz
      rig.p().pitch = pitch;
      const auto out = rig.Run(48000, [](size_t t) { return Sine(600.0, t); });
      // -12 semitones give 300 Hz; 7 give about 899 Hz, for which the nearest scan step is 900.
      const double expected = 600.0 * std::pow(2.0, pitch / 12.0);
      EXPECT_NEAR(PeakFrequency(out, 24000, 200.0, 1500.0), expected, 25.0)
          << kQualityNames[q] << " pitch " << pitch;
    }
  }
}

TEST(GranularProcessor, FrozenLoopPlaysAtThePitchRate) {
  Rig rig(PLAYBACK_MODE_LOOPING_DELAY, 0);
  rig.p().size = 0.6f;
  rig.Run(40000, [](size_t t) { return Sine(400.0, t); });
  rig.p().freeze = true;
  // While frozen, pitch sets the speed of the loop, so 12 semitones turn the recorded 400 Hz into
  // 800 Hz.
  rig.p().pitch = 12.0f;
  const auto out = rig.Run(32000, [](size_t) { return 0.0f; });
  EXPECT_NEAR(PeakFrequency(out, 4000, 200.0, 1500.0), 800.0, 20.0);
}

TEST(GranularProcessor, SpectralModeResynthesizesAHeldSine) {
  for (int q = 0; q < 4; ++q) {
    for (double f : {500.0, 1500.0}) {
      Rig rig(PLAYBACK_MODE_SPECTRAL, q);
      rig.p().size = 0.5f;     // identity warp
      rig.p().texture = 0.5f;  // no quantization
      rig.p().density = 0.5f;  // no phase randomization
      const auto out = rig.Run(48000, [&](size_t t) { return Sine(f, t); });
      EXPECT_NEAR(PeakFrequency(out, 24000, 100.0, 4000.0), f, 20.0) << kQualityNames[q];
      EXPECT_GT(Rms(out, 24000), 0.05) << kQualityNames[q];
    }
  }
}

TEST(GranularProcessor, SpectralOutputArrivesAfterFiveThousandSamples) {
  Rig rig(PLAYBACK_MODE_SPECTRAL, 0);
  const auto out = rig.Run(8192, [](size_t t) { return Sine(1000.0, t); });
  // Frame 0 lands at output 2,048; the input itself arrives 5,120 samples late, the transform's
  // rounding spreads only a trace over the frame before it.
  // (The first block still ramps the dry signal out.)
  EXPECT_EQ(Rms(std::vector<float>(out.begin() + 32, out.begin() + 2048), 0), 0.0);
  // This stretch includes the first block, where the dry signal still fades, so it gets a small
  // limit instead of exact zero.
  EXPECT_LT(Rms(std::vector<float>(out.begin(), out.begin() + 5120), 0), 0.02);
  // Measured from 1,024 samples after the arrival, past the onset.
  EXPECT_GT(Rms(out, 6144), 0.2);
}

TEST(GranularProcessor, SpectralPitchTransposesTheSpectrum) {
  Rig rig(PLAYBACK_MODE_SPECTRAL, 0);
  rig.p().pitch = 12.0f;
  const auto out = rig.Run(48000, [](size_t t) { return Sine(700.0, t); });
  EXPECT_NEAR(PeakFrequency(out, 24000, 100.0, 4000.0), 1400.0, 20.0);
}

TEST(GranularProcessor, DryWetZeroPassesTheDryInputThroughTheSaturator) {
  Rig rig(PLAYBACK_MODE_GRANULAR, 0);
  rig.p().dryWet = 0.0f;
  const auto out = rig.Run(3200, [](size_t t) { return Sine(440.0, t); });
  // Starting at 100 skips the first blocks, where the mix still moves to its new level. The step
  // of 97 is odd, so the checks fall on different places within the 32-frame blocks.
  for (size_t t = 100; t < out.size(); t += 97) {
    // The expected value goes through the same 16-bit rounding as the input of Run.
    const float x = static_cast<float>(ClipToShort(Sine(440.0, t) * 32768.0f)) / 32768.0f;
    // 0.70710677 is the dry gain at level 0, and the tolerance is two 16-bit steps.
    EXPECT_NEAR(out[t], dspkit::SoftSaturate(0.70710677f * x * 0.5f), 1.0f / 16384.0f);
  }
}

TEST(GranularProcessor, QualityChangeOutputsSilenceUntilPrepareAndRestartsRecording) {
  Rig rig(PLAYBACK_MODE_LOOPING_DELAY, 0);
  rig.Run(32000, [](size_t t) { return Sine(440.0, t); });
  // No Prepare follows yet, so the next Process meets a change that is still pending.
  rig.processor->set_quality(1);
  ShortFrame in[32] = {};
  ShortFrame out[32];
  for (auto& f : in) {
    // A loud input, so that zeros in the output cannot simply be passed-on silence.
    f = {10000, 10000};
  }
  rig.processor->Process(in, out, 32);
  for (const auto& f : out) {
    EXPECT_EQ(f.l, 0);
    EXPECT_EQ(f.r, 0);
  }
  rig.processor->Prepare();
  EXPECT_EQ(rig.processor->write_head(0), 0);
}

TEST(GranularProcessor, SwitchAmongNonSpectralModesKeepsTheRecording) {
  Rig rig(PLAYBACK_MODE_GRANULAR, 0);
  rig.Run(6400, [](size_t t) { return Sine(440.0, t); });
  const int32_t head = rig.processor->write_head(0);
  rig.processor->set_playback_mode(PLAYBACK_MODE_LOOPING_DELAY);
  rig.processor->Prepare();
  EXPECT_EQ(rig.processor->write_head(0), head);
  rig.processor->set_playback_mode(PLAYBACK_MODE_SPECTRAL);
  // This Prepare makes the spectral mode take over the memory. Without it the next request would
  // replace the mode before it was ever entered, and the recording would survive.
  rig.processor->Prepare();
  rig.processor->set_playback_mode(PLAYBACK_MODE_GRANULAR);
  rig.processor->Prepare();
  EXPECT_EQ(rig.processor->write_head(0), 0);
}

TEST(GranularProcessor, PersistentDataListsOneBufferPerChannelAndReloadsAcrossQualities) {
  Rig stereo(PLAYBACK_MODE_GRANULAR, 0);
  stereo.Run(3200, [](size_t t) { return Sine(440.0, t); });
  PersistentBlock blocks[3];
  size_t count = 0;
  stereo.processor->PreparePersistentData();
  stereo.processor->GetPersistentData(blocks, &count);
  // One state block and one per channel. It is an ASSERT because the lines below read all three
  // entries.
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(blocks[0].tag, kTagState);
  EXPECT_EQ(blocks[0].size, 12u);
  EXPECT_EQ(blocks[1].size, 65408u);
  EXPECT_EQ(blocks[2].size, 65408u);
  std::vector<uint32_t> words;
  // Builds the stream LoadPersistentData reads: tag, size in bytes, then the data, for each block.
  // The sizes must divide by 4: 12 bytes are 3 words and 65,408 are 16,352.
  for (size_t b = 0; b < count; ++b) {
    words.push_back(blocks[b].tag);
    words.push_back(blocks[b].size);
    const size_t at = words.size();
    // The address for the copy is taken after the resize, which may move the vector's storage.
    words.resize(at + blocks[b].size / 4);
    std::memcpy(words.data() + at, blocks[b].data, blocks[b].size);
  }

  Rig mono(PLAYBACK_MODE_GRANULAR, 1);
  mono.processor->GetPersistentData(blocks, &count);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(blocks[1].size, 118784u);
  // Data saved in stereo is loaded into a mono processor, which has to switch to two channels; its
  // own layout would hold a single buffer of 118,784 bytes.
  ASSERT_TRUE(mono.processor->LoadPersistentData(words.data(), words.size()));
  EXPECT_EQ(mono.processor->num_channels(), 2);
  // Loading also freezes, so live input does not record over the restored sound.
  EXPECT_TRUE(mono.processor->parameters().freeze);
  EXPECT_EQ(mono.processor->write_head(0), stereo.processor->write_head(0));
  EXPECT_EQ(std::memcmp(mono.large.data(), stereo.large.data(), 65408), 0);
  EXPECT_EQ(std::memcmp(mono.small.data(), stereo.small.data(), 65408), 0);

  // A damaged tag stops the walk; a truncated record too.
  words[2 + 3 + 0] ^= 1u;  // "buff" tag of channel 0
  Rig other(PLAYBACK_MODE_GRANULAR, 0);
  EXPECT_FALSE(other.processor->LoadPersistentData(words.data(), words.size()));
  // A second xor with 1 restores the tag, so this load can fail only through its length: 100 words
  // hold the state record and the next header, but just 93 of the 16,352 data words.
  words[5] ^= 1u;
  EXPECT_FALSE(other.processor->LoadPersistentData(words.data(), 100));
}

TEST(GranularProcessor, ExtremeSettingsStayBoundedAndRecover) {
  const float values[] = {0.0f, 1.0f};
  for (int mode = 0; mode < 4; ++mode) {
    for (int q = 0; q < 4; ++q) {
      // One Rig serves both sets of values, so the second extreme starts from whatever the first
      // left in the memories.
      Rig rig(static_cast<PlaybackMode>(mode), q);
      for (float v : values) {
        Parameters& p = rig.p();
        p.position = v;
        p.size = v;
        p.pitch = v > 0.5f ? 48.0f : -48.0f;
        p.density = v;
        p.texture = 1.0f - v;
        p.feedback = 1.0f;
        p.reverb = 1.0f;
        p.spread = 1.0f;
        p.gate = v > 0.5f;
        uint32_t s = 7;
        rig.Run(16000, [&](size_t t) {
          s = s * 1664525u + 1013904223u;
          // Every 1,024 samples, which is also the start of a block, a trigger arrives and freeze
          // is drawn anew: the top two bits of s are zero one time in four.
          if ((t & 1023) == 0) {
            rig.p().trigger = true;
            rig.p().freeze = (s >> 30) == 0;
          }
          return (t & 64) != 0 ? 1.5f : -1.5f;  // beyond full scale
        });
      }
      // Back to ordinary settings: the processor still sounds.
      Parameters& p = rig.p();
      // Resets every parameter, including freeze, gate, feedback and pitch; one left over would
      // distort the recovery check.
      p = Parameters{};
      p.size = 0.5f;
      p.density = 0.8f;
      p.texture = 0.5f;
      p.dryWet = 1.0f;
      // The first 48,000 samples give feedback and reverb time to die down before the level is
      // measured.
      const auto out = rig.Run(64000, [](size_t t) { return Sine(800.0, t); });
      EXPECT_GT(Rms(out, 48000), 0.01) << "mode " << mode << " quality " << q;
    }
  }
}

// Output bits of both channels pinned with the feedback path working: different signals left and
// right, feedback and freeze moving, in the stereo qualities of the granular and looping modes.
TEST(GranularProcessor, FeedbackOutputBitsStayPinned) {
  // One hash runs through all four combinations, so a mismatch does not tell which of them
  // changed.
  uint64_t hash = 0xCBF29CE484222325ull;
  for (const PlaybackMode mode : {PLAYBACK_MODE_GRANULAR, PLAYBACK_MODE_LOOPING_DELAY}) {
    for (const int quality : {0, 2}) {
      Rig rig(mode, quality);
      rig.p().dryWet = 0.7f;
      rig.p().density = 0.8f;
      rig.p().reverb = 0.3f;
      ShortFrame in[32];
      ShortFrame out[32];
      for (size_t block = 0; block < 300; ++block) {
        // Steps through 0, 1/6 and so on up to 1, then starts again.
        rig.p().feedback = static_cast<float>(block % 7) / 6.0f;
        // Freezes blocks 81 to 99 of each hundred, so both edges of a freeze are covered three
        // times.
        rig.p().freeze = block % 100 > 80;
        for (size_t i = 0; i < 32; ++i) {
          const size_t t = block * 32 + i;
          in[i] = {ClipToShort(Sine(440.0, t) * 32768.0f), ClipToShort(Sine(97.0, t, 0.8f) * 32768.0f)};
        }
        // Repeats the call order of Run, which cannot be used here because it sends the same
        // signal to both channels.
        rig.processor->Prepare();
        rig.processor->Process(in, out, 32);
        rig.processor->Prepare();
        for (const ShortFrame& f : out) {
          // The cast to 16 unsigned bits stops a negative sample from being sign-extended across
          // the whole hash.
          hash = (hash ^ static_cast<uint16_t>(f.l)) * 0x100000001B3ull;
          hash = (hash ^ static_cast<uint16_t>(f.r)) * 0x100000001B3ull;
        }
      }
    }
  }
  // Even an inaudible change in rounding or in the order of operations alters this value.
  EXPECT_EQ(hash, 0xc74d76ed5325679full);
}

TEST(GranularTables, ConvertersWindowsAndCompanding) {
  // Decimator keeps a constant; the interpolator's two phases carry twice the even and odd taps.
  SampleRateConverter<-2> down;
  SampleRateConverter<2> up;
  down.Init();
  up.Init();
  FloatFrame in[32], half[16], full[32];
  for (auto& f : in) {
    f = {0.5f, -0.25f};
  }
  // Four passes fill the filters' histories with the constant; only the last frames are checked.
  for (int k = 0; k < 4; ++k) {
    down.Process(in, half, 32);
    up.Process(half, full, 16);
  }
  EXPECT_NEAR(half[15].l, 0.5f, 1e-5f);
  // The two phases add up to 2, so neighbouring output samples average to the constant 0.5.
  EXPECT_NEAR(full[30].l, 1.00743f * 0.5f, 1e-4f);
  EXPECT_NEAR(full[31].l, 0.99257f * 0.5f, 1e-4f);

  for (int n = 0; n < 2048; ++n) {
    const float a = lut_sine_window_4096[n];
    const float b = lut_sine_window_4096[n + 2048];
    // Two windows half a length apart have squares that add up to 1, so applying the window twice
    // with 50 % overlap keeps the level even.
    ASSERT_NEAR(a * a + b * b, 1.0f, 1e-5f);
    // n = 0 reads entry 4096, so the table needs one entry more than its name says.
    ASSERT_EQ(lut_sine_window_4096[n], lut_sine_window_4096[4096 - n]);
  }
  EXPECT_NEAR(lut_sine_window_4096[1024], 0.70710677f, 1e-6f);

  // Codes 0 to 127 are the negative half, rising to 0; codes 128 to 255 fall from the positive
  // peak to 0.
  EXPECT_EQ(lut_ulaw[0], -32124);
  EXPECT_EQ(lut_ulaw[127], 0);
  EXPECT_EQ(lut_ulaw[128], 32124);
  EXPECT_EQ(lut_ulaw[255], 0);
  for (int v = -32768; v < 32768; v += 37) {
    const int16_t decoded = lut_ulaw[EncodeULaw(static_cast<int16_t>(v))];
    // The code's steps grow with level, so the error may be 7 % of the value, but at least 140,
    // which governs below a magnitude of 2,000. At -32768 the table ends at -32124, an error of
    // 644.
    ASSERT_NEAR(decoded, v, std::max(140.0, std::fabs(v) * 0.07)) << v;
  }
  EXPECT_FLOAT_EQ(lut_xfade_out[0], 0.70710677f);
  EXPECT_FLOAT_EQ(lut_xfade_in[16], 0.70710677f);
}

}  // namespace
}  // namespace grainfield
