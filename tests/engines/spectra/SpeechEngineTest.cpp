// Speech engine and LPC speech: the word banks decode to their word and frame counts, the bit
// format (fields, silent and repeated frames, end code), the guard frame after the last
// consonant, the engine selecting methods, vowels, banks and words across its controls, and the
// voice's hooks into the chiptune and speech engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "EngineRender.h"
#include "engines/dspkit/Random.h"
#include "engines/spectra/ChiptuneEngine.h"
#include "engines/spectra/LpcSpeech.h"
#include "engines/spectra/SpeechEngine.h"
#include "engines/spectra/Voice.h"

namespace {

using namespace spectra_test;
using spectra::LPCSpeechSynth;
using spectra::LPCSpeechSynthController;
using spectra::LPCSpeechSynthWordBank;

struct WordBankRig {
  alignas(16) unsigned char arena[32768] = {};
  dspkit::BufferAllocator allocator{arena, sizeof(arena)};
  LPCSpeechSynthWordBank bank;
  WordBankRig() { bank.Init(spectra::word_banks_, spectra::kNumWordBanks, &allocator); }
};

TEST(LpcWordBank, EveryBankDecodesToItsWordsAndFrames) {
  auto rig = std::make_unique<WordBankRig>();
  EXPECT_EQ(rig->allocator.FreeBytes(), sizeof(rig->arena) - 14336 - 128);
  const int words[] = {7, 11, 26, 26, 22};
  const int frames[] = {229, 229, 524, 604, 926};
  const size_t bytes[] = {1233, 900, 1552, 2524, 4802};
  for (int b = 0; b < 5; ++b) {
    EXPECT_EQ(spectra::word_banks_[b].size, bytes[b]);
    ASSERT_TRUE(rig->bank.Load(b));
    EXPECT_EQ(rig->bank.loaded_bank(), b);
    EXPECT_EQ(rig->bank.num_words(), words[b]) << "bank " << b;
    EXPECT_EQ(rig->bank.num_frames(), frames[b]) << "bank " << b;
    EXPECT_EQ(rig->bank.word_boundary(0), 0);
    for (int w = 0; w < words[b]; ++w) {
      EXPECT_LT(rig->bank.word_boundary(w), rig->bank.word_boundary(w + 1)) << b << " " << w;
    }
    EXPECT_EQ(rig->bank.word_boundary(words[b]), frames[b]);
    EXPECT_FALSE(rig->bank.Load(b)) << "already loaded";
  }
  EXPECT_FALSE(rig->bank.Load(5));
  EXPECT_FALSE(rig->bank.Load(-1));
  EXPECT_EQ(rig->bank.loaded_bank(), 4) << "a missing bank keeps the current one";
  rig->bank.Reset();
  EXPECT_TRUE(rig->bank.Load(4)) << "Reset forces a new decode";
}

// Packs fields into bytes the way the banks are stored: each byte from its least significant
// bit, each field most significant bit first.
struct BitPacker {
  std::vector<uint8_t> bytes;
  size_t position = 0;
  void Write(uint32_t value, int bits) {
    for (int b = bits - 1; b >= 0; --b) {
      if ((position >> 3) >= bytes.size()) bytes.push_back(0);
      bytes[position >> 3] |= static_cast<uint8_t>(((value >> b) & 1u) << (position & 7));
      ++position;
    }
  }
};

TEST(LpcWordBank, DecodesFieldsSilentAndRepeatedFramesUpToTheEndCode) {
  BitPacker p;
  // Voiced frame with every field.
  p.Write(9, 4);
  p.Write(0, 1);
  p.Write(5, 6);
  const uint32_t k[10] = {3, 30, 1, 2, 3, 4, 5, 6, 7, 1};
  const int widths[10] = {5, 5, 4, 4, 4, 4, 4, 3, 3, 3};
  for (int i = 0; i < 10; ++i) p.Write(k[i], widths[i]);
  p.Write(0, 4);  // silent frame
  p.Write(4, 4);  // repeated, unvoiced
  p.Write(1, 1);
  p.Write(0, 6);
  p.Write(15, 4);  // end of word
  EXPECT_EQ(p.bytes.size(), 9u);
  p.Write(0xFF, 8);  // the next word: an end code right away

  auto rig = std::make_unique<WordBankRig>();
  const size_t used = rig->bank.LoadNextWord(p.bytes.data(), p.bytes.size());
  EXPECT_EQ(used, 9u);
  ASSERT_EQ(rig->bank.num_frames(), 3);
  const LPCSpeechSynth::Frame* f = rig->bank.frames();
  EXPECT_EQ(f[0].energy, 32);
  EXPECT_EQ(f[0].period, 20);
  EXPECT_EQ(f[0].k0, -31680);
  EXPECT_EQ(f[0].k1, 30464);
  EXPECT_EQ(f[0].k2, -97);
  EXPECT_EQ(f[0].k3, -54);
  EXPECT_EQ(f[0].k4, -47);
  EXPECT_EQ(f[0].k5, -20);
  EXPECT_EQ(f[0].k6, -17);
  EXPECT_EQ(f[0].k7, 79);
  EXPECT_EQ(f[0].k8, 77);
  EXPECT_EQ(f[0].k9, -33);
  EXPECT_EQ(f[1].energy, 0);
  EXPECT_EQ(std::memcmp(&f[1].period, &f[0].period, sizeof(LPCSpeechSynth::Frame) - 2), 0)
      << "a silent frame keeps every other field";
  EXPECT_EQ(f[2].energy, 5);
  EXPECT_EQ(f[2].period, 0);
  EXPECT_EQ(f[2].k0, f[0].k0);
  EXPECT_EQ(f[2].k9, f[0].k9) << "a repeated frame keeps the coefficients";
  EXPECT_EQ(rig->bank.LoadNextWord(p.bytes.data() + used, p.bytes.size() - used), 1u);
  EXPECT_EQ(rig->bank.num_frames(), 3) << "the end code adds no frame";

  // A word cut short ends at the end of its data.
  const size_t cut = rig->bank.LoadNextWord(p.bytes.data(), 3);
  EXPECT_EQ(cut, 3u);
}

TEST(LpcController, LastConsonantReadsTheGuardFrameAndReturnsToTheVowels) {
  const LPCSpeechSynth::Frame* ph = LPCSpeechSynthController::phonemes_;
  EXPECT_EQ(std::memcmp(&ph[15], &ph[14], sizeof(LPCSpeechSynth::Frame)), 0);
  EXPECT_EQ(ph[0].energy, 192);
  EXPECT_EQ(ph[0].k0, -18368);
  EXPECT_EQ(ph[5].period, 0);
  EXPECT_EQ(ph[5].k1, 9216);

  // address 0.9, formant shift 0.5, f0 0: 8 x 2.4 = 19.2 -> 19 mod 10 + 5 = consonant 14.
  LPCSpeechSynthController controller;
  controller.Init(nullptr);
  std::vector<float> excitation(12), output(12);
  controller.Render(false, true, -1, 0.0f, 0.0f, 0.0f, 0.9f, 0.5f, 1.0f, excitation.data(),
                    output.data(), 12);
  EXPECT_EQ(controller.last_playback_frame(), 15);
  EXPECT_EQ(controller.playback_frame(), -1) << "one frame, then back to scrubbing";
  Rendered r{std::vector<float>(2400), std::vector<float>(2400)};
  for (size_t i = 0; i < 2400; i += 12) {
    controller.Render(false, false, -1, 0.0f, 0.0f, 0.0f, 0.9f, 0.5f, 1.0f, &r.aux[i], &r.out[i], 12);
  }
  EXPECT_TRUE(AllFinite(r.out));
  // Other positions pick the other consonants: address 0, shift 0 -> consonant 5.
  controller.Render(false, true, -1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, excitation.data(),
                    output.data(), 12);
  EXPECT_EQ(controller.last_playback_frame(), 6);
}

// ---------------------------------------------------------------------------------------------
// Engine

float BankControl(int index) {
  // Centre of word-bank index i: (6 h - 2) x 0.275 x 6 - 0.5 = i.
  return ((static_cast<float>(index) + 0.5f) / (6.0f * 0.275f) + 2.0f) / 6.0f;
}

class Speech : public ::testing::Test {
 protected:
  void SetUp() override {
    dspkit::Random::rng_state_ = 99;
    rig_ = MakeEngine<spectra::SpeechEngine>();
  }
  spectra::SpeechEngine& engine() { return rig_->engine; }
  std::unique_ptr<EngineRig<spectra::SpeechEngine>> rig_;
};

TEST_F(Speech, FormantModesChangeWithTheVowelAndShiftWithTimbre) {
  for (float harmonics : {0.0f, 1.0f / 6.0f, 1.0f / 3.0f}) {
    auto centre = [&](float timbre, float morph) {
      auto rig = MakeEngine<spectra::SpeechEngine>();
      const Rendered r = RenderEngine(rig->engine, Parameters(48.0f, harmonics, timbre, morph), 2400 + 8192);
      EXPECT_TRUE(AllFinite(r.out));
      EXPECT_GT(Rms(r.out, 2400), 0.005) << harmonics;
      return SpectralCentre(r.out, 30, 130, 2400);
    };
    const double first = centre(0.5f, 0.0f);
    const double middle = centre(0.5f, 0.5f);
    const double last = centre(0.5f, 1.0f);
    EXPECT_GT(std::max(std::fabs(first - middle), std::fabs(middle - last)), 1.0)
        << "morph moves through the vowels at harmonics " << harmonics;
    if (harmonics > 0.1f && harmonics < 0.3f) {
      // Pulse formants: the formant frequencies scale by 1 + 2.5 x timbre.
      EXPECT_GT(centre(1.0f, 0.5f), centre(0.0f, 0.5f) + 6.0) << "timbre raises the formants";
    } else if (harmonics < 0.1f) {
      // Naive formants: narrow peaks over the pulse harmonics; timbre moves to other registers.
      EXPECT_GT(std::fabs(centre(1.0f, 0.5f) - centre(0.0f, 0.5f)), 2.0);
    }
  }
}

TEST_F(Speech, LpcVowelsSpeakAtTheNote) {
  const float note = 48.0f;
  const Rendered r = RenderEngine(engine(), Parameters(note, 1.0f / 3.0f, 0.5f, 0.0f), 2400 + 16384);
  // The LPC clock runs at 8 kHz of the nominal 47,872.34 Hz rate.
  const double f = spectra::NoteFrequency(note) * 47872.34 / 48000.0;
  EXPECT_NEAR(Cents(PeakFrequency(r.out, f, 1.0, 2400), f), 0.0, 10.0);
}

TEST_F(Speech, NaiveTriggerHalvesThePitchForTheClick) {
  const float note = 60.0f;
  const double f = spectra::NoteFrequency(note);
  RenderEngine(engine(), Parameters(note, 0.0f, 0.5f, 0.3f), 4800, 1 << 30);
  const Rendered r = RenderEngine(engine(), Parameters(note, 0.0f, 0.5f, 0.3f), 2400 + 9600, 0);
  const std::vector<float> click(r.aux.begin(), r.aux.begin() + 2400);
  const std::vector<float> after(r.aux.begin() + 2400 + 1200, r.aux.end());
  EXPECT_NEAR(Cents(PeakFrequency(click, 0.5 * f, 0.5), 0.5 * f), 0.0, 40.0);
  EXPECT_NEAR(Cents(PeakFrequency(after, f, 0.5), f), 0.0, 10.0);
}

TEST_F(Speech, HarmonicsSelectsTheWordBanksWithHysteresis) {
  for (int index = 0; index <= 5; ++index) {
    RenderEngine(engine(), Parameters(48.0f, BankControl(index), 0.5f, 0.5f), 48);
    EXPECT_EQ(engine().word_bank_index(), index);
    if (index >= 1) {
      EXPECT_EQ(engine().word_bank().loaded_bank(), index - 1);
    }
  }
  EXPECT_EQ(engine().word_bank().num_words(), 22);
  // Just below the boundary between indices 4 and 5, coming from 5, the bank stays.
  const float boundary = ((5.0f) / (6.0f * 0.275f) + 2.0f) / 6.0f;
  RenderEngine(engine(), Parameters(48.0f, boundary - 0.002f, 0.5f, 0.5f), 12);
  EXPECT_EQ(engine().word_bank_index(), 5);
  RenderEngine(engine(), Parameters(48.0f, boundary - 0.02f, 0.5f, 0.5f), 12);
  EXPECT_EQ(engine().word_bank_index(), 4);
}

TEST_F(Speech, TriggerPlaysTheWordThatMorphPicks) {
  const float h = BankControl(3);  // bank 2: 26 words
  struct Case {
    float morph;
    int word;
  };
  for (const Case c : {Case{0.0f, 0}, Case{0.2f, 5}, Case{0.5f, 13}, Case{0.99f, 25}, Case{1.0f, 25}}) {
    auto rig = MakeEngine<spectra::SpeechEngine>();
    RenderEngine(rig->engine, Parameters(48.0f, h, 0.5f, c.morph), 120, 1 << 30);
    const Rendered r = RenderEngine(rig->engine, Parameters(48.0f, h, 0.5f, c.morph), 12, 0);
    const LPCSpeechSynthWordBank& bank = rig->engine.word_bank();
    EXPECT_EQ(rig->engine.controller().last_playback_frame(), bank.word_boundary(c.word + 1) - 1)
        << "morph " << c.morph;
    EXPECT_EQ(rig->engine.controller().playback_frame(), bank.word_boundary(c.word) + 1);
  }
}

TEST_F(Speech, TriggeredWordsEnvelopeThemselvesAtTheAccentAndVowelsDoNot) {
  struct Case {
    int index;
    bool patched;
    bool enveloped;
  };
  for (const Case c : {Case{0, true, false}, Case{1, true, true}, Case{4, true, true},
                       Case{3, false, false}}) {
    auto rig = MakeEngine<spectra::SpeechEngine>();
    float out[12], aux[12];
    spectra::EngineParameters p = Parameters(48.0f, BankControl(c.index), 0.5f, 0.3f);
    p.trigger = c.patched ? 0u : static_cast<uint32_t>(spectra::TRIGGER_UNPATCHED);
    bool enveloped = !c.enveloped;
    rig->engine.Render(p, out, aux, 12, &enveloped);
    EXPECT_EQ(enveloped, c.enveloped) << "index " << c.index << " patched " << c.patched;
  }
  auto word = [](float accent) {
    dspkit::Random::rng_state_ = 99;
    auto rig = MakeEngine<spectra::SpeechEngine>();
    RenderEngine(rig->engine, Parameters(48.0f, BankControl(2), 0.5f, 0.4f, accent), 120, 1 << 30);
    return RenderEngine(rig->engine, Parameters(48.0f, BankControl(2), 0.5f, 0.4f, accent), 9600, 0);
  };
  const Rendered soft = word(0.3f);
  const Rendered loud = word(0.9f);
  ASSERT_TRUE(AllFinite(loud.out));
  EXPECT_GT(Rms(loud.out, 1200), 0.005);
  EXPECT_NEAR(Rms(loud.out, 1200) / Rms(soft.out, 1200), 3.0, 0.1);
}

TEST_F(Speech, AHeldWordHandedToTheVowelsReadsOnlyThePhonemeTable) {
  // A triggered word holds its last frame (index in the hundreds); moving harmonics down to the
  // LPC vowels plays from the 16-frame phoneme table without reading past it.
  const spectra::EngineParameters word = Parameters(48.0f, BankControl(5), 0.5f, 1.0f);
  RenderEngine(engine(), word, 120, 1 << 30);
  RenderEngine(engine(), word, 48000, 0);
  EXPECT_GT(engine().controller().playback_frame(), 800);
  const Rendered vowels = RenderEngine(engine(), Parameters(48.0f, 1.0f / 3.0f, 0.5f, 0.2f), 4800, 1 << 30);
  EXPECT_TRUE(AllFinite(vowels.out));
  EXPECT_EQ(engine().controller().playback_frame(), -1);
  EXPECT_GT(Rms(vowels.out, 2400), 0.005);
}

TEST_F(Speech, FreeRunningWordsReturnToScrubbingAndEveryControlStaysBounded) {
  // Unpatched, the word bank is scrubbed by morph: every bank and position sounds and is finite.
  for (int index = 1; index <= 5; ++index) {
    for (float morph : {0.0f, 0.37f, 1.0f}) {
      for (float timbre : {0.0f, 0.5f, 1.0f}) {
        auto rig = MakeEngine<spectra::SpeechEngine>();
        const Rendered r = RenderEngine(rig->engine, Parameters(36.0f, BankControl(index), timbre, morph), 2400);
        ASSERT_TRUE(AllFinite(r.out) && AllFinite(r.aux)) << index << " " << morph << " " << timbre;
        ASSERT_LT(MaxAbs(r.out), 4.0);
      }
    }
  }
  // Scrubbing moves through different frames: the spectrum changes with morph.
  auto centre = [](float morph) {
    auto rig = MakeEngine<spectra::SpeechEngine>();
    const Rendered r = RenderEngine(rig->engine, Parameters(48.0f, BankControl(5), 0.5f, morph), 2400 + 4096);
    return SpectralCentre(r.out, 30, 130, 2400);
  };
  const double a = centre(0.1f), b = centre(0.45f), c = centre(0.8f);
  EXPECT_GT(std::max({std::fabs(a - b), std::fabs(b - c), std::fabs(a - c)}), 1.0);
}

}  // namespace

namespace {

// The voice hands the chiptune its envelope shape and the speech engine its intonation and
// speed, each only while the trigger is patched and the matching input is not.
TEST(VoiceHooks, ChiptuneShapeAndSpeechAmountsFollowThePatchWhileTriggered) {
  auto arena = std::make_unique<unsigned char[]>(32768);
  auto voice = std::make_unique<spectra::Voice>();
  dspkit::BufferAllocator allocator(arena.get(), 32768);
  voice->Init(&allocator);
  spectra::Voice::Frame frames[12];
  spectra::Patch patch;
  patch.fmAmount = 0.4f;
  patch.timbreAmount = -0.6f;
  patch.morphAmount = 0.7f;
  spectra::Modulations m;

  patch.engine = 7;
  voice->Render(patch, m, frames, 12);
  auto* chiptune = dynamic_cast<spectra::ChiptuneEngine*>(voice->engine(7));
  ASSERT_NE(chiptune, nullptr);
  EXPECT_EQ(chiptune->envelope_shape, 2.0f);
  m.triggerPatched = 1;
  voice->Render(patch, m, frames, 12);
  EXPECT_EQ(chiptune->envelope_shape, -0.6f);
  m.timbrePatched = 1;
  voice->Render(patch, m, frames, 12);
  EXPECT_EQ(chiptune->envelope_shape, 2.0f);

  patch.engine = 15;
  m = spectra::Modulations{};
  voice->Render(patch, m, frames, 12);
  auto* speech = dynamic_cast<spectra::SpeechEngine*>(voice->engine(15));
  ASSERT_NE(speech, nullptr);
  EXPECT_EQ(speech->intonationAmount, 0.0f);
  EXPECT_EQ(speech->speedAmount, 0.0f);
  m.triggerPatched = 1;
  voice->Render(patch, m, frames, 12);
  EXPECT_EQ(speech->intonationAmount, 0.4f);
  EXPECT_EQ(speech->speedAmount, 0.7f);
  m.frequencyPatched = 1;
  voice->Render(patch, m, frames, 12);
  EXPECT_EQ(speech->intonationAmount, 0.0f);
  EXPECT_EQ(speech->speedAmount, 0.7f);
}

}  // namespace
