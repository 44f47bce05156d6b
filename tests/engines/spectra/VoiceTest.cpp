/*
 * Checks the spectra voice from outside: tests feed it a patch and modulations, render short
 * blocks, and judge the resulting 16-bit frames by pitch, level or exact value. A rig owns the
 * memory, the voice and two growing recordings, so successive runs on one rig continue the same
 * sound and the same internal state. The voice tests depend on that history, since trigger delay,
 * gate, envelope and engine selection carry over from block to block. The output stage is also
 * driven on its own, with hand-made buffers, to pin down conversion, limiting and gate filtering
 * per channel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "Measure.h"
#include "engines/spectra/Voice.h"

namespace {

using namespace spectra_test;

// At the 48 kHz engine rate one block lasts 0.25 ms, so a run of 2000 blocks gives 24000 frames,
// or half a second.
constexpr size_t kBlock = 12;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Members are initialised in the order declared: the arena must come before the allocator that
// takes its address, and the voice is initialised last, in the constructor body. The allocator
// points into this same object, so a copied rig would still refer to the arena of the first one.
struct VoiceRig {
  alignas(16) unsigned char arena[32768];
  dspkit::BufferAllocator allocator{arena, sizeof(arena)};
  spectra::Voice voice;
  std::vector<float> main;
  std::vector<float> aux;

  VoiceRig() { voice.Init(&allocator); }

  // Renders blocks and appends the frames as raw 16-bit values.
  void Run(const spectra::Patch& patch, const spectra::Modulations& mods, size_t blocks) {
    // The samples are stored as floats without rescaling, so levels in these tests are in 16-bit
    // units: full scale is about 32767 and silence reads as 1.
    spectra::Voice::Frame frames[kBlock];
    for (size_t b = 0; b < blocks; ++b) {
      voice.Render(patch, mods, frames, kBlock);
      for (const auto& f : frames) {
        main.push_back(f.main);
        aux.push_back(f.aux);
      }
    }
  }
  void Clear() {
    main.clear();
    aux.clear();
  }
};

// The rig lives on the heap, which keeps its arena off the stack and its address fixed when the
// pointer is returned.
std::unique_ptr<VoiceRig> MakeRig() { return std::make_unique<VoiceRig>(); }

// Fields not set here keep the defaults of Patch. Tests that measure pitch or level override the
// timbre for the engine they use.
spectra::Patch PatchFor(int32_t engine, float note = 60.0f) {
  spectra::Patch p;
  p.engine = engine;
  p.note = note;
  p.harmonics = 0.5f;
  p.timbre = 0.5f;
  p.morph = 0.3f;
  p.decay = 0.5f;
  p.colour = 0.5f;
  return p;
}

TEST(Voice, UnpatchedNotePlaysAtPitchOnBothEngines) {
  for (int32_t engine : {0, 8}) {
    for (float note : {48.0f, 69.0f}) {
      auto rig = MakeRig();
      spectra::Patch p = PatchFor(engine, note);
      p.timbre = engine == 8 ? 0.0f : 0.8f;
      rig->Run(p, spectra::Modulations{}, 2000);
      // The frequency is in cycles per sample, not Hz. The measurement skips the first 2400
      // samples, 50 ms, to leave out the start of the sound.
      const double f = spectra::NoteFrequency(note);
      EXPECT_NEAR(Cents(PeakFrequency(rig->main, f, 1.0, 2400), f), 0.0, 1.0)
          << "engine " << engine << " note " << note;
      EXPECT_GT(Rms(rig->main, 2400), 2000.0) << "the gate is bypassed: full level";
      EXPECT_EQ(rig->voice.active_engine(), engine);
    }
  }
  // Note 69 at the 48 kHz engine rate: 440 Hz plus about 4.6 cents.
  auto rig = MakeRig();
  // The note table assumes the nominal rate of about 47,872.34 Hz, so playing at 48 kHz raises the
  // pitch by 48000 / 47872.34 = 1.00267, which is 4.6 cents. The peak is searched in cycles per
  // sample and multiplied back to Hz for the comparison.
  rig->Run(PatchFor(0, 69.0f), spectra::Modulations{}, 2000);
  EXPECT_NEAR(Cents(PeakFrequency(rig->main, 440.0 / kEngineRate, 1.0, 2400) * kEngineRate, 440.0), 4.6, 1.0);
}

TEST(Voice, FmAmountKnobOffsetsThePitchWhenNothingIsPatched) {
  auto rig = MakeRig();
  spectra::Patch p = PatchFor(8, 60.0f);
  p.timbre = 0.0f;
  p.fmAmount = 1.0f;  // depth 1 x 0.95 x 1.05 semitones
  rig->Run(p, spectra::Modulations{}, 2000);
  const double f = spectra::NoteFrequency(60.0f);
  // 1 x 0.95 x 1.05 = 0.9975 semitones, hence 99.75 cents above the unmodified note.
  EXPECT_NEAR(Cents(PeakFrequency(rig->main, f, 2.0, 2400), f), 99.75, 1.0);
}

TEST(Voice, SlotsWithoutAnEngineAreSilent) {
  for (int32_t slot = 0; slot < 24; ++slot) {
    for (int patched = 0; patched < 2; ++patched) {
      auto rig = MakeRig();
      // A slot that holds a real engine is skipped; the break leaves just the inner loop, so the
      // next slot is still visited.
      if (dynamic_cast<spectra::SilentEngine*>(rig->voice.engine(slot)) == nullptr) break;
      spectra::Modulations m;
      // In the second pass the trigger and the level are both patched and high, so the silence has
      // to come from the engine and not from a closed gate.
      m.triggerPatched = static_cast<uint8_t>(patched);
      m.levelPatched = static_cast<uint8_t>(patched);
      m.level = 1.0f;
      m.trigger = 1.0f;
      rig->Run(PatchFor(slot), m, 50);
      for (size_t i = 0; i < rig->main.size(); ++i) {
        // Silence converts to the 16-bit value 1 (truncate, then add 1).
        ASSERT_EQ(rig->main[i], 1.0f) << "slot " << slot << " sample " << i;
        ASSERT_EQ(rig->aux[i], 1.0f) << "slot " << slot << " sample " << i;
      }
      EXPECT_EQ(rig->voice.active_engine(), slot);
    }
  }
}

TEST(Voice, TriggerReachesTheEngineFourBlocksLater) {
  auto rig = MakeRig();
  spectra::Patch p = PatchFor(8);
  spectra::Modulations m;
  m.triggerPatched = 1;
  // Ten blocks with the trigger low come first, so that the following step to 1 is a genuine rise
  // and the envelope starts from 0.
  rig->Run(p, m, 10);
  m.trigger = 1.0f;
  for (int block = 0; block < 4; ++block) {
    rig->Run(p, m, 1);
    EXPECT_EQ(rig->voice.decay_envelope(), 0.0f) << "block " << block << " after the rise";
  }
  rig->Run(p, m, 1);
  const float decayFactor = 1.0f - 2.0f * 0.05f * dspkit::PitchRatio(-96.0f * p.decay);
  EXPECT_FLOAT_EQ(rig->voice.decay_envelope(), decayFactor) << "restarted at 1, one block of decay";
  rig->Run(p, m, 1);
  // The trigger is still high here. A second factor, rather than a fresh restart, shows that a
  // held trigger fires once and that the decay multiplies once per block.
  EXPECT_FLOAT_EQ(rig->voice.decay_envelope(), decayFactor * decayFactor);
}

TEST(Voice, TriggerThresholdsHaveHysteresis) {
  auto rig = MakeRig();
  spectra::Patch p = PatchFor(8);
  spectra::Modulations m;
  m.triggerPatched = 1;
  auto runLevel = [&](float level, size_t blocks) {
    m.trigger = level;
    rig->Run(p, m, blocks);
  };
  runLevel(0.3f, 20);
  EXPECT_EQ(rig->voice.decay_envelope(), 0.0f) << "exactly 0.3 does not rise";
  // Eight blocks cover the four blocks of trigger delay and leave the envelope a few blocks of
  // decay, still well above 0.5.
  runLevel(0.31f, 8);
  EXPECT_GT(rig->voice.decay_envelope(), 0.5f);
  runLevel(0.0f, 0);
  runLevel(0.1f, 60);  // still high: 0.1 is not below 0.1
  const float decayed = rig->voice.decay_envelope();
  runLevel(1.0f, 8);
  // Without a restart the envelope goes on falling during these eight blocks; a false rise would
  // have lifted it back near 1.
  EXPECT_LT(rig->voice.decay_envelope(), decayed) << "no new rise without a fall below 0.1";
  runLevel(0.05f, 8);
  // Five blocks are the shortest run that shows the restart: four of delay, then the one in which
  // the envelope begins again and decays once.
  runLevel(1.0f, 5);
  EXPECT_GT(rig->voice.decay_envelope(), 0.9f) << "fell below 0.1, rose again";
}

// RMS of the main output in windows of 480 samples (10 ms).
std::vector<double> Envelope(const std::vector<float>& x) {
  std::vector<double> e;
  // Each window spans 40 blocks, and an incomplete window at the end is dropped.
  for (size_t i = 0; i + 480 <= x.size(); i += 480) e.push_back(Rms(x, i, i + 480));
  return e;
}

TEST(Voice, LowPassGateOpensOnTheTriggerAndDecaysWithTheDecayKnob) {
  auto tailAfterTrigger = [](float decay) {
    auto rig = MakeRig();
    spectra::Patch p = PatchFor(8, 60.0f);
    p.timbre = 0.0f;
    p.decay = decay;
    spectra::Modulations m;
    m.triggerPatched = 1;
    // 400 blocks are 4800 samples, so windows 0 to 9 lie before the trigger and window 10 begins
    // with it. The 4008 blocks that follow bring the total to 110 full windows, and window 60
    // starts half a second after the rise.
    rig->Run(p, m, 400);  // 10 windows before the trigger
    m.trigger = 1.0f;
    rig->Run(p, m, 8);
    m.trigger = 0.0f;
    rig->Run(p, m, 4000);
    return Envelope(rig->main);
  };
  const std::vector<double> shortTail = tailAfterTrigger(0.2f);
  const std::vector<double> longTail = tailAfterTrigger(0.7f);
  // Silence has an RMS of 1 rather than 0 because of the conversion offset, so the limit sits just
  // above that.
  EXPECT_LT(shortTail[9], 2.0) << "closed before the trigger";
  const double peak = *std::max_element(shortTail.begin() + 10, shortTail.begin() + 20);
  EXPECT_GT(peak, 2000.0) << "opens after the trigger";
  EXPECT_LT(shortTail[60], peak * 0.01) << "short decay: closed again after half a second";
  EXPECT_GT(longTail[60], shortTail[60] * 10.0) << "longer decay rings longer";
  // Comparing windows 100 ms apart, from 200 ms after the trigger on, avoids judging small
  // ripples. The 5 % and the constant 5 leave room for beating and for the floor of 1 once the
  // gate has closed.
  for (size_t i = 30; i + 10 < shortTail.size(); i += 10) {
    EXPECT_LE(shortTail[i + 10], shortTail[i] * 1.05 + 5.0) << "the tail only falls";
  }
}

TEST(Voice, LevelInputDrivesTheGateWhenPatched) {
  auto levelRms = [](float level) {
    auto rig = MakeRig();
    spectra::Patch p = PatchFor(0, 60.0f);
    p.timbre = 0.8f;
    spectra::Modulations m;
    m.levelPatched = 1;
    m.level = level;
    rig->Run(p, m, 1000);
    // Skipping 6000 samples drops the first half of the run, so the gate has settled at the level.
    return Rms(rig->main, 6000);
  };
  const double closed = levelRms(0.0f);
  const double half = levelRms(0.2f);
  const double open = levelRms(1.0f);
  EXPECT_LT(closed, 2.0);
  EXPECT_GT(half, closed * 20.0);
  EXPECT_GT(open, half * 1.2);
}

TEST(Voice, EngineSelectionHasHysteresis) {
  auto rig = MakeRig();
  spectra::Patch p = PatchFor(5);
  spectra::Modulations m;
  // Turns a wanted slot position into the modulation that reaches it: the patch supplies 5 and the
  // input adds 23 slots per unit, so 5.57 needs 0.57 / 23. The calls depend on their order,
  // because each starts from the engine the previous one left active: going up, 5.53 keeps 5 and
  // 5.57 moves to 6; going down, 5.47 keeps 6 and 5.43 returns to 5.
  auto selectAt = [&](float x) {
    m.engine = (x - 5.0f) / 23.0f;
    rig->Run(p, m, 1);
    return rig->voice.active_engine();
  };
  EXPECT_EQ(selectAt(5.0f), 5);
  EXPECT_EQ(selectAt(5.53f), 5);
  EXPECT_EQ(selectAt(5.57f), 6);
  EXPECT_EQ(selectAt(5.47f), 6);
  EXPECT_EQ(selectAt(5.43f), 5);
  EXPECT_EQ(selectAt(40.0f), 23) << "limited to the last slot";
  EXPECT_EQ(selectAt(-40.0f), 0) << "limited to the first slot";
}

TEST(Voice, EngineCvIsSampledOnTheTriggerWhenPatched) {
  auto rig = MakeRig();
  spectra::Patch p = PatchFor(0);
  spectra::Modulations m;
  m.triggerPatched = 1;
  m.engine = 8.0f / 23.0f;
  rig->Run(p, m, 2);
  EXPECT_EQ(rig->voice.active_engine(), 0) << "no trigger yet: the held value (0) counts";
  m.trigger = 1.0f;
  // Five blocks let the delayed trigger arrive. It then stays high, so the later change of the
  // input to 0 comes without a new rise.
  rig->Run(p, m, 5);
  EXPECT_EQ(rig->voice.active_engine(), 8);
  m.engine = 0.0f;
  rig->Run(p, m, 5);
  EXPECT_EQ(rig->voice.active_engine(), 8) << "held until the next trigger";
}

TEST(StereoPostProcessor, BypassConversionAndLimiter) {
  spectra::StereoPostProcessor post;
  post.Init();
  float main[kBlock];
  float aux[kBlock];
  short out[2 * kBlock];
  // Main level, aux level and the first frame each gives (gain 1, gain 0.5).
  const struct {
    float main, aux;
    short main_out, aux_out;
  } cases[] = {{0.0f, 0.0f, 1, 1}, {1.0f, 2.0f, 1 - 32767, 1 - 32767}, {-2.0f, 0.5f, 32767, -8190}};
  // Conversion inverts the sign. In the last case aux is 0.5 x 0.5 = 0.25, times -32767 =
  // -8191.75, truncated to -8191, plus 1 = -8190; main reaches 65535 and is held at 32767.
  for (const auto& c : cases) {
    std::fill(main, main + kBlock, c.main);
    std::fill(aux, aux + kBlock, c.aux);
    post.Process(1.0f, 0.5f, true, 1.0f, 0.5f, 0.0f, main, aux, out, kBlock);
    EXPECT_EQ(out[0], c.main_out) << c.main;
    EXPECT_EQ(out[1], c.aux_out) << c.aux;
  }

  // Each channel has its own limiter: a steady 1.0 driven by 3 settles at 0.8 and leaves the
  // other channel's envelope where it was.
  for (size_t limited : {0u, 1u}) {
    // A fresh processor per pass gives both channels their initial envelope again, which is the
    // 0.5 expected below for the channel that is not limited.
    spectra::StereoPostProcessor post;
    post.Init();
    for (int block = 0; block < 400; ++block) {
      std::fill(main, main + kBlock, 1.0f);
      std::fill(aux, aux + kBlock, 1.0f);
      // A negative gain switches that channel to its limiter, with the magnitude as drive; the
      // output keeps the same polarity as with a positive gain. The envelope follows the driven
      // level, 1.0 x 3.
      post.Process(limited == 0 ? -3.0f : 1.0f, limited == 1 ? -3.0f : 1.0f, true, 1.0f, 0.5f, 0.0f,
                   main, aux, out, kBlock);
    }
    EXPECT_NEAR(post.limiter_envelope(limited), 3.0f, 0.01f) << limited;
    EXPECT_EQ(post.limiter_envelope(1 - limited), 0.5f) << limited;
    EXPECT_NEAR(out[2 * (kBlock - 1) + limited], 1 - 0.8 * 32767, 20.0) << limited;
    EXPECT_EQ(out[2 * (kBlock - 1) + 1 - limited], 1 - 32767) << limited;
  }
}

TEST(StereoPostProcessor, ConvertsEveryValueAsTruncationPlusOneWithin16Bits) {
  // Each value times -32767 (gain 1) on main, and in reverse order on aux, for every count up to
  // the table's length, so that whole groups of four and the rest both convert; nothing past the
  // last frame is written.
  const float values[] = {kNan, 0.0f, -0.0f, kInf, -kInf, 0.5f, -0.5f, 1e9f,
                          -1e9f, 1.0f, -1.0f, 1.2f, kNan, -1.2f, 0.99999f};
  // Fifteen values make three groups of four and a rest of three, and the NaN at index 12 falls in
  // that rest for counts 13 to 15.
  constexpr size_t kCount = std::size(values);
  // NaN is handled first because neither clamp nor the integer cast gives it a defined result. The
  // clamp to 40000 keeps infinities and huge values within the range of int, yet lies outside 16
  // bits, so it alters no result that would fit. For example 0.5 gives -16383.5, then -16383, then
  // -16382, while plus infinity ends at -32768.
  const auto expected = [](float in) -> int {
    const float y = in * -32767.0f;
    if (std::isnan(y)) return 1;
    const float held = std::clamp(y, -40000.0f, 40000.0f);
    return std::clamp(static_cast<int>(held) + 1, -32768, 32767);
  };
  for (size_t count = 1; count <= kCount; ++count) {
    spectra::StereoPostProcessor post;
    post.Init();
    float main[kCount];
    float aux[kCount];
    std::copy(values, values + count, main);
    std::reverse_copy(values, values + count, aux);
    // The marker -7 fills the buffer beforehand, so a write beyond the last frame shows up as a
    // changed value.
    std::vector<short> out(2 * kCount, short{-7});
    post.Process(1.0f, 1.0f, true, 1.0f, 0.5f, 0.0f, main, aux, out.data(), count);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(out[2 * i], expected(values[i])) << "value " << values[i] << " count " << count;
      EXPECT_EQ(out[2 * i + 1], expected(values[count - 1 - i])) << "count " << count;
    }
    for (size_t i = 2 * count; i < out.size(); ++i) {
      EXPECT_EQ(out[i], -7) << "past the last frame, count " << count;
    }
  }
}

TEST(StereoPostProcessor, GateRunsEachChannelAsItsOwnFilter) {
  // Both channels through the gate together give, per channel, what one channel alone gives
  // with silence on the other, block after block with ramping gains; and the gate is linear, so
  // the same signal at gains 1 and 0.7 comes out in that ratio.
  constexpr float kAuxGain = 0.7f;
  // Input is copied block by block into local buffers, so the caller's signals stay unchanged for
  // the next run. The gate settings depend on the block number alone, which gives each run the
  // same sequence of gains: level climbs from 0 to 0.9 over ten blocks and starts again.
  const auto run = [](const float* main, const float* aux, size_t blocks) {
    spectra::StereoPostProcessor post;
    post.Init();
    std::vector<short> frames;
    for (size_t b = 0; b < blocks; ++b) {
      float m[kBlock];
      float a[kBlock];
      std::copy(main + b * kBlock, main + (b + 1) * kBlock, m);
      std::copy(aux + b * kBlock, aux + (b + 1) * kBlock, a);
      short out[2 * kBlock];
      const float level = 0.1f * static_cast<float>(b % 10);
      post.Process(1.0f, kAuxGain, false, level, 0.02f + 0.01f * static_cast<float>(b % 5), 0.3f, m, a,
                   out, kBlock);
      frames.insert(frames.end(), out, out + 2 * kBlock);
    }
    return frames;
  };
  constexpr size_t kBlocks = 40;
  std::vector<float> main(kBlocks * kBlock);
  std::vector<float> aux(kBlocks * kBlock);
  const std::vector<float> silence(kBlocks * kBlock, 0.0f);
  for (size_t i = 0; i < main.size(); ++i) {
    main[i] = std::sin(0.05f * static_cast<float>(i));
    aux[i] = (i % 17) < 8 ? 0.9f : -0.6f;
  }
  const std::vector<short> both = run(main.data(), aux.data(), kBlocks);
  const std::vector<short> main_alone = run(main.data(), silence.data(), kBlocks);
  const std::vector<short> aux_alone = run(silence.data(), aux.data(), kBlocks);
  const std::vector<short> same = run(main.data(), main.data(), kBlocks);
  int moving = 0;
  for (size_t i = 0; i < kBlocks * kBlock; ++i) {
    // Equality is exact: any leakage from one channel's filter state or gain into the other would
    // change at least some samples.
    EXPECT_EQ(both[2 * i], main_alone[2 * i]) << i;
    EXPECT_EQ(both[2 * i + 1], aux_alone[2 * i + 1]) << i;
    // The conversion offset of 1 has to be removed before the ratio holds. A main value of 1001
    // stands for 1000, so aux should be near 701; the tolerance covers truncation on both sides.
    EXPECT_NEAR(same[2 * i + 1] - 1, kAuxGain * (same[2 * i] - 1), 2.0) << i;
    // Counts frames where both channels are clearly audible, since the comparisons above would
    // also hold if the gate stayed shut.
    moving += std::abs(both[2 * i]) > 100 && std::abs(both[2 * i + 1]) > 100 ? 1 : 0;
  }
  EXPECT_GT(moving, 100) << "both channels pass the gate";
}

TEST(Voice, IsDeterministicAndPlaysTheNote) {
  auto a = MakeRig();
  auto b = MakeRig();
  spectra::Patch p = PatchFor(8, 55.0f);
  spectra::Modulations m;
  m.triggerPatched = 1;
  for (int n = 0; n < 2000; ++n) {
    // The trigger is high for 20 blocks and low for 20, each longer than the four-block delay, so
    // 50 rises reach each voice while the timbre sweeps from 0 to almost 1.
    m.trigger = (n % 40) < 20 ? 1.0f : 0.0f;
    p.timbre = 0.0005f * n;
    a->Run(p, m, 1);
    b->Run(p, m, 1);
  }
  EXPECT_EQ(a->main, b->main);
  EXPECT_EQ(a->aux, b->aux);
  // What both play is the note: the gated tone's strongest component near note 55 lies on it.
  const double f = spectra::NoteFrequency(55.0f);
  EXPECT_NEAR(Cents(PeakFrequency(a->main, f, 1.0, 480), f), 0.0, 2.0);
  EXPECT_GT(Rms(a->main, 480), 1000.0) << "the triggers open the gate";
}

// Every field at its extremes, beyond them and non-finite, on every slot: output stays 16-bit
// (trivially) and the voice is not poisoned, playing normally once the inputs are sane again.
TEST(Voice, ExtremeAndNonFiniteControlsNeverPoisonTheVoice) {
  const float values[] = {-1e9f, -120.0f, -1.0f, 0.0f, 0.5f, 1.0f, 120.0f, 1e9f, kNan, kInf, -kInf};
  for (int32_t slot : {0, 8, 3, 17}) {
    // One rig serves every value and field of a slot, so damage done by any single setting would
    // persist until the final check.
    auto rig = MakeRig();
    int n = 0;
    for (float v : values) {
      for (int field = 0; field < 18; ++field) {
        spectra::Patch p = PatchFor(slot);
        spectra::Modulations m;
        float* patchFields[] = {&p.note, &p.harmonics, &p.timbre, &p.morph, &p.fmAmount,
                                &p.timbreAmount, &p.morphAmount, &p.decay, &p.colour};
        // The last entry points at the patch note again, which fills the table to nine. Fields 0
        // to 8 index the first table and 9 to 17 this one.
        float* modFields[] = {&m.engine, &m.note, &m.frequency, &m.harmonics, &m.timbre,
                              &m.morph, &m.trigger, &m.level, &p.note};
        if (field < 9) {
          *patchFields[field] = v;
        } else {
          *modFields[field - 9] = v;
        }
        // The patched flags come from the low three bits of a running count: at n = 5, binary 101,
        // frequency, timbre, morph and level are patched and the trigger is not.
        m.frequencyPatched = m.timbrePatched = m.morphPatched = static_cast<uint8_t>(n & 1);
        m.triggerPatched = static_cast<uint8_t>((n >> 1) & 1);
        m.levelPatched = static_cast<uint8_t>((n >> 2) & 1);
        ++n;
        rig->Run(p, m, 3);
      }
    }
    // Discards the recording but leaves the voice's state as it is, so the measurement covers
    // normal settings played after the extreme ones.
    rig->Clear();
    spectra::Patch sane = PatchFor(slot, 60.0f);
    sane.timbre = slot == 8 ? 0.0f : 0.8f;
    rig->Run(sane, spectra::Modulations{}, 2000);
    if (slot == 0 || slot == 8) {
      const double f = spectra::NoteFrequency(60.0f);
      EXPECT_NEAR(Cents(PeakFrequency(rig->main, f, 1.0, 2400), f), 0.0, 1.0) << "slot " << slot;
      EXPECT_GT(Rms(rig->main, 2400), 2000.0) << "slot " << slot;
    }
  }
}

}  // namespace
