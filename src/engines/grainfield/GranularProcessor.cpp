// Granular texture processor: layout, block processing, mix and persistent data.
#include "engines/grainfield/GranularProcessor.h"

#include <cstring>

#include "engines/dspkit/LaneForms.h"
#include "engines/grainfield/OutputMix.h"

namespace grainfield {

namespace {

// Divides two caller-owned memories between recorded sound and effect workspace, and runs each
// block through the chosen playback mode and the effects. Setters mark what has to be rebuilt,
// Prepare rebuilds it, and Process outputs silence until that has happened. A block then takes in
// feedback from the previous one, is recorded and played back, passes the mode's diffusion, pitch
// shift and filters, is saved as the next feedback, and ends in reverb and the dry/wet mix. Saved
// state goes through the same Prepare step, so that the memory layout matches before audio is
// copied in.
constexpr size_t kDiffuserOffset = 0;
// The diffuser's 2,048 floats fill the 8,192 bytes before this, and the reverb's 16,384 16-bit
// entries the 32,768 bytes up to 40,960.
constexpr size_t kReverbOffset = 8192;
constexpr size_t kCorrelatorSourceOffset = 40960;
constexpr size_t kCorrelatorDestinationOffset = 41480;
// Shares its start with the correlator's source. The pitch shifter runs in looping delay and the
// correlator in stretch, so they take turns, and a change of mode must clear what the other left
// behind.
constexpr size_t kPitchShifterOffset = 40960;

}  // namespace

void GranularProcessor::Init(void* large, size_t largeSize, void* small, size_t smallSize) {
  buffer_[0] = large;
  buffer_[1] = small;
  bufferSize_[0] = largeSize;
  bufferSize_[1] = smallSize;
  numChannels_ = 2;
  lowFidelity_ = false;
  outputGain_ = 1.0f;
  // With no mode prepared yet and the reset flag set, Process stays silent until the first Prepare
  // builds the buffers.
  previousPlaybackMode_ = PLAYBACK_MODE_LAST;
  resetBuffers_ = true;
  dryWetLevel_ = 0.0f;
  freezeLevel_ = 0.0f;
  downConverter_.Init();
  upConverter_.Init();
  ResetFilters();
}

void GranularProcessor::set_quality(int32_t quality) {
  // Bit 0 selects mono and values from 2 up select low fidelity, so 0 is stereo at full rate and 3
  // is mono in low fidelity.
  const int32_t channels = 2 - (quality & 1);
  const bool lowFidelity = quality >= 2;
  // The flag is only ever raised here, so a change and a change back before Prepare still cause a
  // rebuild.
  resetBuffers_ = resetBuffers_ || channels != numChannels_ || lowFidelity != lowFidelity_;
  numChannels_ = channels;
  lowFidelity_ = lowFidelity;
}

void GranularProcessor::ResetFilters() {
  for (int c = 0; c < 2; ++c) {
    feedbackFilter_[c].Init();
    highPass_[c].Init();
    lowPass_[c].Init();
  }
}

// In mono the one channel takes the whole large memory. In stereo both channels get the small
// memory's size, so that their rings stay equal in length.
size_t GranularProcessor::ChannelBytes(int channel) const {
  if (numChannels_ == 1) {
    return channel == 0 ? bufferSize_[0] : 0;
  }
  return bufferSize_[1];
}

void* GranularProcessor::ChannelMemory(int channel) const {
  if (numChannels_ == 1) {
    return channel == 0 ? buffer_[0] : nullptr;
  }
  return channel == 0 ? buffer_[0] : buffer_[1];
}

// The workspace sits where the channels do not: in mono it is the small memory, in stereo the part
// of the large one beyond channel 0. That part must hold all the effect buffers.
uint8_t* GranularProcessor::Workspace() const {
  if (numChannels_ == 1) {
    return static_cast<uint8_t*>(buffer_[1]);
  }
  return static_cast<uint8_t*>(buffer_[0]) + bufferSize_[1];
}

int32_t GranularProcessor::write_head(int channel) const {
  return lowFidelity_ ? bufferLow_[channel].head() : bufferHigh_[channel].head();
}

int32_t GranularProcessor::buffer_size(int channel) const {
  return lowFidelity_ ? bufferLow_[channel].size() : bufferHigh_[channel].size();
}

void GranularProcessor::FullReinitialise() {
  // The recording is about to be erased, so a freeze would hold silence.
  parameters_.freeze = false;
  uint8_t* workspace = Workspace();
  diffuser_.Init(reinterpret_cast<float*>(workspace + kDiffuserOffset));
  reverb_.Init(reinterpret_cast<int16_t*>(workspace + kReverbOffset));
  correlator_.Init(reinterpret_cast<uint32_t*>(workspace + kCorrelatorSourceOffset),
                   reinterpret_cast<uint32_t*>(workspace + kCorrelatorDestinationOffset));
  pitchShifter_.Init(reinterpret_cast<int16_t*>(workspace + kPitchShifterOffset));
  ResetFilters();
  if (playbackMode_ == PLAYBACK_MODE_SPECTRAL) {
    // The phase vocoder takes over the channel memories themselves, which is why entering or
    // leaving spectral mode needs this full rebuild.
    void* memories[2] = {ChannelMemory(0), ChannelMemory(1)};
    const size_t sizes[2] = {ChannelBytes(0), ChannelBytes(1)};
    phaseVocoder_.Init(memories, sizes, lut_sine_window_4096.data(), 4096, numChannels_);
  } else {
    for (int c = 0; c < numChannels_; ++c) {
      if (lowFidelity_) {
        bufferLow_[c].Init(ChannelMemory(c), ChannelBytes(c), freezeTail_[c]);
      } else {
        bufferHigh_[c].Init(ChannelMemory(c), ChannelBytes(c), freezeTail_[c]);
      }
    }
    const int g = lowFidelity_ ? 23 : 16;
    const int c = numChannels_ == 1 ? 40 : 32;
    // Cheaper low fidelity and mono allow more grains: 16 * 32 / 16 = 32 in full-rate stereo, up
    // to 23 * 40 / 16 = 57 in low-fidelity mono.
    player_.Init(numChannels_, g * c / 16);
    wsolaPlayer_.Init(&correlator_, numChannels_);
    loopingPlayer_.Init(numChannels_);
  }
  resetBuffers_ = false;
  previousPlaybackMode_ = playbackMode_;
}

void GranularProcessor::Prepare() {
  // Granular, stretch and looping delay read the same recording, so a change among them keeps it
  // and resets just the filters and the shared pitch shifter memory. Updating the previous mode
  // here stops the next test from erasing everything.
  if (previousPlaybackMode_ != PLAYBACK_MODE_SPECTRAL && previousPlaybackMode_ != PLAYBACK_MODE_LAST &&
      playbackMode_ != PLAYBACK_MODE_SPECTRAL && !resetBuffers_ && playbackMode_ != previousPlaybackMode_) {
    ResetFilters();
    pitchShifter_.Clear();
    previousPlaybackMode_ = playbackMode_;
  }
  if (resetBuffers_ || playbackMode_ != previousPlaybackMode_) {
    FullReinitialise();
  }
  if (playbackMode_ == PLAYBACK_MODE_STRETCH) {
    if (lowFidelity_) {
      wsolaPlayer_.LoadCorrelator(bufferLow_);
    } else {
      wsolaPlayer_.LoadCorrelator(bufferHigh_);
    }
    // Bounds the search work of one call: a correlator size of 400 gives 116 steps.
    const int32_t steps = correlator_.size() / 4 + 16;
    for (int32_t i = 0; i < steps; ++i) {
      correlator_.EvaluateNextCandidate();
    }
  } else if (playbackMode_ == PLAYBACK_MODE_SPECTRAL) {
    phaseVocoder_.Buffer();
  }
}

void GranularProcessor::ProcessGranular(FloatFrame* in, FloatFrame* out, size_t n) {
  Parameters& p = parameters_;
  float* outFloats = reinterpret_cast<float*>(out);
  const float* inFloats = reinterpret_cast<const float*>(in);
  // Recording comes before playback, so the players can already read this block. Input frames are
  // interleaved, hence the start at c and the stride of 2. Spectral mode has no ring to write, as
  // the vocoder owns that memory.
  if (playbackMode_ != PLAYBACK_MODE_SPECTRAL) {
    for (int c = 0; c < numChannels_; ++c) {
      if (lowFidelity_) {
        bufferLow_[c].WriteFade(inFloats + c, static_cast<int>(n), 2, !p.freeze);
      } else {
        bufferHigh_[c].WriteFade(inFloats + c, static_cast<int>(n), 2, !p.freeze);
      }
    }
  }
  switch (playbackMode_) {
    case PLAYBACK_MODE_GRANULAR:
      // Density works outward from the middle: below 0.5 grains start periodically, above it at
      // random. Between 0.47 and 0.53 the overlap is 0, and at either end it reaches 0.47 * 2.12,
      // just under 1.
      p.grainSeedFixed = p.density < 0.5f;
      if (p.density <= 0.47f) {
        p.grainOverlap = (0.47f - p.density) * 2.12f;
      } else if (p.density >= 0.53f) {
        p.grainOverlap = (p.density - 0.53f) * 2.12f;
      } else {
        p.grainOverlap = 0.0f;
      }
      // The window shape uses up the lower three quarters of the texture range; above that,
      // Process turns the rest into diffusion.
      p.grainWindowShape = p.texture < 0.75f ? 1.333f * p.texture : 1.0f;
      if (lowFidelity_) {
        player_.Play(bufferLow_, p, outFloats, n);
      } else {
        player_.Play(bufferHigh_, p, outFloats, n);
      }
      break;
    case PLAYBACK_MODE_STRETCH:
      if (lowFidelity_) {
        wsolaPlayer_.Play(bufferLow_, p, outFloats, n);
      } else {
        wsolaPlayer_.Play(bufferHigh_, p, outFloats, n);
      }
      break;
    case PLAYBACK_MODE_LOOPING_DELAY:
      if (lowFidelity_) {
        loopingPlayer_.Play(bufferLow_, p, outFloats, n);
      } else {
        loopingPlayer_.Play(bufferHigh_, p, outFloats, n);
      }
      break;
    default: {
      p.spectralQuantization = p.texture;
      p.spectralRefreshRate = 0.01f + 0.99f * p.density;
      const float w = p.size - 0.5f;
      // The cubic maps size 0, 0.5 and 1 to 0, 0.5 and 1 but is flat around the middle, which
      // gives fine control there.
      p.spectralWarp = 4.0f * w * w * w + 0.5f;
      const float r = p.density - 0.5f;
      // Zero for densities within about 0.11 of the middle, rising to 1 at both ends: 4.2 * 0.25 -
      // 0.05 = 1.
      p.spectralPhaseRandomization = dspkit::Clamp(4.2f * r * r - 0.05f, 0.0f, 1.0f);
      phaseVocoder_.Process(p, in, out, n);
      if (numChannels_ == 1) {
        for (size_t i = 0; i < n; ++i) {
          out[i].r = out[i].l;
        }
      }
      break;
    }
  }
}

// Both channels side by side, left in lane 0 and right in lane 1: the high-passed feedback
// saturated into the input by g.
void GranularProcessor::MixFeedback(float g, size_t n) {
  using dspkit::Lanes;
  const dspkit::StateVariableFilter& left = feedbackFilter_[0];
  const dspkit::StateVariableFilter& right = feedbackFilter_[1];
  const auto pair = [](float l, float r) { return Lanes{l, r, 0.0f, 0.0f}; };
  // Coefficients and states are copied into lanes for the loop, so SetFrequencyAndDamping has to
  // run before this call.
  const Lanes coefficient_g = pair(left.g_, right.g_);
  const Lanes coefficient_r = pair(left.r_, right.r_);
  const Lanes coefficient_h = pair(left.h_, right.h_);
  Lanes state_1 = pair(left.state_1_, right.state_1_);
  Lanes state_2 = pair(left.state_2_, right.state_2_);
  const Lanes drive(1.4f * g);
  static_assert(sizeof(FloatFrame) == 2 * sizeof(float), "a frame is loaded as one pair");
  for (size_t i = 0; i < n; ++i) {
    const Lanes feedback = dspkit::LoadHalf(&feedbackBlock_[i].l);
    const Lanes hp =
        dspkit::SvfLanesStep(feedback, coefficient_g, coefficient_r, coefficient_h, state_1, state_2).hp;
    const Lanes x = dspkit::LoadHalf(&inputBlock_[i].l);
    // With g at 0 the input passes unchanged, yet the filter still advances and its state stays
    // current. A larger g raises both the drive into the saturator and the share of the saturated
    // signal.
    const Lanes mixed = x + (dspkit::SoftSaturate(x + drive * hp) - x) * g;
    dspkit::StoreHalf(&inputBlock_[i].l, mixed);
  }
  alignas(16) float states[2][4];
  state_1.store_aligned(states[0]);
  state_2.store_aligned(states[1]);
  // The filter objects hold the state between blocks; without this copy each block would restart
  // from the old state.
  feedbackFilter_[0].state_1_ = states[0][0];
  feedbackFilter_[1].state_1_ = states[0][1];
  feedbackFilter_[0].state_2_ = states[1][0];
  feedbackFilter_[1].state_2_ = states[1][1];
}

void GranularProcessor::Process(const ShortFrame* in, ShortFrame* out, size_t n) {
  if (n > kMaxBlockSize) {
    n = kMaxBlockSize;
  }
  if (resetBuffers_ || previousPlaybackMode_ != playbackMode_) {
    for (size_t i = 0; i < n; ++i) {
      out[i] = {0, 0};
    }
    return;
  }
  if (lowFidelity_) {
    // The down converter takes two input frames for each output frame, so the block length has to
    // be even.
    n &= ~size_t{1};
  }
  Parameters& p = parameters_;

  for (size_t i = 0; i < n; ++i) {
    inputBlock_[i].l = static_cast<float>(in[i].l) / 32768.0f;
    inputBlock_[i].r = static_cast<float>(in[i].r) / 32768.0f;
    if (numChannels_ == 1) {
      const float m = (inputBlock_[i].l + inputBlock_[i].r) * 0.5f;
      inputBlock_[i].l = m;
      inputBlock_[i].r = m;
    }
  }

  // Moves 0.05% of the way per block, so a freeze takes about 2,000 blocks to come most of the way
  // in. Meanwhile feedback fades out and the reverb term below takes its place.
  freezeLevel_ += ((p.freeze ? 1.0f : 0.0f) - freezeLevel_) * 0.0005f;

  // Feedback conditioning.
  const float rate = lowFidelity_ ? 16000.0f : 32000.0f;
  // Feedback raises the cutoff from 20 to 120, so stronger loops shed more low end before it can
  // build up. At full rate and full feedback this is 120 / 32000 = 0.00375.
  const float cutoff = (20.0f + 100.0f * p.feedback * p.feedback) / rate;
  feedbackFilter_[0].SetFrequencyAndDamping(cutoff, 1.0f);
  feedbackFilter_[1].SetFrequencyAndDamping(cutoff, 1.0f);
  MixFeedback(p.feedback * (1.0f - freezeLevel_), n);

  if (lowFidelity_) {
    downConverter_.Process(inputBlock_, inputHalfRate_, n);
    ProcessGranular(inputHalfRate_, outputHalfRate_, n / 2);
    upConverter_.Process(outputHalfRate_, outputBlock_, n / 2);
  } else {
    ProcessGranular(inputBlock_, outputBlock_, n);
  }

  if (playbackMode_ != PLAYBACK_MODE_SPECTRAL) {
    float amount;
    if (playbackMode_ == PLAYBACK_MODE_GRANULAR) {
      // Continues where the window shape stopped: texture 0.75 gives 0 and 1 gives full diffusion.
      amount = p.texture > 0.75f ? (p.texture - 0.75f) * 4.0f : 0.0f;
    } else {
      amount = p.density;
    }
    diffuser_.set_amount(amount);
    diffuser_.Process(outputBlock_, n);
  }

  if (playbackMode_ == PLAYBACK_MODE_LOOPING_DELAY && (!p.freeze || loopingPlayer_.synchronized())) {
    pitchShifter_.set_ratio(dspkit::PitchRatio(p.pitch));
    const float s = p.size;
    const float size = pitchShifter_.size();
    // The size covers 5% of the distance to its target each block, so moving the control does not
    // jump. The cubic target runs from 128 to 2,047.
    pitchShifter_.set_size(size + (1919.0f * s * s * s + 128.0f - size) * 0.05f);
    for (size_t i = 0; i < n; ++i) {
      pitchShifter_.Process(&outputBlock_[i]);
    }
  }

  if (playbackMode_ == PLAYBACK_MODE_STRETCH || playbackMode_ == PLAYBACK_MODE_LOOPING_DELAY) {
    const float t = p.texture;
    // Texture is a two-way filter. At 0 the low-pass sits 108 semitones, or nine octaves, below
    // 0.5, at about 0.001; from 0.5 up it is held open. The high-pass stays at its lowest until
    // 0.5, then climbs to 0.25 at texture 1.
    float lp = 0.5f * dspkit::PitchRatio((t - 0.5f) * 216.0f < 0.0f ? (t - 0.5f) * 216.0f : 0.0f);
    float hp = t >= 0.5f ? 0.25f * dspkit::PitchRatio((t - 1.0f) * 216.0f)
                         : 0.25f * dspkit::PitchRatio(-108.0f);
    // Keeps both cutoffs below half the sample rate, which an open low-pass would otherwise reach
    // exactly.
    lp = dspkit::Clamp(lp, 0.0f, 0.499f);
    hp = dspkit::Clamp(hp, 0.0f, 0.499f);
    // Damping falls from about 1 with the low-pass open to about 0.4 when it is closed and
    // feedback is 0. More feedback moves it back towards 1, which tames resonance inside the loop.
    const float r = 1.0f / (1.0f + 3.0f * (0.5f - lp) * (1.0f - p.feedback));
    for (int c = 0; c < 2; ++c) {
      lowPass_[c].SetFrequencyAndDamping(lp, r);
      highPass_[c].SetFrequencyAndDamping(hp, 1.0f);
    }
    for (size_t i = 0; i < n; ++i) {
      outputBlock_[i].l = highPass_[0].Process<dspkit::FILTER_MODE_HIGH_PASS>(
          lowPass_[0].Process<dspkit::FILTER_MODE_LOW_PASS>(outputBlock_[i].l));
      outputBlock_[i].r = highPass_[1].Process<dspkit::FILTER_MODE_HIGH_PASS>(
          lowPass_[1].Process<dspkit::FILTER_MODE_LOW_PASS>(outputBlock_[i].r));
    }
  }

  for (size_t i = 0; i < n; ++i) {
    // Taken before output gain and reverb, so neither of them changes the gain of the feedback
    // loop.
    feedbackBlock_[i] = outputBlock_[i];
  }

  if (outputGain_ != 1.0f) {
    for (size_t i = 0; i < n; ++i) {
      outputBlock_[i].l *= outputGain_;
      outputBlock_[i].r *= outputGain_;
    }
  }

  // As the freeze level rises, feedback is turned into reverb: fully frozen at feedback 1, the
  // added term is 1 and the clamp holds the sum.
  const float reverb = dspkit::Clamp(p.reverb * 0.95f + freezeLevel_ * p.feedback * (2.0f - p.feedback), 0.0f, 1.0f);
  reverb_.set_amount(0.54f * reverb);
  reverb_.set_input_gain(0.2f);
  // Spans 0.35 to 0.98, so the loop gain remains below 1 even at full reverb.
  reverb_.set_time(0.35f + 0.63f * reverb);
  reverb_.set_diffusion(0.7f);
  reverb_.set_lowpass(0.6f + 0.37f * p.feedback);
  reverb_.Process(outputBlock_, n);

  if (n > 0) {
    // The returned level is where the next block's mix starts, which keeps a moving dry/wet
    // control continuous across blocks.
    dryWetLevel_ = MixOutput(in, outputBlock_, out, n, dryWetLevel_, p.dryWet, outputGain_);
  }
}

// Call before saving: GetPersistentData hands out a pointer to this state without refreshing it.
void GranularProcessor::PreparePersistentData() {
  for (int c = 0; c < 2; ++c) {
    persistentState_.writeHead[c] = write_head(c);
  }
  persistentState_.quality = static_cast<uint8_t>(quality());
  persistentState_.spectral = playbackMode_ == PLAYBACK_MODE_SPECTRAL ? 1 : 0;
}

void GranularProcessor::GetPersistentData(PersistentBlock* blocks, size_t* count) {
  blocks[0] = {kTagState, static_cast<uint32_t>(sizeof(PersistentState)), &persistentState_};
  // The last channel's size fits every channel: in mono that is the whole large memory, in stereo
  // the common size of both.
  const size_t bytes = ChannelBytes(numChannels_ - 1);
  for (int c = 0; c < numChannels_; ++c) {
    // Blocks point at live memory, not at copies, and the caller's array needs room for three
    // entries in stereo.
    blocks[1 + c] = {kTagBuffer, static_cast<uint32_t>(bytes), ChannelMemory(c)};
  }
  *count = 1 + static_cast<size_t>(numChannels_);
}

bool GranularProcessor::LoadPersistentData(const uint32_t* words, size_t numWords) {
  PersistentBlock blocks[3];
  size_t count = 0;
  GetPersistentData(blocks, &count);
  size_t offset = 0;
  for (size_t b = 0; b < count; ++b) {
    if (offset + 2 > numWords) {
      return false;
    }
    const uint32_t tag = words[offset];
    const uint32_t size = words[offset + 1];
    // Sizes are in bytes while offsets count 32-bit words: a 16-byte block takes 2 header words
    // and 4 data words.
    if (tag != blocks[b].tag || size != blocks[b].size || offset + 2 + size / 4 > numWords) {
      return false;
    }
    std::memcpy(blocks[b].data, words + offset + 2, size);
    offset += 2 + size / 4;
    // The state block comes first because it decides the layout of the audio blocks. Prepare has
    // to apply mode and quality before audio is copied, as a rebuild clears the memory, and the
    // block list is then fetched again with the new sizes and count.
    if (b == 0) {
      const bool spectral = persistentState_.spectral != 0;
      if ((playbackMode_ == PLAYBACK_MODE_SPECTRAL) != spectral) {
        // Only spectral or not is stored, so a matching non-spectral mode is kept and a state that
        // leaves spectral mode falls back to granular.
        playbackMode_ = spectral ? PLAYBACK_MODE_SPECTRAL : PLAYBACK_MODE_GRANULAR;
      }
      set_quality(persistentState_.quality & 3);
      Prepare();
      GetPersistentData(blocks, &count);
    }
  }
  if (playbackMode_ != PLAYBACK_MODE_SPECTRAL) {
    for (int c = 0; c < numChannels_; ++c) {
      if (lowFidelity_) {
        // Set after Prepare, which may have put the head back to 0.
        bufferLow_[c].set_head(persistentState_.writeHead[c]);
      } else {
        bufferHigh_[c].set_head(persistentState_.writeHead[c]);
      }
    }
  }
  // Frozen last, since a rebuild clears the flag; otherwise the next block would start recording
  // over the loaded sound.
  parameters_.freeze = true;
  return true;
}

}  // namespace grainfield
