/*
 * Plays a chord on hard-synced square voices while no trigger is patched, or an arpeggio of it on
 * a single voice, advanced by rising triggers. A stepped triangle an octave below goes to aux in
 * both cases. The oscillators run one sample late: each edge corrects the sample about to leave
 * and the one after it, which next_sample_ carries over. An optional decay envelope, restarted by
 * the trigger, is applied last. Init must prepare the chord bank, otherwise Render outputs
 * silence.
 */
#include "engines/spectra/ChiptuneEngine.h"

#include <algorithm>
#include <cmath>

#include "engines/dspkit/Dsp.h"
#include "engines/dspkit/Random.h"
#include "engines/spectra/Polyblep.h"

namespace spectra {

using dspkit::Clamp;

// The master phase sets the pitch and restarts the slave, whose rate shapes the timbre. The signal
// is built as levels 0 and 1, and high_ records whether the rising edge of the current slave cycle
// has already been corrected.
void SuperSquareOscillator::Render(float frequency, float shape, float* out, size_t size) {
  if (size == 0) return;
  const float master_target = Clamp(frequency, 0.0f, 0.25f);
  // The two pieces meet at ratio 1 for shape 0.5; the ends give 0.51 and 5.
  const float ratio = shape < 0.5f ? 0.51f + 0.98f * shape
                                   : 1.0f + 16.0f * (shape - 0.5f) * (shape - 0.5f);
  const float slave_target = Clamp(frequency * ratio, 0.0f, 0.25f);
  ParameterRamp master_ramp(master_frequency_, master_target, size);
  ParameterRamp slave_ramp(slave_frequency_, slave_target, size);
  for (size_t i = 0; i < size; ++i) {
    const float master = master_ramp.Next();
    const float slave = slave_ramp.Next();
    float this_sample = next_sample_;
    float next = 0.0f;
    bool reset = false;
    float reset_time = 0.0f;
    bool check_edges = true;

    master_phase_ += master;
    if (master_phase_ >= 1.0f && master > 0.0f) {
      master_phase_ -= 1.0f;
      // The fraction of a sample elapsed since the reset: a master phase of 0.95 advancing by 0.1
      // ends at 0.05, so the reset happened 0.5 samples ago.
      reset_time = master_phase_ / master;
      reset = true;
      // The slave phase at the instant of the reset, which decides the step height. From 0.6 at
      // rate 0.2 with reset_time 0.5 it is 0.7, a high level, so the output steps down by 1.
      float p1 = slave_phase_ + (1.0f - reset_time) * slave;
      if (p1 >= 1.0f) p1 -= 1.0f;
      StepCorrection(p1 < 0.5f ? 0.0f : -1.0f, reset_time, this_sample, next);
      const bool wrapped = slave_phase_ + (1.0f - reset_time) * slave >= 1.0f;
      slave_phase_ += slave;
      // Without a wrap before the reset, or a 0.5 crossing not yet flagged, nothing to correct.
      if (!wrapped && (p1 < 0.5f || high_)) check_edges = false;
    } else {
      slave_phase_ += slave;
    }

    if (check_edges && slave > 0.0f) {
      if (!high_ && slave_phase_ >= 0.5f) {
        StepCorrection(1.0f, (slave_phase_ - 0.5f) / slave, this_sample, next);
        high_ = true;
      }
      while (slave_phase_ >= 1.0f) {
        slave_phase_ -= 1.0f;
        StepCorrection(-1.0f, slave_phase_ / slave, this_sample, next);
        if (slave_phase_ < 0.5f) {
          high_ = false;
          break;
        }
        StepCorrection(1.0f, (slave_phase_ - 0.5f) / slave, this_sample, next);
        if (slave_phase_ < 1.0f) {
          high_ = true;
          break;
        }
      }
    }
    if (reset) {
      // The slave restarted partway through the sample, so it has already advanced by the time
      // left since the reset. This must follow the edge checks, which need the phase as it was
      // without the restart.
      slave_phase_ = reset_time * slave;
      high_ = false;
    }
    next += slave_phase_ < 0.5f ? 0.0f : 1.0f;
    out[i] = 2.0f * this_sample - 1.0f;
    next_sample_ = next;
  }
}

void SteppedTriangleOscillator::Render(float frequency, float* out, size_t size) {
  if (size == 0) return;
  // The lower bound keeps the divisions by f below finite.
  ParameterRamp ramp(frequency_, Clamp(frequency, 0.000001f, 0.25f), size);
  for (size_t i = 0; i < size; ++i) {
    const float f = ramp.Next();
    float this_sample = next_sample_;
    float next = 0.0f;
    phase_ += f;
    // Crossfades from 32 discrete steps to a plain triangle between f = 1/64 and f = 1/32, the
    // rate at which a step lasts just one sample. Beyond that several steps could fall within a
    // sample, but their height is then zero.
    const float smooth = Clamp(64.0f * (f - 1.0f / 64.0f), 0.0f, 1.0f);
    const float smooth_scale = 15.0f * smooth;
    // The smooth part climbs and falls at 2 * f * smooth_scale per sample, so its slope changes by
    // twice that at each corner.
    const float k = 4.0f * f * smooth_scale;
    if (ascending_ && phase_ >= 0.5f) {
      SlopeCorrection(-k, (phase_ - 0.5f) / f, this_sample, next);
      ascending_ = false;
    }
    const int32_t s = static_cast<int32_t>(phase_ * 32.0f);
    if (s != step_) {
      bool wrapped = false;
      if (s >= 32) {
        phase_ -= 1.0f;
        step_ = std::min(s - 32, 31);
        wrapped = true;
      } else {
        step_ = s;
      }
      // Steps 0 and 16 repeat the level of the step before them (0 and 15), so there is no edge to
      // correct.
      const float direction = (step_ == 0 || step_ == 16) ? 0.0f : (step_ < 16 ? 1.0f : -1.0f);
      const float height = (1.0f - smooth) * direction;
      if (height != 0.0f) {
        StepCorrection(height, (32.0f * phase_ - static_cast<float>(step_)) / (32.0f * f),
                       this_sample, next);
      }
      if (wrapped) {
        SlopeCorrection(k, phase_ / f, this_sample, next);
        ascending_ = true;
      }
    }
    next += (1.0f - smooth) * static_cast<float>(step_ < 16 ? step_ : 31 - step_) +
            smooth_scale * (phase_ < 0.5f ? 2.0f * phase_ : 2.0f - 2.0f * phase_);
    // Maps levels 0 to 15 onto -1 to 1.
    out[i] = this_sample * 0.13333334f - 1.0f;
    next_sample_ = next;
  }
}

void Arpeggiator::Clock(int32_t num_notes) {
  num_notes = std::max(num_notes, 1);
  range_ = std::max(range_, 1);
  // With a single possible note there is nothing to advance to, and the random mode below would
  // redraw forever looking for a different one.
  if (num_notes == 1 && range_ == 1) {
    note_index_ = 0;
    octave_index_ = 0;
    return;
  }
  if (mode_ == 3) {
    uint32_t u = dspkit::Random::NextWord();
    int32_t octave = static_cast<int32_t>((u >> 4) % static_cast<uint32_t>(range_));
    int32_t note = static_cast<int32_t>((u >> 20) % static_cast<uint32_t>(num_notes));
    while (octave == octave_index_ && note == note_index_) {
      u = dspkit::Random::NextWord();
      octave = static_cast<int32_t>((u >> 4) % static_cast<uint32_t>(range_));
      note = static_cast<int32_t>((u >> 20) % static_cast<uint32_t>(num_notes));
    }
    octave_index_ = octave;
    note_index_ = note;
    return;
  }
  if (mode_ == 0) direction_ = 1;
  if (mode_ == 1) direction_ = -1;
  // Modes 0 and 1 fix the direction, while mode 2 keeps the one left by its last turn. For three
  // notes over two octaves going up, note 2 of octave 0 leads to note 0 of octave 1, and the top
  // note wraps to the very bottom.
  note_index_ += direction_;
  if (mode_ != 2) {
    if (note_index_ >= num_notes || note_index_ < 0) {
      octave_index_ += direction_;
      note_index_ = direction_ > 0 ? 0 : num_notes - 1;
    }
    if (octave_index_ < 0 || octave_index_ >= range_) {
      octave_index_ = direction_ > 0 ? 0 : range_ - 1;
    }
    return;
  }
  // Up and down: turn at the ends without repeating the end notes. Bounded: a turn always lands
  // in range, so at most a few passes are needed.
  for (int32_t pass = 0; pass < 4; ++pass) {
    const bool note_ok = note_index_ >= 0 && note_index_ < num_notes;
    const bool octave_ok = octave_index_ >= 0 && octave_index_ < range_;
    if (note_ok && octave_ok) return;
    if (!note_ok) {
      octave_index_ += direction_;
      note_index_ = direction_ > 0 ? 0 : num_notes - 1;
    }
    // Restarting one note inside the end avoids the repeat: three notes in one octave give 0, 1,
    // 2, 1, 0. With a single note that index is itself out of range, and the next pass moves it on
    // to the neighbouring octave.
    if (octave_index_ < 0 || octave_index_ >= range_) {
      if (direction_ > 0) {
        direction_ = -1;
        octave_index_ = range_ - 1;
        note_index_ = num_notes - 2;
      } else {
        direction_ = 1;
        octave_index_ = 0;
        note_index_ = 1;
      }
    }
  }
  note_index_ = std::clamp(note_index_, 0, num_notes - 1);
  octave_index_ = std::clamp(octave_index_, 0, range_ - 1);
}

void ChiptuneEngine::Init(dspkit::BufferAllocator* allocator) {
  for (auto& v : voice_) v.Init();
  bass_.Init();
  chords_.Init(allocator);
  arpeggiator_.Init();
  arpeggiator_pattern_quantizer_.Init(12, 0.075f, 12.0f, -0.5f);
  // 2 lies outside the envelope's -1 to 1 range and means no envelope; Render tests for this exact
  // value.
  envelope_shape = 2.0f;
  envelope_ = 0.0f;
  aux_envelope_amount_ = 0.0f;
}

void ChiptuneEngine::Reset() { chords_.Reset(); }

void ChiptuneEngine::Render(const EngineParameters& parameters, float* out, float* aux,
                            size_t size, bool* alreadyEnveloped) {
  const bool trigger_patched = (parameters.trigger & TRIGGER_UNPATCHED) == 0;
  // Reported before the early returns, so the caller gets an answer even for an empty or silent
  // block.
  if (alreadyEnveloped != nullptr) *alreadyEnveloped = trigger_patched;
  if (size == 0) return;
  if (!chords_.ready()) {
    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);
    return;
  }
  const float f0 = NoteFrequency(parameters.note);
  const float shape = Clamp(parameters.morph, 0.0f, 1.0f) * 0.995f;
  float octave_factor = 1.0f;

  if (!trigger_patched) {
    chords_.Quantize(parameters.harmonics);
    float ratios[kNumVoices];
    float amplitudes[kNumVoices];
    chords_.ComputeChordInversion(parameters.timbre, ratios, amplitudes);
    amplitudes[1] = -amplitudes[1];
    amplitudes[3] = -amplitudes[3];
    std::fill(out, out + size, 0.0f);
    for (size_t k = 0; k < kNumVoices; ++k) {
      // aux serves as scratch space for each voice here, so the bass, which overwrites it, has to
      // be rendered after this loop.
      voice_[k].Render(f0 * ratios[k], shape, aux, size);
      for (size_t i = 0; i < size; ++i) out[i] += aux[i] * amplitudes[k];
    }
  } else {
    // Chord and pattern are read only on a trigger, so moving these controls between triggers does
    // not change the sounding note.
    if (parameters.trigger & TRIGGER_RISING) {
      chords_.Quantize(parameters.harmonics);
      chords_.Sort();
      const int32_t setting = arpeggiator_pattern_quantizer_.Process(parameters.timbre);
      arpeggiator_.mode_ = setting / 3;
      // Each group of three settings shares a mode and spans 1, 2 or 4 octaves: setting 7 gives
      // mode 2 over 2 octaves.
      arpeggiator_.range_ = 1 << (setting % 3);
      arpeggiator_.Clock(chords_.note_count());
      envelope_ = 1.0f;
    }
    octave_factor = static_cast<float>(1 << std::clamp(arpeggiator_.octave_index_, 0, 3));
    voice_[0].Render(f0 * chords_.sorted_ratio(arpeggiator_.note_index_) * octave_factor, shape,
                     out, size);
  }

  bass_.Render(f0 * 0.5f * octave_factor, aux, size);

  if (envelope_shape != 2.0f) {
    const float shape_e = Clamp(std::isfinite(envelope_shape) ? envelope_shape : 0.0f, -1.0f, 1.0f);
    // Shapes of zero or below leave aux unenveloped, and those from 0.05 up envelope it fully. The
    // decay rate depends only on the magnitude, so the sign just chooses whether the bass follows.
    const float target = Clamp(20.0f * shape_e, 0.0f, 1.0f);
    const float magnitude = std::fabs(shape_e);
    const float d = 1.0f - magnitude * dspkit::PitchRatio(60.0f * magnitude) * 4.1666666e-5f;
    for (size_t i = 0; i < size; ++i) {
      aux_envelope_amount_ += 0.01f * (target - aux_envelope_amount_);
      envelope_ *= d;
      out[i] *= envelope_;
      // Blends between unity gain and the envelope: with amount 0.5 and envelope 0.4 the gain is
      // 0.7.
      aux[i] *= 1.0f + aux_envelope_amount_ * (envelope_ - 1.0f);
    }
  }
}

}  // namespace spectra
