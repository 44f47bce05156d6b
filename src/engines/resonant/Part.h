// Resonator part: the polyphonic engine behind RESONANT BODY. Up to four voices, each struck on a
// strum or excited by the audio input, rendered by one of six models (modal, sympathetic strings,
// dispersive string, FM voice, chord-tuned strings, string into reverb), summed into out and aux,
// then a per-model gain, peak limiter and soft saturator. Runs at 48 kHz in blocks of at most 24
// samples; audio at a full scale of 1.0, notes in semitones (69 = 440 Hz). Plain value object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/dspkit/Dsp.h"
#include "engines/resonant/FmVoice.h"
#include "engines/resonant/Plucker.h"
#include "engines/resonant/Resonator.h"
#include "engines/resonant/Reverb.h"
#include "engines/resonant/String.h"

namespace resonant {

constexpr int kMaxPolyphony = 4;
constexpr int kNumStrings = 8;
constexpr size_t kMaxBlockSize = 24;

struct Patch {
  float structure;
  float brightness;
  float damping;
  float position;
};

struct PerformanceState {
  bool strum;
  bool internal_exciter;
  float transpose;
  float note;
  float fm;
  int32_t chord;
};

enum class PartModel : int32_t {
  Modal = 0,
  SympatheticStrings = 1,
  String = 2,
  FmVoice = 3,
  QuantizedStrings = 4,
  StringAndReverb = 5,
};
constexpr int kNumModels = 6;

class Part {
 public:
  // Resets the part and zeroes the first 32,768 words of the caller's reverb memory, which must
  // outlive the part. Not for the audio thread while another call runs.
  void Init(uint16_t* reverb_buffer);

  void SetModel(PartModel model);
  // p in 1..4 (clamped). Newly opened voices take voice 0's note plus 0.05 semitone per index.
  void SetPolyphony(int polyphony);
  void SetBypass(bool bypass) { bypass_ = bypass; }

  // Renders one block of size <= 24 samples (longer blocks are rendered 24 at a time).
  // in must not alias out or aux. Audio thread; no allocation, no lock.
  void Process(const PerformanceState& performance, const Patch& patch, const float* in, float* out,
               float* aux, size_t size);

  void ConfigureResonators();
  void ComputeSympatheticStringsNotes(float tonic, float note, float parameter, float* destination,
                                      size_t count);

  PartModel model() const { return model_; }
  int polyphony() const { return polyphony_; }
  int active_voice() const { return active_voice_; }
  float note(int voice) const { return note_[voice]; }
  float limiter_envelope() const { return limiter_envelope_; }
  const Plucker& plucker(int voice) const { return plucker_[voice]; }

 private:
  struct DcBlocker {
    float pole;
    float x;
    float y;
  };
  struct SineRecurrence {
    float previous;
    float current;
    float k;
    float amplitude;
  };

  void ProcessBlock(const PerformanceState& performance, const Patch& patch, const float* in, float* out,
                    float* aux, size_t size);
  void TrackNote(const PerformanceState& performance);
  void Limit(float gain, float* out, float* aux, size_t size);
  void RenderModalVoice(int voice, const PerformanceState& performance, const Patch& patch, float frequency,
                        float excitation_cutoff, size_t size);
  void RenderFMVoice(int voice, const PerformanceState& performance, const Patch& patch, float frequency,
                     float excitation_cutoff, size_t size);
  void RenderStringVoice(int voice, const PerformanceState& performance, const Patch& patch, float frequency,
                         float excitation_cutoff, size_t size);

  bool bypass_;
  bool dirty_;
  PartModel model_;
  int active_voice_;
  uint32_t ping_step_;
  int polyphony_;

  Resonator resonator_[kMaxPolyphony];
  String string_[kNumStrings];
  SineRecurrence string_lfo_[kNumStrings];
  FMVoice fm_voice_[kMaxPolyphony];
  dspkit::StateVariableFilter excitation_filter_[kMaxPolyphony];
  DcBlocker excitation_dc_blocker_[kMaxPolyphony];
  Plucker plucker_[kMaxPolyphony];

  float note_[kMaxPolyphony];

  float note_history_[4];
  float note_fast_;
  float note_slow_;
  int32_t strum_delay_write_;
  int32_t strum_delay_;
  float strum_delay_line_[16];
  float note_lag_[2];

  float excitation_[kMaxBlockSize];
  float sympathetic_feed_[kMaxBlockSize];
  float pluck_[kMaxBlockSize];
  float voice_out_[kMaxBlockSize];
  float voice_aux_[kMaxBlockSize];

  Reverb reverb_;
  float limiter_envelope_;

  static const float model_gains_[kNumModels];
};

}  // namespace resonant
