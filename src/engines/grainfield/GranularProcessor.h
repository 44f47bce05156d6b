// Granular texture processor: records stereo 16-bit input at 32 kHz into a circular memory and
// plays it back as grains, time-stretched windows, a looping delay or phase-vocoder spectra,
// with feedback, diffuser, tone filters, reverb and a dry/wet mix. In the low-fidelity
// qualities the player and effects run at 16 kHz on 8-bit mu-law memory. Owns no memory: the
// caller hands it a large (118,784 B) and a small (65,408 B) buffer. Audio thread only.
#pragma once

#include "engines/dspkit/Dsp.h"
#include "engines/grainfield/AudioBuffer.h"
#include "engines/grainfield/Effects.h"
#include "engines/grainfield/GrainPlayer.h"
#include "engines/grainfield/LoopingPlayer.h"
#include "engines/grainfield/PhaseVocoder.h"
#include "engines/grainfield/StretchPlayer.h"
#include "engines/grainfield/Types.h"

namespace grainfield {

constexpr uint32_t kTagState = 0x74617473;   // "stat"
constexpr uint32_t kTagBuffer = 0x66667562;  // "buff"

struct PersistentState {
  int32_t writeHead[2];
  uint8_t quality;
  uint8_t spectral;
  uint8_t spare[2];
};
static_assert(sizeof(PersistentState) == 12, "the saved state block is 12 bytes");

struct PersistentBlock {
  uint32_t tag;
  uint32_t size;
  void* data;
};

class GranularProcessor {
 public:
  static constexpr size_t kLargeBufferBytes = 118784;
  static constexpr size_t kSmallBufferBytes = 65408;

  void Init(void* large, size_t largeSize, void* small, size_t smallSize);
  void Prepare();
  void Process(const ShortFrame* in, ShortFrame* out, size_t n);

  // Quality 0..3: bit 0 mono, bit 1 low fidelity. Applied at the next Prepare.
  void set_quality(int32_t quality);
  int32_t quality() const { return (numChannels_ == 1 ? 1 : 0) | (lowFidelity_ ? 2 : 0); }
  void set_playback_mode(PlaybackMode mode) { playbackMode_ = mode; }
  PlaybackMode playback_mode() const { return playbackMode_; }
  void set_output_gain(float gain) { outputGain_ = gain; }
  Parameters* mutable_parameters() { return &parameters_; }
  const Parameters& parameters() const { return parameters_; }
  int32_t num_channels() const { return numChannels_; }
  bool low_fidelity() const { return lowFidelity_; }

  void PreparePersistentData();
  void GetPersistentData(PersistentBlock* blocks, size_t* count);
  // words: u32 tag, u32 size, bytes, ... as GetPersistentData lists them; false at the first
  // block that differs (or that runs past the given words).
  bool LoadPersistentData(const uint32_t* words, size_t numWords);

  // Introspection for tests.
  const GranularSamplePlayer& grain_player() const { return player_; }
  const WSOLASamplePlayer& stretch_player() const { return wsolaPlayer_; }
  const LoopingSamplePlayer& looping_player() const { return loopingPlayer_; }
  const PhaseVocoder& phase_vocoder() const { return phaseVocoder_; }
  int32_t write_head(int channel) const;
  int32_t buffer_size(int channel) const;

 private:
  void ResetFilters();
  void MixFeedback(float g, size_t n);
  void ProcessGranular(FloatFrame* in, FloatFrame* out, size_t n);
  void FullReinitialise();
  size_t ChannelBytes(int channel) const;
  void* ChannelMemory(int channel) const;
  uint8_t* Workspace() const;

  PlaybackMode playbackMode_ = PLAYBACK_MODE_GRANULAR;
  int32_t previousPlaybackMode_ = PLAYBACK_MODE_LAST;
  int32_t numChannels_ = 2;
  bool lowFidelity_ = false;
  bool resetBuffers_ = true;
  float outputGain_ = 1.0f;
  float freezeLevel_ = 0.0f;
  float dryWetLevel_ = 0.0f;
  void* buffer_[2] = {};
  size_t bufferSize_[2] = {};

  Correlator correlator_;
  GranularSamplePlayer player_;
  WSOLASamplePlayer wsolaPlayer_;
  LoopingSamplePlayer loopingPlayer_;
  PhaseVocoder phaseVocoder_;

  Diffuser diffuser_;
  Reverb reverb_;
  PitchShifter pitchShifter_;

  dspkit::StateVariableFilter feedbackFilter_[2];
  dspkit::StateVariableFilter highPass_[2];
  dspkit::StateVariableFilter lowPass_[2];

  AudioBuffer<3> bufferLow_[2];
  AudioBuffer<0> bufferHigh_[2];

  FloatFrame inputBlock_[kMaxBlockSize] = {};
  FloatFrame inputHalfRate_[kMaxBlockSize / 2] = {};
  FloatFrame outputHalfRate_[kMaxBlockSize / 2] = {};
  FloatFrame outputBlock_[kMaxBlockSize] = {};
  FloatFrame feedbackBlock_[kMaxBlockSize] = {};
  int16_t freezeTail_[2][256] = {};

  Parameters parameters_;

  SampleRateConverter<-2> downConverter_;
  SampleRateConverter<2> upConverter_;

  PersistentState persistentState_ = {};
};

}  // namespace grainfield
