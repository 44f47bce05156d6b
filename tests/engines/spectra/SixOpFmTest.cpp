// Six-operator FM: patch unpacking and the generated banks, algorithm compilation, envelopes,
// the voice's pitch and every algorithm under each operator's envelope, and the engine's patch
// selection, voice alternation, sustain scrubbing and arena hygiene.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "EngineRender.h"
#include "engines/spectra/FmBanks.h"
#include "engines/spectra/SixOpEngine.h"
#include "engines/spectra/SixOpVoice.h"
#include "engines/spectra/Voice.h"

namespace {

using namespace spectra_test;
using spectra::fm::Patch;

// Rate handed to the voice, envelope and LFO under test, and the divisor that turns hertz into
// cycles per sample: 440 Hz becomes about 0.00919.
constexpr double kSixOpRate = 47872.34;

// One operator as written into a packed patch.
struct OpSpec {
  // The first three rates and levels serve the held note and the fourth the release. Rate 99 is
  // the highest that survives unpacking, so by default the stages are as fast as they can be.
  std::array<int, 4> rates{99, 99, 99, 99};
  // The last level is 0, so a released operator falls to silence.
  std::array<int, 4> levels{99, 99, 99, 0};
  int output = 99;
  int coarse = 1;
  int fine = 0;
  // The middle of the range 0 to 14 that unpacking allows; the tuning tests rely on it to leave
  // the pitch alone.
  int detune = 7;
  // 0 makes the frequency follow the note through the coarse ratio; 1 fixes it, with coarse
  // choosing the frequency instead.
  int mode = 0;
  int breakPoint = 39;
  int leftDepth = 0;
  int rightDepth = 0;
  int leftCurve = 0;
  int rightCurve = 0;
  int rateScaling = 0;
  int ams = 0;
  int velocity = 0;
};

// A whole patch before packing. The defaults give a plain, in-tune sound, so a test sets just the
// fields it is about.
struct PatchSpec {
  std::array<OpSpec, 6> ops;
  std::array<int, 4> pitchRates{99, 99, 99, 99};
  // Equal levels of 50 keep the pitch envelope flat, which the tuning tests depend on.
  std::array<int, 4> pitchLevels{50, 50, 50, 50};
  // Algorithms count from 0, so 31 is the last of the 32; in it every operator is a carrier.
  int algorithm = 31;
  int feedback = 0;
  int resetPhase = 1;
  int lfoRate = 35;
  int lfoDelay = 0;
  int lfoPitchDepth = 0;
  int lfoAmpDepth = 0;
  int lfoResetPhase = 0;
  int lfoWaveform = 0;
  int pms = 0;
  // The middle of the allowed 0 to 48, which plays the note without transposing it.
  int transpose = 24;
};

// Writes the classic 128-byte layout without limiting anything (the caller may overflow fields).
std::array<uint8_t, 128> Pack(const PatchSpec& p) {
  // Starts from zero bytes. The six operators take 17 bytes each, filling 0 to 101, the common
  // fields run from 102 to 117, and the ten-character name ends the block at 127.
  std::array<uint8_t, 128> d{};
  for (int k = 0; k < 6; ++k) {
    const OpSpec& o = p.ops[k];
    uint8_t* b = d.data() + 17 * k;
    for (int i = 0; i < 4; ++i) {
      b[i] = static_cast<uint8_t>(o.rates[i]);
      b[4 + i] = static_cast<uint8_t>(o.levels[i]);
    }
    b[8] = static_cast<uint8_t>(o.breakPoint);
    b[9] = static_cast<uint8_t>(o.leftDepth);
    b[10] = static_cast<uint8_t>(o.rightDepth);
    // Two curves share a byte, two bits each: left 2 and right 3 give 2 + 12 = 14.
    b[11] = static_cast<uint8_t>(o.leftCurve | (o.rightCurve << 2));
    // Rate scaling has the low three bits and detune starts at bit 3: 5 and 11 give 5 + 88 = 93.
    b[12] = static_cast<uint8_t>(o.rateScaling | (o.detune << 3));
    b[13] = static_cast<uint8_t>(o.ams | (o.velocity << 2));
    b[14] = static_cast<uint8_t>(o.output);
    b[15] = static_cast<uint8_t>(o.mode | (o.coarse << 1));
    b[16] = static_cast<uint8_t>(o.fine);
  }
  for (int i = 0; i < 4; ++i) {
    d[102 + i] = static_cast<uint8_t>(p.pitchRates[i]);
    d[106 + i] = static_cast<uint8_t>(p.pitchLevels[i]);
  }
  d[110] = static_cast<uint8_t>(p.algorithm);
  // Feedback has three bits before the phase reset flag. A feedback of 15 with the flag at 0 is
  // stored as 15, which reads back as feedback 7 with the flag set.
  d[111] = static_cast<uint8_t>(p.feedback | (p.resetPhase << 3));
  d[112] = static_cast<uint8_t>(p.lfoRate);
  d[113] = static_cast<uint8_t>(p.lfoDelay);
  d[114] = static_cast<uint8_t>(p.lfoPitchDepth);
  d[115] = static_cast<uint8_t>(p.lfoAmpDepth);
  // Three fields in one byte: reset flag 1, waveform 4 and sensitivity 5 give 1 + 8 + 80 = 89. The
  // cast drops whatever a too-large sensitivity pushes past bit 7.
  d[116] = static_cast<uint8_t>(p.lfoResetPhase | (p.lfoWaveform << 1) | (p.pms << 4));
  d[117] = static_cast<uint8_t>(p.transpose);
  const char* name = "TEST PATCH";
  for (int i = 0; i < 10; ++i) d[118 + i] = static_cast<uint8_t>(name[i]);
  return d;
}

// Sends a spec through the packed bytes and back, so the voice tests use patches that went through
// the same masking and limiting as stored ones.
Patch Unpacked(const PatchSpec& spec) {
  const std::array<uint8_t, 128> packed = Pack(spec);
  Patch patch{};
  patch.Unpack(packed.data());
  return patch;
}

// A patch of one audible sine: operator 0 alone on algorithm 31 (all carriers).
PatchSpec SingleSine() {
  PatchSpec p;
  // Algorithm 31 makes all six operators audible, so the other five have to be turned down for a
  // single sine to remain.
  for (int k = 1; k < 6; ++k) p.ops[k].output = 0;
  return p;
}

// A fm::Voice<6> with its compiled algorithms, rendered in blocks with a held gate.
struct VoiceRig {
  spectra::fm::Algorithms<6> algorithms;
  spectra::fm::Voice<6> voice;
  // The rig keeps its own copy because the voice is given a pointer to it; the patch passed in is
  // often a temporary that is gone after construction.
  Patch patch{};

  explicit VoiceRig(const Patch& p) : patch(p) {
    // The voice receives a pointer to these algorithms, so they are compiled before it is
    // initialised.
    algorithms.Init();
    voice.Init(&algorithms, static_cast<float>(kSixOpRate));
    voice.SetPatch(&patch);
  }

  // Takes the parameters by value and rewrites the gate for every block. The gate is decided at
  // block starts: with gateSamples 30 and blocks of 24, the blocks at 0 and 24 are both high. On a
  // new rig the first block is silent, as the voice uses it for setup.
  std::vector<float> Render(spectra::fm::Voice<6>::Parameters parameters, size_t samples,
                            size_t gateSamples, size_t block = 24) {
    std::vector<float> out(samples, 0.0f);
    // The scratch buffers hold 24 samples, so block must not exceed 24.
    float mod1[24];
    float mod2[24];
    // Whole blocks only: a remainder shorter than a block is not rendered and stays zero, for
    // instance the last 4 of 100 samples with blocks of 24.
    for (size_t i = 0; i + block <= samples; i += block) {
      parameters.gate = i < gateSamples ? 1 : 0;
      // Entry 0 is the audio output and 1 and 2 are modulation buffers. Entry 3 repeats the second
      // of them, so that every index used by the compiled calls points to valid memory.
      float* buffers[4] = {&out[i], mod1, mod2, mod2};
      voice.Render(parameters, buffers, block);
    }
    return out;
  }
};

// Leaves the gate alone: VoiceRig::Render sets it for each block, and a test that calls the voice
// directly has to set it itself.
spectra::fm::Voice<6>::Parameters Held(float note) {
  spectra::fm::Voice<6>::Parameters p;
  p.note = note;
  p.velocity = 1.0f;
  return p;
}

// ---------------------------------------------------------------------------------------------
// Patches and banks

TEST(SixOpPatch, UnpacksTheDocumentedExampleOfTheFirstBank) {
  Patch p{};
  p.Unpack(spectra::fm_bank_0);
  const Patch::Operator& op = p.op[0];
  // Comparing whole arrays makes a failure print all four values at once.
  EXPECT_EQ((std::array<int, 4>{op.rate[0], op.rate[1], op.rate[2], op.rate[3]}),
            (std::array<int, 4>{99, 58, 99, 60}));
  EXPECT_EQ((std::array<int, 4>{op.level[0], op.level[1], op.level[2], op.level[3]}),
            (std::array<int, 4>{99, 0, 0, 0}));
  EXPECT_EQ(op.outputLevel, 79);
  EXPECT_EQ(op.coarse, 1);
  EXPECT_EQ(op.fine, 0);
  EXPECT_EQ(op.detune, 7);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.pitchEnvelopeLevel[i], 50);
  EXPECT_EQ(p.algorithm, 13);
  EXPECT_EQ(p.feedback, 7);
  EXPECT_EQ(p.resetPhase, 1);
  EXPECT_EQ(p.lfoRate, 35);
  EXPECT_EQ(p.lfoWaveform, 0);
  EXPECT_EQ(p.pitchModSensitivity, 3);
  // 63 has the lowest six bits set, as many as there are operators.
  EXPECT_EQ(p.active, 63);
}

TEST(SixOpPatch, UnpackPlacesEveryFieldAndMasksAndLimitsIt) {
  PatchSpec spec;
  // Uses operator 2, whose bytes start at 34, so a wrong operator stride shows up; the fields get
  // mostly different values so that a swapped pair does too.
  OpSpec& o = spec.ops[2];
  o.rates = {10, 20, 30, 40};
  o.levels = {99, 80, 70, 5};
  o.output = 77;
  o.coarse = 17;
  o.fine = 42;
  o.detune = 11;
  o.mode = 1;
  o.breakPoint = 60;
  o.leftDepth = 12;
  o.rightDepth = 34;
  o.leftCurve = 2;
  o.rightCurve = 3;
  o.rateScaling = 5;
  o.ams = 3;
  o.velocity = 6;
  spec.pitchRates = {1, 2, 3, 4};
  spec.pitchLevels = {45, 50, 55, 60};
  spec.algorithm = 21;
  spec.feedback = 6;
  spec.resetPhase = 0;
  spec.lfoRate = 12;
  spec.lfoDelay = 34;
  spec.lfoPitchDepth = 56;
  spec.lfoAmpDepth = 78;
  spec.lfoResetPhase = 1;
  spec.lfoWaveform = 4;
  spec.pms = 5;
  spec.transpose = 30;
  Patch p = Unpacked(spec);
  const Patch::Operator& u = p.op[2];
  EXPECT_EQ(u.rate[0], 10);
  EXPECT_EQ(u.rate[3], 40);
  EXPECT_EQ(u.level[1], 80);
  EXPECT_EQ(u.level[3], 5);
  EXPECT_EQ(u.outputLevel, 77);
  EXPECT_EQ(u.coarse, 17);
  EXPECT_EQ(u.fine, 42);
  EXPECT_EQ(u.detune, 11);
  EXPECT_EQ(u.mode, 1);
  EXPECT_EQ(u.breakPoint, 60);
  EXPECT_EQ(u.leftDepth, 12);
  EXPECT_EQ(u.rightDepth, 34);
  EXPECT_EQ(u.leftCurve, 2);
  EXPECT_EQ(u.rightCurve, 3);
  EXPECT_EQ(u.rateScaling, 5);
  EXPECT_EQ(u.ampModSensitivity, 3);
  EXPECT_EQ(u.velocitySensitivity, 6);
  EXPECT_EQ(p.pitchEnvelopeRate[2], 3);
  EXPECT_EQ(p.pitchEnvelopeLevel[3], 60);
  EXPECT_EQ(p.algorithm, 21);
  EXPECT_EQ(p.feedback, 6);
  EXPECT_EQ(p.resetPhase, 0);
  EXPECT_EQ(p.lfoRate, 12);
  EXPECT_EQ(p.lfoDelay, 34);
  EXPECT_EQ(p.lfoPitchModDepth, 56);
  EXPECT_EQ(p.lfoAmpModDepth, 78);
  EXPECT_EQ(p.lfoResetPhase, 1);
  EXPECT_EQ(p.lfoWaveform, 4);
  EXPECT_EQ(p.pitchModSensitivity, 5);
  EXPECT_EQ(p.transpose, 30);
  EXPECT_EQ(std::memcmp(p.name, "TEST PATCH", 10), 0);

  // Out-of-range stored values are limited; bits beyond each field are masked off.
  PatchSpec wild;
  // Each of these exceeds its field or its limit. Masking comes first and limiting second, so the
  // expected values below depend on that order.
  wild.ops[0].rates = {127, 100, 255, 0};
  wild.ops[0].output = 120;
  wild.ops[0].fine = 127;
  wild.ops[0].detune = 15;
  wild.algorithm = 0xFF;
  wild.feedback = 0xF;  // bit 3 spills into the phase reset flag
  wild.resetPhase = 0;
  wild.lfoWaveform = 7;
  wild.pms = 15;
  wild.transpose = 100;
  Patch w = Unpacked(wild);
  EXPECT_EQ(w.op[0].rate[0], 99);
  EXPECT_EQ(w.op[0].rate[1], 99);
  EXPECT_EQ(w.op[0].rate[2], 99);  // 255 masked to 127, then limited
  EXPECT_EQ(w.op[0].outputLevel, 99);
  EXPECT_EQ(w.op[0].fine, 99);
  // Detune has four bits, so 15 survives the mask and it is the limit that brings it to 14.
  EXPECT_EQ(w.op[0].detune, 14);
  EXPECT_EQ(w.algorithm, 31);
  EXPECT_EQ(w.feedback, 7);
  EXPECT_EQ(w.resetPhase, 1);
  // The three-bit waveform field holds 7 and is limited to 5, the highest waveform.
  EXPECT_EQ(w.lfoWaveform, 5);
  EXPECT_EQ(w.transpose, 48);
  // The pitch-mod sensitivity indexes an 8-entry lookup: 15 is held at 7.
  EXPECT_EQ(w.pitchModSensitivity, 7);
}

TEST(SixOpPatch, GeneratedBanksAreWellFormedAndEveryPatchSounds) {
  spectra::fm::Algorithms<6> algorithms;
  algorithms.Init();
  for (int bank = 0; bank < 3; ++bank) {
    for (int i = 0; i < 32; ++i) {
      // Patches lie end to end, 128 bytes each, so patch 3 starts at byte 384.
      const uint8_t* packed = spectra::fm_patches_table[bank] + 128 * i;
      // Looks at the raw byte because Unpack limits the sensitivity to 7 and would hide a bad
      // value in the bank.
      EXPECT_LE(packed[116] >> 4, 7) << bank << "/" << i;
      Patch p{};
      p.Unpack(packed);
      for (int c = 0; c < 10; ++c) {
        // Codes 32 to 126 are the printable ASCII characters.
        EXPECT_GE(p.name[c], 32) << bank << "/" << i;
        EXPECT_LT(p.name[c], 127) << bank << "/" << i;
      }
      // At least one carrier with a level that sounds.
      int loudest = 0;
      for (int k = 0; k < 6; ++k) {
        // Modulators are left out: they are heard just through a carrier, so a loud modulator
        // cannot make up for silent carriers.
        if (algorithms.IsCarrier(p.algorithm, k)) loudest = std::max<int>(loudest, p.op[k].outputLevel);
      }
      EXPECT_GE(loudest, 70) << bank << "/" << i;
    }
  }
  // The banks differ from each other.
  EXPECT_NE(std::memcmp(spectra::fm_bank_0, spectra::fm_bank_1, 4096), 0);
  EXPECT_NE(std::memcmp(spectra::fm_bank_1, spectra::fm_bank_2, 4096), 0);
}

// ---------------------------------------------------------------------------------------------
// Algorithms

TEST(SixOpAlgorithms, EveryPositionIsCoveredByExactlyOneCall) {
  spectra::fm::Algorithms<6> algorithms;
  algorithms.Init();
  for (int a = 0; a < 32; ++a) {
    int position = 0;
    // Walks the calls as a renderer would, moving on by the number of operators each call covers.
    while (position < 6) {
      const auto& call = algorithms.renderCall(a, position);
      ASSERT_NE(call.renderFn, nullptr) << "algorithm " << a << " position " << position;
      // Has to be an ASSERT: with n at 0 the position would not advance and the loop would never
      // end.
      ASSERT_GE(call.n, 1u);
      for (uint32_t k = 1; k < call.n; ++k) {
        // Positions swallowed by a fused call carry no function of their own, otherwise their
        // operators could be rendered twice.
        EXPECT_EQ(algorithms.renderCall(a, position + static_cast<int>(k)).renderFn, nullptr);
      }
      position += static_cast<int>(call.n);
    }
    // The loop also ends if a call runs past the last operator; three operators from position 4
    // would give 7, which fails here.
    EXPECT_EQ(position, 6) << "algorithm " << a;
    const bool fused = algorithms.renderCall(a, 0).n > 1;
    // Of the 32 algorithms, counted from 0, just 3 and 5 begin with a call that renders several
    // operators together.
    EXPECT_EQ(fused, a == 3 || a == 5) << "algorithm " << a;
  }
}

TEST(SixOpAlgorithms, CompilesTheDocumentedCalls) {
  using spectra::fm::RenderOperators;
  spectra::fm::Algorithms<6> algorithms;
  algorithms.Init();
  struct Expected {
    int algorithm;
    int position;
    spectra::fm::RenderFn fn;
    uint32_t n;
    uint32_t input;
    uint32_t output;
  };
  // The rows for algorithm 0 trace its two stacks. Position 0 writes buffer 1, positions 1 and 2
  // read and rewrite it, and position 3 reads it and goes to the output, buffer 0. Position 4 then
  // reuses buffer 1 for position 5. In these rows the last template argument is true exactly where
  // the call goes to the output.
  const Expected cases[] = {
      {0, 0, &RenderOperators<1, 0, false>, 1, 3, 1},
      {0, 1, &RenderOperators<1, -2, false>, 1, 1, 1},
      {0, 2, &RenderOperators<1, -2, false>, 1, 1, 1},
      {0, 3, &RenderOperators<1, -2, true>, 1, 1, 0},
      {0, 4, &RenderOperators<1, -1, false>, 1, 0, 1},
      {0, 5, &RenderOperators<1, -2, true>, 1, 1, 0},
      {3, 0, &RenderOperators<3, 2, true>, 3, 3, 0},
      {5, 0, &RenderOperators<2, 1, true>, 2, 3, 0},
      {31, 0, &RenderOperators<1, 0, true>, 1, 3, 0},
      {31, 5, &RenderOperators<1, -1, true>, 1, 0, 0},
  };
  for (const Expected& e : cases) {
    const auto& call = algorithms.renderCall(e.algorithm, e.position);
    // Comparing function pointers pins the exact template instance, not just the number of
    // operators.
    EXPECT_EQ(call.renderFn, e.fn) << e.algorithm << "/" << e.position;
    EXPECT_EQ(call.n, e.n) << e.algorithm << "/" << e.position;
    EXPECT_EQ(call.inputIndex, e.input) << e.algorithm << "/" << e.position;
    EXPECT_EQ(call.outputIndex, e.output) << e.algorithm << "/" << e.position;
  }
}

// ---------------------------------------------------------------------------------------------
// Envelopes

TEST(SixOpEnvelope, FullLevelsGiveLevelFifteenAndReleaseStartsFromTheCurrentValue) {
  spectra::fm::OperatorEnvelope env;
  env.Init(static_cast<float>(44100.0 / kSixOpRate));
  // Rate 30 makes the attack slow enough to be interrupted on the way, while the following stages
  // would pass at once.
  const uint8_t rates[4] = {30, 99, 99, 40};
  const uint8_t levels[4] = {99, 99, 99, 0};
  env.Set(rates, levels, 127);  // output level 99
  EXPECT_FLOAT_EQ(env.level(0), 15.0f);
  EXPECT_FLOAT_EQ(env.level(3), 0.0625f);

  // A slow attack interrupted half-way: the release continues from where the attack was.
  float value = 0.0f;
  int steps = 0;
  // Stops at 10 of the 15 the attack is heading for. The step limit turns an envelope that never
  // rises into a failure instead of a hang.
  while (value < 10.0f && steps < 100000) {
    value = env.Render(true, 12.0f, 1.0f, 1.0f);
    ++steps;
  }
  ASSERT_LT(steps, 100000);
  // Confirms that the envelope is still in its attack; otherwise the release below would not be
  // interrupting anything.
  ASSERT_EQ(env.stage(), 0);
  const float released = env.Render(false, 12.0f, 1.0f, 1.0f);
  EXPECT_EQ(env.stage(), 3);
  EXPECT_LT(released, value);
  // One step of release may take off less than 0.5. A release that began from the attack's target
  // of 15 would come out above value, and one that began from the final level would drop far below
  // it.
  EXPECT_GT(released, value - 0.5f);
}

TEST(SixOpEnvelope, StatelessReadFollowsTheStagesAndTheRelease) {
  spectra::fm::OperatorEnvelope env;
  env.Init(1.0f);
  const uint8_t rates[4] = {60, 50, 40, 50};
  const uint8_t levels[4] = {99, 80, 60, 0};
  env.Set(rates, levels, 127);
  // An increment is the share of a stage covered per sample, so its inverse is the length of the
  // stage in samples.
  const float d0 = 1.0f / env.increment(0);
  const float d1 = 1.0f / env.increment(1);
  const float d2 = 1.0f / env.increment(2);
  // The extra 1000 samples let the third stage finish and hold before the release, so the level at
  // release is known to be level(2).
  const float hold = d0 + d1 + d2 + 1000.0f;
  // The attack starts from the release level but not below 6.7. With a last level of 0 the release
  // level is far smaller, so 6.7 is what is expected.
  EXPECT_FLOAT_EQ(env.RenderAtSample(0.0f, hold), env.level(3) < 6.7f ? 6.7f : env.level(3));
  EXPECT_NEAR(env.RenderAtSample(d0, hold), env.level(0), 1e-3f);
  EXPECT_NEAR(env.RenderAtSample(d0 + d1, hold), env.level(1), 1e-3f);
  EXPECT_FLOAT_EQ(env.RenderAtSample(hold, hold), env.level(2));
  const float d3 = 1.0f / env.increment(3);
  // Half-way through the release the value is the mean of its two ends, which shows that the
  // segment is a straight line.
  EXPECT_NEAR(env.RenderAtSample(hold + 0.5f * d3, hold), 0.5f * (env.level(2) + env.level(3)), 1e-3f);
  // Twice the release length is past its end, where the value must rest at the final level and not
  // run on below it.
  EXPECT_FLOAT_EQ(env.RenderAtSample(hold + 2.0f * d3, hold), env.level(3));
}

// ---------------------------------------------------------------------------------------------
// Voice

TEST(SixOpVoice, PlaysTheNoteAtTheNominalRate) {
  for (float note : {45.0f, 57.0f, 69.0f, 81.0f}) {
    VoiceRig rig(Unpacked(SingleSine()));
    // The gate is held for the whole render, so no release enters the measurement.
    const std::vector<float> out = rig.Render(Held(note), 24000, 24000);
    // 440 Hz at note 69, referred to 47,872.34 Hz.
    const double f = 440.0 * std::exp2((note - 69.0) / 12.0) / kSixOpRate;
    EXPECT_NEAR(Cents(PeakFrequency(out, f, 1.0, 4800), f), 0.0, 2.0) << note;
    EXPECT_GT(Amplitude(out, f, 4800), 0.5) << note;
  }
}

TEST(SixOpVoice, FixedFrequencyOperatorsIgnoreTheNote) {
  for (int coarse : {2, 3}) {
    PatchSpec spec = SingleSine();
    spec.ops[0].mode = 1;
    spec.ops[0].coarse = coarse;
    // In fixed mode coarse is a power of ten here: 2 gives 100 Hz and 3 gives 1000 Hz.
    const double hz = coarse == 2 ? 100.0 : 1000.0;
    // Two notes 30 semitones apart must give the same frequency.
    for (float note : {40.0f, 70.0f}) {
      VoiceRig rig(Unpacked(spec));
      const std::vector<float> out = rig.Render(Held(note), 24000, 24000);
      // Read after rendering, once the setup block has run.
      EXPECT_LT(rig.voice.ratio(0), 0.0f);  // negative marks the fixed mode
      const double f = hz / kSixOpRate;
      EXPECT_NEAR(Cents(PeakFrequency(out, f, 1.0, 4800), f), 0.0, 5.0) << coarse << " " << note;
    }
  }
}

TEST(SixOpVoice, FirstRenderAfterAPatchOnlySetsUp) {
  VoiceRig rig(Unpacked(SingleSine()));
  std::vector<float> out(24, 0.0f);
  float mod[24];
  float* buffers[4] = {out.data(), mod, mod, mod};
  spectra::fm::Voice<6>::Parameters p = Held(60.0f);
  // The voice is called directly, so the gate has to be raised by hand.
  p.gate = 1;
  rig.voice.Render(p, buffers, 24);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
  // The phase has not moved, so the note loses nothing of its beginning to the setup block.
  EXPECT_EQ(rig.voice.op(0).phase, 0u);
  rig.voice.Render(p, buffers, 24);  // the gate still high starts the note now
  EXPECT_GT(MaxAbs(out), 0.01);
}

// Every algorithm under each operator's envelope: operator k decays to silence while the rest
// hold, so the sound departs from the all-held render only as k's envelope falls.
TEST(SixOpVoice, EveryAlgorithmFollowsEachOperatorsEnvelope) {
  // A multiple of the 24-sample block, so no unrendered tail of zeros enters the last window.
  constexpr size_t kSamples = 24 * 1000;
  for (int algorithm = 0; algorithm < 32; ++algorithm) {
    PatchSpec held;
    held.algorithm = algorithm;
    held.feedback = 5;
    spectra::fm::Algorithms<6> algorithms;
    algorithms.Init();
    for (int k = 0; k < 6; ++k) {
      // Carriers are louder than modulators, to keep the output well above the thresholds without
      // extreme modulation.
      held.ops[k].output = algorithms.IsCarrier(algorithm, k) ? 90 : 80;
      // Ratios run 1, 2, 3, 1, 2, 3, so neighbouring operators differ and one cannot pass for
      // another.
      held.ops[k].coarse = 1 + k % 3;
    }
    VoiceRig reference(Unpacked(held));
    const std::vector<float> a = reference.Render(Held(57.0f), kSamples, kSamples);
    ASSERT_TRUE(AllFinite(a));
    ASSERT_GT(Rms(a, 2400, kSamples), 0.05) << "algorithm " << algorithm;

    for (int k = 0; k < 6; ++k) {
      PatchSpec decaying = held;
      // The operator reaches full level at once, as in the reference, and then falls slowly at
      // rate 45 to 0 while the gate is still held.
      decaying.ops[k].rates = {99, 45, 99, 99};
      decaying.ops[k].levels = {99, 0, 0, 0};
      VoiceRig rig(Unpacked(decaying));
      const std::vector<float> b = rig.Render(Held(57.0f), kSamples, kSamples);
      ASSERT_TRUE(AllFinite(b));
      std::vector<float> d(kSamples);
      // Subtracting sample by sample works because both voices start alike and differ in one
      // operator's envelope. If that envelope had no effect, the difference would stay at zero.
      for (size_t i = 0; i < kSamples; ++i) d[i] = b[i] - a[i];
      // Starts at 24 because the first block is the silent setup block in both renders.
      const double early = Rms(d, 24, 240);
      const double late = Rms(d, kSamples - 4800, kSamples);
      EXPECT_GT(late, 0.02) << "algorithm " << algorithm << " operator " << k;
      // Comparing late with early shows that the difference grows as the envelope falls, rather
      // than being there from the start.
      EXPECT_GT(late, 4.0 * early) << "algorithm " << algorithm << " operator " << k;
    }
  }
}

TEST(SixOpVoice, BrightnessRaisesModulatorsOnly) {
  PatchSpec spec = SingleSine();
  spec.algorithm = 4;  // pairs: positions 0->1, 2->3, 4->5; carriers at 1, 3, 5
  // Leaves one modulator, operator 4, and its carrier, operator 5; the other two pairs are silent.
  for (int k = 0; k < 6; ++k) spec.ops[k].output = (k == 4 || k == 5) ? 85 : 0;
  auto render = [&](const PatchSpec& patch, float brightness) {
    VoiceRig rig(Unpacked(patch));
    spectra::fm::Voice<6>::Parameters p = Held(57.0f);
    p.brightness = brightness;
    return rig.Render(p, 24000, 24000);
  };
  // With a modulator the spectrum spreads upwards as brightness rises.
  const double dull = SpectralCentre(render(spec, 0.0f), 30.0, 135.0, 4096);
  const double bright = SpectralCentre(render(spec, 1.0f), 30.0, 135.0, 4096);
  EXPECT_GT(bright, dull + 6.0);
  // A lone carrier does not change.
  spec.ops[4].output = 0;
  const std::vector<float> a = render(spec, 0.0f);
  const std::vector<float> b = render(spec, 1.0f);
  // 220 Hz is note 57, the note rendered above.
  const double f = 220.0 / kSixOpRate;
  EXPECT_NEAR(Amplitude(a, f, 4800), Amplitude(b, f, 4800), 1e-3);
}

// ---------------------------------------------------------------------------------------------
// Engine

struct SixOpRig {
  // Declared before the allocator, which takes the arena's address and size when it is
  // initialised. The tests create the rig with make_unique, which keeps this large block off the
  // stack.
  alignas(16) unsigned char arena[32768];
  dspkit::BufferAllocator allocator{arena, sizeof(arena)};
  spectra::SixOpEngine engine;

  explicit SixOpRig(const uint8_t* bank = spectra::fm_bank_0, unsigned char fill = 0) {
    std::memset(arena, 0, sizeof(arena));
    engine.Init(&allocator);
    engine.alreadyEnveloped = true;
    // Comes after Init, so it also overwrites the buffers the engine has just taken from the
    // arena. LoadUserData and Reset must follow it, to bring the contents back to a usable state.
    std::memset(arena, fill, sizeof(arena));  // what other engines may have left
    engine.LoadUserData(bank);
    engine.Reset();
  }
};

// A bank whose 32 patches are single sines on operator 0 at coarse ratio 1 (patch i: detune 7).
std::vector<uint8_t> SineBank() {
  // 32 patches of 128 bytes each, the size of a real bank.
  std::vector<uint8_t> bank(4096);
  for (int i = 0; i < 32; ++i) {
    PatchSpec spec = SingleSine();
    spec.ops[0].levels = {99, 99, 99, 0};
    // Rate 60 slows just the release; the stages of the held note stay at the fastest setting.
    spec.ops[0].rates = {99, 99, 99, 60};
    const auto packed = Pack(spec);
    std::copy(packed.begin(), packed.end(), bank.begin() + 128 * i);
  }
  return bank;
}

TEST(SixOpEngine, SustainedPatchPlaysTheNote) {
  const std::vector<uint8_t> bank = SineBank();
  for (float note : {48.0f, 60.0f, 72.0f}) {
    auto rig = std::make_unique<SixOpRig>(bank.data());
    // No strike position is given, so the engine runs untriggered and the note sustains
    // throughout.
    const Rendered r = RenderEngine(rig->engine, Parameters(note, 0.0f, 0.5f, 0.3f), 24000);
    const double f = spectra::NoteFrequency(note);
    EXPECT_NEAR(Cents(PeakFrequency(r.out, f, 1.0, 4800), f), 0.0, 3.0) << note;
    EXPECT_GT(Amplitude(r.out, f, 4800), 0.2) << note;
    // Both outputs must carry the same samples exactly, not merely similar ones.
    EXPECT_EQ(r.out, r.aux);
  }
}

TEST(SixOpEngine, HarmonicsSelectsPatchesWithHysteresis) {
  auto rig = std::make_unique<SixOpRig>();
  float out[12];
  float aux[12];
  // Renders one block and reads back the chosen patch. The engine remembers its last choice, so
  // the order of the calls below is part of the test.
  auto select = [&](float harmonics) {
    spectra::EngineParameters p = Parameters(60.0f, harmonics, 0.5f, 0.5f);
    bool enveloped = true;
    rig->engine.Render(p, out, aux, 12, &enveloped);
    return rig->engine.patch_index();
  };
  EXPECT_EQ(select(0.0f), 0);
  // At harmonics 1 the position is 32.64 - 0.5 = 32.14, past the last patch, so it is held at 31.
  EXPECT_EQ(select(1.0f), 31);
  // Boundary between patches 9 and 10: x = 9.5 at harmonics 10 / 32.64.
  const float boundary = 10.0f / 32.64f;
  EXPECT_EQ(select(boundary - 0.01f), 9);
  // An offset of 0.0001 moves the position by about 0.003 of a patch, which is not enough to
  // switch, while 0.0005 moves it by about 0.016, which is. The same two offsets below the
  // boundary check the way back.
  EXPECT_EQ(select(boundary + 0.0001f), 9);  // within the hysteresis
  EXPECT_EQ(select(boundary + 0.0005f), 10);
  EXPECT_EQ(select(boundary - 0.0001f), 10);
  EXPECT_EQ(select(boundary - 0.0005f), 9);
}

// Blocks of 12 with the trigger patched: high from block `on` for `length` blocks.
Rendered RenderGated(spectra::Engine& engine, spectra::EngineParameters p, size_t samples, size_t on,
                     size_t length) {
  Rendered r{std::vector<float>(samples), std::vector<float>(samples)};
  // Whole blocks only; samples left over at the end stay zero.
  for (size_t i = 0, b = 0; i + 12 <= samples; i += 12, ++b) {
    const bool high = b >= on && b < on + length;
    // The rising flag accompanies just the first high block, so one gate starts one note. A value
    // of 0 means patched and low, which is not the same as unpatched.
    p.trigger = high ? (spectra::TRIGGER_HIGH | (b == on ? spectra::TRIGGER_RISING : 0u)) : 0u;
    bool enveloped = true;
    engine.Render(p, &r.out[i], &r.aux[i], 12, &enveloped);
  }
  return r;
}

TEST(SixOpEngine, TriggeredEngineIsSilentUntilTheFirstTrigger) {
  for (int bank = 0; bank < 3; ++bank) {
    auto rig = std::make_unique<SixOpRig>(spectra::fm_patches_table[bank]);
    // The gate opens at block 100, which is sample 1200, and lasts 50 blocks, to sample 1800.
    const Rendered r = RenderGated(rig->engine, Parameters(60.0f, 0.2f, 0.5f, 0.5f), 2400, 100, 50);
    // Exact zero is required, so even a very quiet leak before the first trigger fails. ASSERT
    // stops at the first bad sample instead of reporting hundreds.
    for (size_t i = 0; i < 1200; ++i) ASSERT_EQ(r.out[i], 0.0f) << "bank " << bank << " sample " << i;
    EXPECT_GT(Rms(r.out, 1200, 2400), 0.01) << "bank " << bank;
  }
}

TEST(SixOpEngine, SuccessiveTriggersAlternateVoicesAndTheFirstKeepsItsRelease) {
  auto rig = std::make_unique<SixOpRig>();
  spectra::EngineParameters p = Parameters(60.0f, 0.0f, 0.5f, 0.5f);
  float out[12];
  float aux[12];
  bool enveloped = true;
  auto block = [&](uint32_t trigger) {
    p.trigger = trigger;
    rig->engine.Render(p, out, aux, 12, &enveloped);
  };
  // Starts at 1 so that the first trigger, which switches voices before playing, lands on voice 0.
  EXPECT_EQ(rig->engine.active_voice(), 1);
  block(spectra::TRIGGER_RISING | spectra::TRIGGER_HIGH);
  EXPECT_EQ(rig->engine.active_voice(), 0);
  for (int i = 0; i < 40; ++i) block(spectra::TRIGGER_HIGH);
  // The low block closes the gate of voice 0, which is then in its release when the next trigger
  // moves on to voice 1.
  block(0);
  block(spectra::TRIGGER_RISING | spectra::TRIGGER_HIGH);
  EXPECT_EQ(rig->engine.active_voice(), 1);
  // Both voices hold the patch: the first is releasing while the second starts.
  EXPECT_NE(rig->engine.fm_voice(0).patch(), nullptr);
  EXPECT_NE(rig->engine.fm_voice(1).patch(), nullptr);
  // The new trigger must open the gate of voice 1 alone and not reopen that of the voice still
  // releasing.
  EXPECT_EQ(rig->engine.fm_voice(0).parameters().gate, 0);
  EXPECT_EQ(rig->engine.fm_voice(1).parameters().gate, 1);
}

TEST(SixOpEngine, UntriggeredMorphScrubsTheLfo) {
  auto rig = std::make_unique<SixOpRig>();
  float out[12];
  float aux[12];
  bool enveloped = true;
  // Morph 0 asks for the very start of the LFO's course, so the delay phase read below is exactly
  // 0.
  spectra::EngineParameters p = Parameters(60.0f, 0.0f, 0.5f, 0.0f);
  rig->engine.Render(p, out, aux, 12, &enveloped);
  spectra::fm::Lfo& lfo = rig->engine.fm_voice(0).lfo();
  EXPECT_EQ(lfo.delayPhase(), 0.0f);
  // Without a trigger voice 0 alone sustains; voice 1 stays out of it.
  EXPECT_EQ(rig->engine.fm_voice(0).parameters().sustain, 1);
  EXPECT_EQ(rig->engine.fm_voice(1).parameters().sustain, 0);
  p.morph = 1.0f;
  rig->engine.Render(p, out, aux, 12, &enveloped);
  // Morph 1 corresponds to two seconds, given here in samples.
  const float t = 2.0f * 47872.34f;
  const float x = t * lfo.frequency();
  // The triangle is 1 at the start of a cycle, 0.5 after a quarter and 0 half-way. Patch 0 of this
  // bank uses waveform 0, as the unpacking test confirms.
  EXPECT_NEAR(lfo.value(), 2.0f * std::fabs((x - std::trunc(x)) - 0.5f), 1e-3f);  // triangle
}

TEST(SixOpLfo, DelayRampsAndWaveformsFollowThePatch) {
  PatchSpec spec = SingleSine();
  spec.lfoPitchDepth = 50;
  spec.lfoAmpDepth = 40;
  spec.pms = 7;
  const Patch patch = Unpacked(spec);
  spectra::fm::Lfo lfo;
  lfo.Init(static_cast<float>(kSixOpRate));
  lfo.Set(patch);
  // No delay: full depth after the first block.
  lfo.Step(12.0f);
  EXPECT_FLOAT_EQ(lfo.delayPhase(), 1.0f);
  // Pitch modulation swings around zero, as one half is taken off the LFO value; the leading 0.5
  // is the depth of 50 out of 100.
  EXPECT_FLOAT_EQ(lfo.pitchMod(), 0.5f * 2.0f * (lfo.value() - 0.5f));
  // Amplitude modulation is one-sided: nothing when the LFO is at 1 and at most 0.4, the depth of
  // 40 out of 100, when it is at 0.
  EXPECT_FLOAT_EQ(lfo.ampMod(), 0.4f * (1.0f - lfo.value()));
  // A delay holds the modulation back until the delay phase passes one half.
  spec.lfoDelay = 60;
  lfo.Set(Unpacked(spec));
  // The first part left the delay phase at 1, so it has to be restarted before the new delay can
  // be observed.
  lfo.ResetDelay();
  lfo.Step(12.0f);
  EXPECT_GT(lfo.delayPhase(), 0.0f);
  EXPECT_LT(lfo.delayPhase(), 0.5f);
  EXPECT_EQ(lfo.pitchMod(), 0.0f);
  // Scrubbing to 0 reads the start; waveforms 1 (ramp down) and 2 (ramp up) at a quarter cycle.
  lfo.Scrub(0.0f);
  EXPECT_EQ(lfo.delayPhase(), 0.0f);
  for (int waveform : {1, 2, 3}) {
    spec.lfoWaveform = waveform;
    spec.lfoDelay = 0;
    lfo.Set(Unpacked(spec));
    // The frequency is in cycles per sample, so this is the number of samples in a quarter cycle.
    // It is read after Set, which has just applied the new patch.
    lfo.Scrub(0.25f / lfo.frequency());
    const float expected = waveform == 1 ? 0.75f : (waveform == 2 ? 0.25f : 0.0f);
    EXPECT_NEAR(lfo.value(), expected, 1e-3f) << waveform;
  }
}

TEST(SixOpEngine, VoiceSlotsTwoToFourLoadTheirOwnBanks) {
  struct Rig {
    alignas(16) unsigned char arena[32768];
    spectra::Voice voice;
  };
  auto rig = std::make_unique<Rig>();
  dspkit::BufferAllocator allocator(rig->arena, sizeof(rig->arena));
  rig->voice.Init(&allocator);
  spectra::Voice::Frame frames[12];
  // Going back to slot 2 at the end shows that its bank is loaded again after the others have
  // replaced it.
  for (int slot : {2, 3, 4, 2}) {
    // The voice's own settings, a different type from the plain Patch in this file, which is the
    // FM patch.
    spectra::Patch patch;
    patch.engine = slot;
    // Rendering is what selects the engine and loads the slot's bank, so it has to come before the
    // engine is inspected.
    rig->voice.Render(patch, spectra::Modulations{}, frames, 12);
    auto* engine = dynamic_cast<spectra::SixOpEngine*>(rig->voice.engine(static_cast<size_t>(slot)));
    ASSERT_NE(engine, nullptr);
    // The three slots share one engine object; what sets them apart is the bank loaded into it.
    EXPECT_EQ(engine, rig->voice.engine(2));
    Patch expected{};
    // The sixth patch of the bank, unpacked separately as the reference; slot 3, for example, must
    // match bank 1.
    expected.Unpack(spectra::fm_patches_table[slot - 2] + 128 * 5);
    EXPECT_EQ(std::memcmp(engine->patch(5), &expected, sizeof(Patch)), 0) << "slot " << slot;
  }
}

// The render and carry buffers share the arena with every engine; selection clears them.
TEST(SixOpEngine, SelectionClearsBuffersOtherEnginesLeftBehind) {
  // Runs both ways of playing, untriggered and gated from the first block, since each may use the
  // buffers differently.
  for (int triggered = 0; triggered < 2; ++triggered) {
    auto clean = std::make_unique<SixOpRig>(spectra::fm_bank_1, 0x00);
    auto stale = std::make_unique<SixOpRig>(spectra::fm_bank_1, 0xFF);  // 0xFFFFFFFF is a NaN
    const spectra::EngineParameters p = Parameters(60.0f, 0.4f, 0.7f, 0.3f);
    const Rendered a = triggered ? RenderGated(clean->engine, p, 4800, 0, 100) : RenderEngine(clean->engine, p, 4800);
    const Rendered b = triggered ? RenderGated(stale->engine, p, 4800, 0, 100) : RenderEngine(stale->engine, p, 4800);
    ASSERT_TRUE(AllFinite(b.out));
    // The renders must agree bit for bit, so any trace of the fill, however faint, is a failure.
    EXPECT_EQ(a.out, b.out);
  }
}

TEST(SixOpEngine, EveryPatchOfEveryBankStaysFiniteAndBounded) {
  for (int bank = 0; bank < 3; ++bank) {
    for (int i = 0; i < 32; ++i) {
      auto rig = std::make_unique<SixOpRig>(spectra::fm_patches_table[bank]);
      // Aims at the middle of each patch's range: for patch 9, 9.5 / 32.64 gives position 9.0, as
      // far as possible from the switching points.
      const float harmonics = (static_cast<float>(i) + 0.5f) / 32.64f;
      // The note climbs from 36 to 67 with the patch number. The gate covers 200 of the 400
      // blocks, so the hold and the release both fall within the render.
      const Rendered r = RenderGated(rig->engine, Parameters(36.0f + i, harmonics, 1.0f, 0.2f), 4800, 0, 200);
      // Checks first that the intended patch is playing, as the limits below would say nothing
      // about it otherwise.
      ASSERT_EQ(rig->engine.patch_index(), i);
      ASSERT_TRUE(AllFinite(r.out)) << bank << "/" << i;
      EXPECT_LE(MaxAbs(r.out), 1.0) << bank << "/" << i;
      EXPECT_GT(Rms(r.out), 0.005) << bank << "/" << i;
    }
  }
}

}  // namespace
