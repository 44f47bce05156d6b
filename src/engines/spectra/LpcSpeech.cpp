/*
 * Produces speech by driving a lattice filter with pulses or noise and resampling the result to
 * the output rate. The controller selects frames, either by scrubbing with the address or by
 * stepping through a triggered consonant or word, and passes them to PlayFrame, which sets
 * energies, pitch and coefficients. It then runs the synth one sample at a time on a slower clock.
 * A change of bank makes the word bank decode its bit stream inside the controller's Render. The
 * controller keeps a plain pointer to the word bank, which must outlive it.
 */
#include "engines/spectra/LpcSpeech.h"

#include <algorithm>
#include <cmath>

#include "engines/dspkit/Dsp.h"
#include "engines/dspkit/Random.h"

namespace spectra {

using dspkit::Clamp;

// ---------------------------------------------------------------------------------------------
// Synthesizer

void LPCSpeechSynth::Init() {
  phase_ = 0.0f;
  // The neutral pitch, a period of 80 synth samples; Render measures prosody as the distance from
  // it.
  frequency_ = 0.0125f;
  noise_energy_ = 0.0f;
  pulse_energy_ = 0.0f;
  next_sample_ = 0.0f;
  excitation_pulse_sample_index_ = 0;
  std::fill(k_, k_ + kNumK, 0.0f);
  std::fill(s_, s_ + kNumK, 0.0f);
}

// Blends two frames at position t. Period 0 marks an unvoiced frame, which has no pitch of its own
// and so borrows the current frequency.
void LPCSpeechSynth::PlayFrame(const Frame& a, const Frame& b, float t) {
  const float fa = a.period != 0 ? 1.0f / static_cast<float>(a.period) : frequency_;
  const float fb = b.period != 0 ? 1.0f / static_cast<float>(b.period) : frequency_;
  frequency_ = fa + (fb - fa) * t;

  const float ea = static_cast<float>(a.energy) / 256.0f;
  const float eb = static_cast<float>(b.energy) / 256.0f;
  // A frame's energy goes to noise or to pulses, never both, so blending a voiced with an unvoiced
  // frame crossfades the sources. Voiced energy 128 and unvoiced 64 at t = 0.5 give pulse 0.25 and
  // noise 0.125.
  const float noise_a = a.period == 0 ? ea : 0.0f;
  const float noise_b = b.period == 0 ? eb : 0.0f;
  const float pulse_a = a.period != 0 ? ea : 0.0f;
  const float pulse_b = b.period != 0 ? eb : 0.0f;
  noise_energy_ = noise_a + (noise_b - noise_a) * t;
  pulse_energy_ = pulse_a + (pulse_b - pulse_a) * t;

  auto blend = [t](float x, float y, float scale) { return (x + (y - x) * t) * scale; };
  // The first two coefficients are stored as 16-bit fractions and the other eight as 8-bit ones.
  // Scaled this way, the word bank's table entries stay below 1 in magnitude, as do blends of
  // them, which a lattice of this kind needs to be stable.
  constexpr float k16 = 1.0f / 32768.0f;
  constexpr float k8 = 1.0f / 128.0f;
  k_[0] = blend(a.k0, b.k0, k16);
  k_[1] = blend(a.k1, b.k1, k16);
  k_[2] = blend(a.k2, b.k2, k8);
  k_[3] = blend(a.k3, b.k3, k8);
  k_[4] = blend(a.k4, b.k4, k8);
  k_[5] = blend(a.k5, b.k5, k8);
  k_[6] = blend(a.k6, b.k6, k8);
  k_[7] = blend(a.k7, b.k7, k8);
  k_[8] = blend(a.k8, b.k8, k8);
  k_[9] = blend(a.k9, b.k9, k8);
}

void LPCSpeechSynth::Render(float prosody_amount, float pitch, float* excitation, float* output,
                            size_t size) {
  // Prosody 0 speaks in a monotone and 1 follows the frames. A frame of period 100 (0.01) at
  // prosody 0.5 gives 0.01125, then scaled by pitch.
  float f = pitch * (prosody_amount * (frequency_ - 0.0125f) + 0.0125f);
  f = std::isfinite(f) ? Clamp(f, 0.0f, 0.5f) : 0.0f;
  for (size_t i = 0; i < size; ++i) {
    float this_sample = next_sample_;
    float next = 0.0f;
    phase_ += f;
    if (phase_ >= 1.0f) {
      phase_ -= 1.0f;
      const float t = f > 0.0f ? Clamp(phase_ / f, 0.0f, 0.999999f) : 0.0f;
      // The pulse table is stepped 32 entries per sample, so the time since the restart can be
      // placed to 1/32 of a sample: t = 0.25 starts the new pulse at entry 8, followed by 40 and
      // 72.
      const int32_t offset = static_cast<int32_t>(32.0f * t);
      // The pulse in progress, read at the restart's sub-sample offset (never before its start).
      const int32_t index = std::max(excitation_pulse_sample_index_ - offset, 0);
      const float v = excitation_pulse_sample_index_ < kPulseLength
                          ? pulse_energy_ * static_cast<float>(lut_lpc_excitation_pulse[index]) / 128.0f
                          : 0.0f;
      // The old pulse is cut off at value v. The drop is smoothed over two samples, which is why
      // the pulse signal runs one sample late.
      this_sample -= v * t * t * 0.5f;
      next = v * (1.0f - t) * (1.0f - t) * 0.5f;
      excitation_pulse_sample_index_ = offset;
    }
    // Noise has a fixed magnitude and a random sign, so noise_energy_ sets its level directly.
    const float noise =
        dspkit::Random::NextSample() <= 0 ? -noise_energy_ : noise_energy_;
    // Once the table is used up the index stays beyond its end, and the pulse is silent until the
    // next restart.
    if (excitation_pulse_sample_index_ < kPulseLength) {
      next += pulse_energy_ *
              static_cast<float>(lut_lpc_excitation_pulse[excitation_pulse_sample_index_]) / 128.0f;
      excitation_pulse_sample_index_ += 32;
    }
    const float e = (this_sample + noise) * 1.5f;

    // Lattice, top stage first; u_stage keeps each stage's forward value for the updates.
    float u_stage[kNumK];
    float u = e;
    for (int32_t k = kNumK - 1; k >= 0; --k) {
      u -= k_[k] * s_[k];
      u_stage[k] = u;
    }
    // The limited value is what goes back into the filter state below, so the limit acts inside
    // the recursion and not just on the output.
    const float out = Clamp(std::isfinite(u) ? u : 0.0f, -2.0f, 2.0f);
    u_stage[0] = out;
    // Updates run from the top down because each state takes the old value of the one below it;
    // going upwards would overwrite that value first.
    for (int32_t k = kNumK - 2; k >= 0; --k) {
      s_[k + 1] = s_[k] + k_[k] * u_stage[k];
    }
    s_[0] = out;

    excitation[i] = e;
    output[i] = out;
    next_sample_ = next;
  }
}

// ---------------------------------------------------------------------------------------------
// Word bank

const uint8_t LPCSpeechSynthWordBank::energy_lut_[16] = {0,  2,  3,  4,  5,   7,   10,  15,
                                                         20, 32, 41, 57, 81, 114, 161, 255};
// Entry 0 is the unvoiced marker that PlayFrame tests for; the others are pitch periods in synth
// samples.
const uint8_t LPCSpeechSynthWordBank::period_lut_[64] = {
    0,  16, 17, 18, 19, 20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,
    31, 32, 33, 34, 35, 36,  37,  38,  39,  40,  41,  42,  43,  45,  47,  49,
    51, 53, 54, 57, 59, 61,  63,  66,  69,  71,  73,  77,  79,  81,  85,  87,
    92, 95, 99, 102, 106, 110, 115, 119, 123, 128, 133, 138, 143, 149, 154, 160};
// The coefficient tables are indexed directly by the bits LoadNextWord reads: 32 entries for 5
// bits, 16 for 4 and 8 for 3. Changing a table's length means changing the matching read.
const int16_t LPCSpeechSynthWordBank::k0_lut_[32] = {
    -32064, -31872, -31808, -31680, -31552, -31424, -31232, -30848, -30592, -30336, -30016,
    -29696, -29376, -28928, -28480, -27968, -26368, -24256, -21632, -18368, -14528, -10048,
    -5184,  0,      5184,   10048,  14528,  18368,  21632,  24256,  26368,  27968};
const int16_t LPCSpeechSynthWordBank::k1_lut_[32] = {
    -20992, -19328, -17536, -15552, -13440, -11200, -8768, -6272, -3712, -1088, 1536,
    4160,   6720,   9216,   11584,  13824,  15936,  17856, 19648, 21248, 22656, 24000,
    25152,  26176,  27072,  27840,  28544,  29120,  29632, 30080, 30464, 32384};
const int8_t LPCSpeechSynthWordBank::k2_lut_[16] = {-110, -97, -83, -70, -56, -43, -29, -16,
                                                    -2,   11,  25,  38,  52,  65,  79,  92};
const int8_t LPCSpeechSynthWordBank::k3_lut_[16] = {-82, -68, -54, -40, -26, -12, 1,   15,
                                                    29,  43,  57,  71,  85,  99,  113, 126};
const int8_t LPCSpeechSynthWordBank::k4_lut_[16] = {-82, -70, -59, -47, -35, -24, -12, -1,
                                                    11,  23,  34,  46,  57,  69,  81,  92};
const int8_t LPCSpeechSynthWordBank::k5_lut_[16] = {-64, -53, -42, -31, -20, -9, 3,  14,
                                                    25,  36,  47,  58,  69,  80, 91, 102};
const int8_t LPCSpeechSynthWordBank::k6_lut_[16] = {-77, -65, -53, -41, -29, -17, -5,  7,
                                                    19,  31,  43,  55,  67,  79,  90,  102};
const int8_t LPCSpeechSynthWordBank::k7_lut_[8] = {-64, -40, -16, 7, 31, 55, 79, 102};
const int8_t LPCSpeechSynthWordBank::k8_lut_[8] = {-64, -44, -24, -4, 16, 37, 57, 77};
const int8_t LPCSpeechSynthWordBank::k9_lut_[8] = {-51, -33, -15, 4, 22, 32, 59, 77};

namespace {

// Reads fields from a byte stream, each byte from its least significant bit up; a field's first
// bit is its most significant. Reads past the end give 1s, so a truncated word meets an end code.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Example: a first byte of 0x0B gives the bits 1, 1, 0, 1 from the low end, so Read(4) returns
  // 13.
  uint32_t Read(int32_t bits) {
    uint32_t value = 0;
    for (int32_t b = 0; b < bits; ++b) {
      const size_t byte = position_ >> 3;
      const uint32_t bit = byte < size_ ? (data_[byte] >> (position_ & 7)) & 1u : 1u;
      value = (value << 1) | bit;
      ++position_;
    }
    return value;
  }

  // Rounds up to whole bytes because each word starts on a byte boundary: 13 bits read count as 2
  // bytes. The position can run past the end, hence the limit.
  size_t BytesTouched() const { return std::min((position_ + 7) >> 3, size_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace

void LPCSpeechSynthWordBank::Init(const LPCSpeechSynthWordBankData* word_banks, int32_t num_banks,
                                  dspkit::BufferAllocator* allocator) {
  word_banks_ = word_banks;
  // With no bank table the count is zero, so Load rejects every bank number.
  num_banks_ = word_banks != nullptr ? num_banks : 0;
  frames_ = nullptr;
  word_boundaries_ = nullptr;
  if (allocator != nullptr) {
    // The frame store is requested only when it fits whole. If it does not, frames_ stays null and
    // the controller plays silence for word banks.
    if (allocator->FreeBytes() >= kMaxFrames * sizeof(LPCSpeechSynth::Frame)) {
      frames_ = allocator->Allocate<LPCSpeechSynth::Frame>(kMaxFrames);
    }
    word_boundaries_ = allocator->Allocate<int32_t>(kMaxWords);
  }
  Reset();
}

void LPCSpeechSynthWordBank::Reset() {
  // No valid bank is -1, so the next Load decodes again even for the bank used before.
  loaded_bank_ = -1;
  num_frames_ = 0;
  num_words_ = 0;
  if (word_boundaries_ != nullptr) std::fill(word_boundaries_, word_boundaries_ + kMaxWords, 0);
}

int32_t LPCSpeechSynthWordBank::word_boundary(int32_t word) const {
  if (word_boundaries_ == nullptr) return 0;
  // Clamping lets the controller ask for the boundary after a word without checking the range.
  return word_boundaries_[std::clamp(word, 0, kMaxWords - 1)];
}

bool LPCSpeechSynthWordBank::Load(int32_t bank) {
  // True means the bank changed and old frame positions no longer apply. A repeated or invalid
  // number returns false and leaves the decoded words in place.
  if (bank == loaded_bank_ || bank < 0 || bank >= num_banks_) return false;
  num_frames_ = 0;
  num_words_ = 0;
  loaded_bank_ = bank;
  // The bank is already marked as loaded, so a missing store does not cause a new attempt on each
  // block.
  if (frames_ == nullptr || word_boundaries_ == nullptr) return true;
  const uint8_t* data = word_banks_[bank].data;
  size_t remaining = word_banks_[bank].size;
  // Stops one word short of kMaxWords because the end of the last word needs a boundary slot too.
  // Word w covers the frames from boundary w up to, but not including, boundary w + 1.
  while (remaining > 0 && num_words_ < kMaxWords - 1 && num_frames_ < kMaxFrames) {
    word_boundaries_[num_words_] = num_frames_;
    const size_t used = LoadNextWord(data, remaining);
    ++num_words_;
    if (used == 0) break;
    data += used;
    remaining -= used;
  }
  word_boundaries_[num_words_] = num_frames_;
  return true;
}

// Decodes frames until the end code 15 and returns the bytes consumed. Frames vary in length: 4
// bits for silence, 11 for a repeat, 29 for unvoiced and 50 for voiced.
size_t LPCSpeechSynthWordBank::LoadNextWord(const uint8_t* data, size_t available) {
  BitReader reader(data, available);
  // Lives across the loop on purpose: silent and repeated frames keep earlier coefficients, and
  // unvoiced ones keep k4 to k9. A new word starts from zeros.
  LPCSpeechSynth::Frame frame = {};
  while (true) {
    const uint32_t energy = reader.Read(4);
    if (energy == 15) break;
    frame.energy = energy_lut_[energy];
    if (energy != 0) {
      const uint32_t repeat = reader.Read(1);
      const uint32_t pitch = reader.Read(6);
      frame.period = period_lut_[pitch];
      if (!repeat) {
        frame.k0 = k0_lut_[reader.Read(5)];
        frame.k1 = k1_lut_[reader.Read(5)];
        frame.k2 = k2_lut_[reader.Read(4)];
        frame.k3 = k3_lut_[reader.Read(4)];
        if (pitch != 0) {
          frame.k4 = k4_lut_[reader.Read(4)];
          frame.k5 = k5_lut_[reader.Read(4)];
          frame.k6 = k6_lut_[reader.Read(4)];
          frame.k7 = k7_lut_[reader.Read(3)];
          frame.k8 = k8_lut_[reader.Read(3)];
          frame.k9 = k9_lut_[reader.Read(3)];
        }
      }
    }
    // When the store is full, frames are dropped but their bits are still read, so the returned
    // length stays right.
    if (frames_ != nullptr && num_frames_ < kMaxFrames) frames_[num_frames_++] = frame;
  }
  return reader.BytesTouched();
}

// ---------------------------------------------------------------------------------------------
// Controller

void LPCSpeechSynthController::Init(LPCSpeechSynthWordBank* word_bank) {
  clock_phase_ = 0.0f;
  sample_[0] = sample_[1] = 0.0f;
  next_sample_[0] = next_sample_[1] = 0.0f;
  gain_ = 0.0f;
  synth_.Init();
  // A playback frame of -1 means no word or consonant is playing and the address scrubs through
  // the frames.
  playback_frame_ = -1;
  last_playback_frame_ = -1;
  remaining_frame_samples_ = 0;
  word_bank_ = word_bank;
}

void LPCSpeechSynthController::Render(bool free_running, bool trigger, int32_t bank, float f0,
                                      float prosody_amount, float speed, float address,
                                      float formant_shift, float gain, float* excitation,
                                      float* output, size_t size) {
  if (size == 0) return;
  address = Clamp(std::isfinite(address) ? address : 0.0f, 0.0f, 1.0f);
  formant_shift = Clamp(std::isfinite(formant_shift) ? formant_shift : 0.5f, 0.0f, 1.0f);
  // Formant shift changes the synth's clock by up to 18 semitones either way, with 0.5 neutral.
  const float rate = dspkit::PitchRatio(36.0f * (formant_shift - 0.5f));

  // Frame length in output samples: 1200 at speed 0 and 300 at speed 1 for a neutral shift. Shifts
  // below 0.4 lengthen it and shifts above 0.6 shorten it, by up to 18 semitones.
  float semitones = -24.0f * speed;
  if (formant_shift < 0.4f) {
    semitones += 45.0f * (0.4f - formant_shift);
  } else if (formant_shift > 0.6f) {
    semitones -= 45.0f * (formant_shift - 0.6f);
  }
  const size_t duration = static_cast<size_t>(dspkit::PitchRatio(semitones) * 1200.0f);

  const LPCSpeechSynth::Frame* frames = phonemes_;
  int32_t num_frames = kNumPhonemes + 1;  // readable frames, the guard included
  // Just under 4, so address 1 blends frames 3 and 4 and scrubbing stays within the first five
  // frames.
  float scrub_scale = 3.9998999f;
  if (bank < 0) {
    if (trigger) {
      // Picks one of the frames 5 to 14 from the controls, so equal settings repeat the same
      // choice. Address 0.5, shift 0.5 and f0 0.01 give 16, then 6, then frame 11. It plays for
      // one frame length before scrubbing resumes.
      const int32_t position = static_cast<int32_t>(8.0f * (address + 3.0f * formant_shift + 7.0f * f0));
      playback_frame_ = (std::max(position, 0) % 10) + 5;
      last_playback_frame_ = playback_frame_ + 1;
      remaining_frame_samples_ = 0;
    }
  } else {
    if (word_bank_ != nullptr && word_bank_->Load(bank)) {
      playback_frame_ = -1;
      last_playback_frame_ = -1;
    }
    num_frames = word_bank_ != nullptr && word_bank_->frames() != nullptr ? word_bank_->num_frames() : 0;
    frames = num_frames > 0 ? word_bank_->frames() : nullptr;
    // Just under the last index, so that i + 1 is still a decoded frame when the address is 1.
    // With a single frame this is slightly negative, and the scrub position is held at 0.
    scrub_scale = static_cast<float>(num_frames) - 1.0001f;
    if (trigger) {
      const int32_t num_words = word_bank_ != nullptr ? word_bank_->num_words() : 0;
      if (num_words == 0 || frames == nullptr) {
        playback_frame_ = -1;
      } else {
        // Address 1 would index one past the end, so it is held at the last word.
        const int32_t w = std::min(static_cast<int32_t>(address * static_cast<float>(num_words)),
                                   num_words - 1);
        playback_frame_ = word_bank_->word_boundary(w);
        last_playback_frame_ = word_bank_->word_boundary(w + 1) - 1;
        remaining_frame_samples_ = 0;
      }
    }
    if (frames == nullptr) {
      // Nothing decoded: silence.
      static constexpr LPCSpeechSynth::Frame kSilence = {};
      synth_.PlayFrame(kSilence, kSilence, 0.0f);
      playback_frame_ = -1;
    }
  }

  if (frames != nullptr) {
    // Reads stay inside the frames in use: the phoneme table carries a guard frame for the last
    // consonant's successor, and a word position held from a bank is clamped if the vowels take
    // over before it is released.
    auto frame_at = [frames, num_frames](int32_t i) -> const LPCSpeechSynth::Frame& {
      return frames[std::clamp(i, 0, num_frames - 1)];
    };
    // Scrubbing waits until the remaining time has run out, so the last played frame keeps its
    // full length.
    if (playback_frame_ == -1 && remaining_frame_samples_ == 0) {
      const float x = std::max(address * scrub_scale, 0.0f);
      const int32_t i = static_cast<int32_t>(x);
      synth_.PlayFrame(frame_at(i), frame_at(i + 1), x - static_cast<float>(i));
    } else if (playback_frame_ != -1 && remaining_frame_samples_ == 0) {
      synth_.PlayFrame(frame_at(playback_frame_), frame_at(playback_frame_ + 1), 0.0f);
      remaining_frame_samples_ = duration;
      ++playback_frame_;
      if (playback_frame_ >= last_playback_frame_) {
        // A word that is not free running stays on its last frame, replayed until another trigger
        // or a bank change.
        playback_frame_ = (free_running || bank < 0) ? -1 : last_playback_frame_;
      }
    }
  }
  // Time is counted in whole blocks, so frame changes fall on block starts: 1200 samples in blocks
  // of 32 take 38 blocks. The test prevents unsigned wrap-around.
  remaining_frame_samples_ = remaining_frame_samples_ > size ? remaining_frame_samples_ - size : 0;

  // At most about 0.47, so the synth ticks no more than once per output sample; a neutral shift
  // ticks every sixth.
  const float clock = rate / 6.0f;
  // Dividing by rate cancels the clock change, so formants move without the pitch. At prosody 0
  // the pulses recur at about 0.997 times f0 per output sample.
  const float pitch = f0 * 47872.34f / (100.0f * rate);
  const float gain_step = (gain - gain_) / static_cast<float>(size);
  for (size_t i = 0; i < size; ++i) {
    gain_ += gain_step;
    float this_sample[2] = {next_sample_[0], next_sample_[1]};
    next_sample_[0] = next_sample_[1] = 0.0f;
    clock_phase_ += clock;
    if (clock_phase_ >= 1.0f) {
      clock_phase_ -= 1.0f;
      float fresh[2];
      synth_.Render(prosody_amount, pitch, &fresh[0], &fresh[1], 1);
      // Between ticks the last synth sample is held. The step to a new one is split by its
      // sub-sample time t, partly into this output and partly into the next.
      const float t = Clamp(clock_phase_ / clock, 0.0f, 1.0f);
      for (size_t c = 0; c < 2; ++c) {
        const float d = fresh[c] - sample_[c];
        this_sample[c] += d * t * t * 0.5f;
        next_sample_[c] -= d * (1.0f - t) * (1.0f - t) * 0.5f;
        sample_[c] = fresh[c];
      }
    }
    next_sample_[0] += sample_[0];
    next_sample_[1] += sample_[1];
    excitation[i] = gain_ * this_sample[0];
    output[i] = gain_ * this_sample[1];
  }
  gain_ = gain;
}

}  // namespace spectra
