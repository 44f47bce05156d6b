// Resonator part: note tracking and voice allocation per block, per-voice excitation filter and
// model renderer, voice mix, the optional reverb and the output limiter.
#include "engines/resonant/Part.h"

#include "engines/dspkit/LaneForms.h"

#include <algorithm>
#include <cmath>

#include "engines/resonant/Filters.h"
#include "engines/resonant/Tables.h"

namespace resonant {
namespace {

constexpr float kA4 = 440.0f / 48000.0f;
constexpr float kIdleCutoff = 10.0f / 48000.0f;
constexpr float kExcitationDcPole = 1.0f - 10.0f / 48000.0f;
// Voice order for three-voice strumming. Neighbouring entries differ, also across the wrap from
// the last 0 to the first 1, so two strums in a row never land on the same voice.
constexpr int32_t kPingPattern[8] = {1, 0, 2, 1, 0, 2, 1, 0};

// Semitones to cycles per sample; the offset from A4 is held inside the pitch tables' range.
inline float NoteFrequency(float note) {
  return dspkit::PitchRatio(dspkit::Clamp(note - 69.0f, -128.0f, 127.0f)) * kA4;
}

// A control in 0..1; NaN reads 0.
inline float UnitControl(float x) {
  return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

inline float FiniteOr(float x, float fallback) {
  return std::isfinite(x) ? x : fallback;
}

// Per-string slow sine recurrences of the sympathetic models.
struct LfoRow {
  // Each step computes next = k * current - previous, which traces a sine without calling one; the
  // closer k is to 2, the slower it runs. With k = 2 and equal starting values, the last row stays
  // at 0.5.
  float previous;
  float current;
  float k;
  float amplitude;
};
constexpr LfoRow kStringLfo[kNumStrings] = {
    {0.499999464f, 0.5f, 1.99999785f, 0.499999464f}, {0.499999672f, 0.5f, 1.99999869f, 0.499999672f},
    {0.499999762f, 0.5f, 1.99999905f, 0.499999762f}, {0.499999881f, 0.5f, 1.99999952f, 0.499999881f},
    {0.499999911f, 0.5f, 1.99999964f, 0.499999911f}, {0.49999994f, 0.5f, 1.99999976f, 0.49999994f},
    {0.49999994f, 0.5f, 1.99999976f, 0.49999994f},   {0.5f, 0.5f, 2.0f, 0.5f},
};

constexpr float kDetune[4] = {0.013f, 0.011f, 0.007f, 0.017f};

// Turns a cutoff in cycles per sample into filter coefficients, using a cubic in place of tan(pi *
// c). The cutoff is held below 0.5, where the tangent would run to infinity. q must not be zero.
void SetExcitationFilter(dspkit::StateVariableFilter& f, float cutoff, float q) {
  float c = cutoff < 0.499f ? cutoff : 0.499f;
  float g = c * (3.14159265f + 11.583945f * c * c);
  float r = 1.0f / q;
  SetCoefficients(f, g, r, 1.0f / (1.0f + r * g + g * g));
}

}  // namespace

// Indexed by the numeric value of PartModel, so the order here has to follow that enum.
const float Part::model_gains_[kNumModels] = {1.4f, 1.0f, 1.4f, 0.7f, 1.0f, 1.4f};

void Part::Init(uint16_t* reverb_buffer) {
  bypass_ = false;
  // Resonators, strings and FM voices are not set up here; the flag makes ConfigureResonators do
  // it at the start of the next rendered block.
  dirty_ = true;
  model_ = PartModel::Modal;
  polyphony_ = 1;
  active_voice_ = 0;
  ping_step_ = 0;
  for (float& n : note_) n = 0.0f;

  for (int v = 0; v < kMaxPolyphony; ++v) {
    SetDefaultCoefficients(excitation_filter_[v]);
    plucker_[v].Reset();
    excitation_dc_blocker_[v] = {kExcitationDcPole, 0.0f, 0.0f};
  }

  reverb_.Init(reinterpret_cast<int16_t*>(reverb_buffer));
  reverb_.SetDiffusion(0.625f);
  reverb_.SetLp(0.7f);

  limiter_envelope_ = 0.5f;

  for (float& n : note_history_) n = 69.0f;
  note_fast_ = 69.0f;
  note_slow_ = 69.0f;
  note_lag_[0] = 0.5f;
  note_lag_[1] = 0.05f;
  for (float& n : strum_delay_line_) n = 0.0f;
  strum_delay_write_ = 0;
  strum_delay_ = 8;
}

void Part::SetModel(PartModel model) {
  // Numbers outside the six models are held at the nearest one.
  model = static_cast<PartModel>(std::clamp(static_cast<int32_t>(model), 0, kNumModels - 1));
  // Setting the current model again changes nothing, so callers may repeat it without cutting off
  // ringing voices. A real change rebuilds the model state at the next block.
  if (model != model_) {
    model_ = model;
    dirty_ = true;
  }
}

void Part::SetPolyphony(int polyphony) {
  polyphony = std::clamp(polyphony, 1, kMaxPolyphony);
  if (polyphony != polyphony_) {
    // Added voices start near voice 0's pitch: going from 1 to 4 voices gives offsets of 0.05,
    // 0.10 and 0.15 semitones. This has to run before polyphony_ is overwritten, as the old count
    // is where the loop starts.
    for (int i = polyphony_; i < polyphony; ++i) {
      note_[i] = note_[0] + 0.05f * static_cast<float>(i);
    }
    polyphony_ = polyphony;
    dirty_ = true;
  }
}

void Part::ConfigureResonators() {
  if (!dirty_) return;
  switch (model_) {
    case PartModel::SympatheticStrings:
    case PartModel::String:
    case PartModel::QuantizedStrings:
    case PartModel::StringAndReverb: {
      bool dispersion = model_ == PartModel::String || model_ == PartModel::StringAndReverb;
      // Every string is prepared whatever the polyphony, because RenderStringVoice spreads one
      // voice's strings across the whole array. The slow sines restart here too.
      for (int i = 0; i < kNumStrings; ++i) {
        string_[i].Init(dispersion);
        string_lfo_[i] = {kStringLfo[i].previous, kStringLfo[i].current, kStringLfo[i].k,
                          kStringLfo[i].amplitude};
      }
      for (int v = 0; v < polyphony_; ++v) plucker_[v].Reset();
      break;
    }
    case PartModel::Modal: {
      // Shares the mode budget between the voices: the quotient is rounded down to an even number,
      // then reduced by four. Changing polyphony therefore has to set dirty_.
      int resolution = ((kMaxModes / polyphony_) & ~1) - 4;
      for (int v = 0; v < polyphony_; ++v) {
        resonator_[v].Init();
        resonator_[v].SetResolution(resolution);
      }
      break;
    }
    case PartModel::FmVoice:
      for (int v = 0; v < polyphony_; ++v) fm_voice_[v].Init();
      break;
  }
  // A lower polyphony may leave the active index beyond the last voice, which would then receive
  // no rendering at all.
  if (active_voice_ >= polyphony_) active_voice_ = 0;
  dirty_ = false;
}

void Part::Process(const PerformanceState& performance, const Patch& patch, const float* in, float* out,
                   float* aux, size_t size) {
  if (bypass_) {
    std::copy(in, in + size, out);
    std::copy(in, in + size, aux);
    return;
  }

  // Non-finite controls are replaced and ranges enforced before anything reads them.
  Patch p;
  p.structure = UnitControl(patch.structure);
  p.brightness = UnitControl(patch.brightness);
  p.damping = UnitControl(patch.damping);
  p.position = UnitControl(patch.position);
  PerformanceState s = performance;
  s.transpose = FiniteOr(s.transpose, 0.0f);
  s.note = FiniteOr(s.note, 69.0f);
  s.fm = FiniteOr(s.fm, 0.0f);
  s.chord = std::clamp<int32_t>(s.chord, 0, kNumChords - 1);

  // Blocks are at most 24 samples; a longer request is rendered in 24-sample pieces.
  while (size > 0) {
    size_t n = size < kMaxBlockSize ? size : kMaxBlockSize;
    ProcessBlock(s, p, in, out, aux, n);
    // The strum belongs to the first piece only. Otherwise a call for 60 samples, split into 24,
    // 24 and 12, would strum three times and move on three voices.
    s.strum = false;
    in += n;
    out += n;
    aux += n;
    size -= n;
  }
}

void Part::TrackNote(const PerformanceState& performance) {
  float n = performance.note;
  // Small drift without a strum is smoothed; a strum or a step of more than 0.4 semitone goes to
  // the other branch, which jumps straight to the new note.
  if (!performance.strum && std::fabs(n - note_fast_) <= 0.4f) {
    note_history_[0] = note_history_[1];
    note_history_[1] = note_history_[2];
    note_history_[2] = note_history_[3];
    note_history_[3] = n;
    float sorted[4] = {note_history_[0], note_history_[1], note_history_[2], note_history_[3]};
    std::sort(sorted, sorted + 4);
    // The mean of the two middle values drops a lone outlier: 60, 60, 60.3, 60 gives 60.
    float median = 0.5f * (sorted[1] + sorted[2]);
    note_fast_ += (median - note_fast_) * note_lag_[0];
    note_slow_ += (note_fast_ - note_slow_) * note_lag_[1];
    // Both smoothing coefficients shrink block by block, from 0.5 towards 0.05 and from 0.05
    // towards 0.01. The tracker thus settles quickly after a jump and then grows steadier; the
    // jump branch restores the fast values.
    note_lag_[0] += (0.05f - note_lag_[0]) * 0.01f;
    note_lag_[1] += (0.01f - note_lag_[1]) * 0.01f;
    strum_delay_line_[strum_delay_write_] = note_slow_;
    // Adding 15 under the mask steps one slot back, so the newest entry sits at write + 1 and
    // larger offsets are older.
    strum_delay_write_ = (strum_delay_write_ + 15) & 15;
  } else {
    note_fast_ = n;
    note_slow_ = n;
    for (float& h : note_history_) h = n;
    note_lag_[0] = 0.5f;
    note_lag_[1] = 0.05f;
  }
}

void Part::ProcessBlock(const PerformanceState& performance, const Patch& patch, const float* in, float* out,
                        float* aux, size_t size) {
  ConfigureResonators();
  TrackNote(performance);

  if (performance.strum) {
    // The voice being left keeps a pitch recorded several smoothed blocks ago, since the control
    // may already have moved towards the new note when the strum arrives. This must happen before
    // active_voice_ advances. With one voice, the assignment after this branch replaces it at
    // once.
    note_[active_voice_] = strum_delay_line_[(strum_delay_write_ + strum_delay_) & 15];
    if (polyphony_ == 3) {
      active_voice_ = kPingPattern[ping_step_];
      ping_step_ = (ping_step_ + 1) & 7;
    } else {
      active_voice_ = (active_voice_ + 1) % polyphony_;
    }
  }
  note_[active_voice_] = note_fast_;

  std::fill(out, out + size, 0.0f);
  std::fill(aux, aux + size, 0.0f);

  // Bends the control upwards with its ends fixed: 0.5 becomes 0.75.
  const float b = patch.brightness * (2.0f - patch.brightness);
  for (int v = 0; v < polyphony_; ++v) {
    float frequency = NoteFrequency(note_[v] + performance.transpose + performance.fm);

    float cutoff;
    float q;
    if (performance.internal_exciter) {
      // With the internal exciter the cutoff follows the note: b = 0.5 puts it on the fundamental,
      // b = 1 four octaves above. For external input it ignores the note and runs from 0.4 cycles
      // per sample down nine octaves, about 19.2 kHz to 37.5 Hz.
      cutoff = frequency * dspkit::PitchRatio((b - 0.5f) * 96.0f);
      q = 1.5f;
    } else {
      cutoff = dspkit::PitchRatio((b - 1.0f) * 108.0f) * 0.4f;
      q = 0.8f;
    }
    if (v != active_voice_) cutoff = kIdleCutoff;
    if (cutoff > 0.499f) cutoff = 0.499f;
    SetExcitationFilter(excitation_filter_[v], cutoff, q);

    // Only the active voice hears the input. The others are still rendered, with silence, so that
    // their earlier notes can ring out.
    if (v == active_voice_) {
      for (size_t i = 0; i < size; ++i) {
        float x = std::isfinite(in[i]) ? in[i] : 0.0f;
        // The pool's own input range; keeps a direct caller's stray values out of the loops.
        excitation_[i] = dspkit::Clamp(x, -2.0f, 2.0f);
      }
    } else {
      std::fill(excitation_, excitation_ + size, 0.0f);
    }

    switch (model_) {
      case PartModel::Modal:
        RenderModalVoice(v, performance, patch, frequency, cutoff, size);
        break;
      case PartModel::FmVoice:
        RenderFMVoice(v, performance, patch, frequency, cutoff, size);
        break;
      default:
        RenderStringVoice(v, performance, patch, frequency, cutoff, size);
        break;
    }

    if (polyphony_ == 1) {
      for (size_t i = 0; i < size; ++i) {
        out[i] += voice_out_[i];
        aux[i] += voice_aux_[i];
      }
    } else {
      // Even voices go to out and odd ones to aux, each folded to one signal by subtracting its
      // aux half. A single voice keeps its two outputs as the pair.
      float* destination = (v & 1) ? aux : out;
      for (size_t i = 0; i < size; ++i) destination[i] += voice_out_[i] - voice_aux_[i];
    }
  }

  if (model_ == PartModel::StringAndReverb) {
    // Position 1 leaves the sides as they are, 0 swaps them and 0.5 makes them equal. Both samples
    // are read before either is written, as the mix is done in place.
    const float p = patch.position;
    for (size_t i = 0; i < size; ++i) {
      float l = out[i];
      float r = aux[i];
      out[i] = l * p + r * (1.0f - p);
      aux[i] = r * p + l * (1.0f - p);
    }
    reverb_.SetAmount(0.1f + 0.5f * patch.damping);
    reverb_.SetInputGain(0.2f);
    reverb_.SetTime(0.35f + 0.63f * patch.damping);
    reverb_.SetDiffusion(0.625f);
    reverb_.SetLp(0.3f + 0.6f * patch.brightness);
    reverb_.Process(out, aux, size);
    for (size_t i = 0; i < size; ++i) aux[i] = -aux[i];
  }

  Limit(model_gains_[static_cast<int>(model_)], out, aux, size);
}

namespace {

// The limiter's peak of a sample pair: the larger of |l|, |r| and |r - l| (std::max's picks, NaN
// included, which a lane maximum gives with its operands swapped).
inline float Peak(float l, float r) { return std::max(std::max(std::fabs(l), std::fabs(r)), std::fabs(r - l)); }
inline dspkit::Lanes Peak(dspkit::Lanes l, dspkit::Lanes r) {
  return dspkit::Max(dspkit::Abs(r - l), dspkit::Max(dspkit::Abs(r), dspkit::Abs(l)));
}

// The limiter envelope after one more peak: fast up, slow down.
inline float Follow(float envelope, float peak) {
  // The rise has a time constant of about 20 samples, the fall about 50000, roughly one second at
  // 48 kHz, so gain comes back slowly after a peak.
  return envelope + (peak - envelope) * (peak > envelope ? 0.05f : 0.00002f);
}

// Scaled and saturated by the envelope, one sample or four.
template <class V>
inline V Limited(V x, V envelope) {
  // Levels up to 1 pass unscaled. An envelope of 2 gives k = 0.5, so a steady peak of 2 enters the
  // saturator at 0.8.
  const V k = dspkit::Select(envelope > 1.0f, dspkit::Divide(V(1.0f), envelope), V(1.0f));
  return dspkit::SoftSaturate(0.8f * k * x);
}

}  // namespace

// The output gain and limiter: the envelope follows the peaks sample by sample, the rest runs
// four samples at a time.
void Part::Limit(float gain, float* out, float* aux, size_t size) {
  using dspkit::Lanes;
  float envelope = limiter_envelope_;
  size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    const Lanes l = gain * Lanes::load_unaligned(out + i);
    const Lanes r = gain * Lanes::load_unaligned(aux + i);
    alignas(16) float peaks[4];
    Peak(l, r).store_aligned(peaks);
    // Each value depends on the one before it, so these four steps must stay in sample order; only
    // the peaks and the final scaling can run in parallel.
    const float e0 = envelope = Follow(envelope, peaks[0]);
    const float e1 = envelope = Follow(envelope, peaks[1]);
    const float e2 = envelope = Follow(envelope, peaks[2]);
    const float e3 = envelope = Follow(envelope, peaks[3]);
    const Lanes envelopes{e0, e1, e2, e3};
    Limited(l, envelopes).store_unaligned(out + i);
    Limited(r, envelopes).store_unaligned(aux + i);
  }
  // Takes the last one to three samples when size is not a multiple of four, carrying on from the
  // same envelope.
  for (; i < size; ++i) {
    const float l = gain * out[i];
    const float r = gain * aux[i];
    envelope = Follow(envelope, Peak(l, r));
    out[i] = Limited(l, envelope);
    aux[i] = Limited(r, envelope);
  }
  limiter_envelope_ = envelope;
}

void Part::RenderModalVoice(int voice, const PerformanceState& performance, const Patch& patch,
                            float frequency, float excitation_cutoff, size_t size) {
  if (performance.internal_exciter && voice == active_voice_ && performance.strum) {
    // Adds a one-sample impulse ahead of the low-pass, which shapes it into the strike. Dividing
    // by the cutoff makes up for the level a low cutoff removes: c = 0.01 gives about 25. Sample 0
    // exists because Process never passes an empty block.
    float c = excitation_cutoff;
    excitation_[0] += 0.25f * dspkit::PitchRatio(24.0f * c * c) / c;
  }
  LowPassRun(excitation_filter_[voice], excitation_, size);

  Resonator& r = resonator_[voice];
  r.SetFrequency(frequency);
  r.SetStructure(patch.structure);
  r.SetBrightness(patch.brightness * patch.brightness);
  r.SetDamping(patch.damping);
  r.SetPosition(patch.position);
  r.Process(excitation_, voice_out_, voice_aux_, size);
}

void Part::RenderFMVoice(int voice, const PerformanceState& performance, const Patch& patch, float frequency,
                         float excitation_cutoff, size_t size) {
  FMVoice& fm = fm_voice_[voice];
  // The strum acts on the envelopes directly and adds nothing to the excitation, which enters the
  // voice without the low-pass the other models apply.
  if (voice == active_voice_ && performance.internal_exciter && performance.strum) {
    fm.TriggerInternalExciter();
  }
  fm.SetFrequency(frequency);
  fm.SetRatio(patch.structure);
  fm.SetBrightness(patch.brightness);
  fm.SetDamping(patch.damping);
  fm.SetFeedback(patch.position);
  fm.Process(excitation_, voice_out_, voice_aux_, size);
}

void Part::ComputeSympatheticStringsNotes(float tonic, float note, float parameter, float* destination,
                                          size_t count) {
  if (count > static_cast<size_t>(kNumStrings)) count = kNumStrings;
  // Values from 2 up carry a chord number plus 2, so 5 selects chord 3; RenderStringVoice encodes
  // it that way for the quantized model. Values up to 1 are a continuous position along the points
  // below.
  if (parameter >= 2.0f) {
    int chord = std::clamp(static_cast<int>(parameter - 2.0f), 0, kNumChords - 1);
    const float* intervals = chords[polyphony_ - 1][chord];
    for (size_t j = 0; j < count; ++j) destination[j] = note + intervals[j];
    return;
  }

  float p = UnitControl(parameter);
  // The fractional offsets are pure intervals, 3:2 for 7.01955 and 3:1 for 19.01955. The last
  // point is repeated so that points[k + 1] stays valid at p = 1, where k is 7.
  const float points[9] = {tonic,        note - 12.0f, note - 7.01955f, note,        note + 7.01955f,
                           note + 12.0f, note + 19.01955f, note + 24.0f, note + 24.0f};
  if (count == 0) return;
  // Splits the strings into main ones and slightly detuned copies. For 8 strings half is 5, so
  // strings 5, 6 and 7 double strings 0, 1 and 2; for 2 strings there are no copies.
  size_t half = count - (count - 1) / 2;
  destination[0] = note;
  if (half < count) destination[half] = note + 0.013f;
  for (size_t i = 1; i < half; ++i) {
    float x = 7.0f * p;
    int k = static_cast<int>(x);
    if (k > 7) k = 7;
    float t = x - static_cast<float>(k);
    float w;
    // The sixteenth power keeps w almost flat near both points and steep around the middle: t =
    // 0.25 gives under 0.00001, t = 0.5 gives 0.5. Strings therefore rest on the intervals for
    // most of the control's travel.
    if (t < 0.5f) {
      float y = 2.0f * t;
      y *= y;
      y *= y;
      y *= y;
      y *= y;
      w = 0.5f * y;
    } else {
      float y = 2.0f - 2.0f * t;
      y *= y;
      y *= y;
      y *= y;
      y *= y;
      w = 1.0f - 0.5f * y;
    }
    destination[i] = points[k] + (points[k + 1] - points[k]) * w;
    if (half + i < count) destination[half + i] = destination[i] + kDetune[i & 3];
    // Each further string starts a fifth of the remaining way nearer to 1: from 0.5 the next ones
    // use 0.6 and 0.68.
    p += (1.0f - p) * 0.2f;
  }
}

void Part::RenderStringVoice(int voice, const PerformanceState& performance, const Patch& patch,
                             float frequency, float excitation_cutoff, size_t size) {
  const bool sympathetic = model_ == PartModel::SympatheticStrings || model_ == PartModel::QuantizedStrings;
  float targets[kNumStrings];
  int n = 1;
  if (sympathetic) {
    n = kNumStrings / polyphony_;
    // The tonic leaves out the played note, so the lowest point of the interval list stays put
    // while the others move with the note.
    float tonic = performance.transpose + performance.fm;
    float note = note_[voice] + tonic;
    float parameter = model_ == PartModel::SympatheticStrings
                          ? patch.structure
                          : static_cast<float>(performance.chord) + 2.0f;
    float notes[kNumStrings];
    ComputeSympatheticStringsNotes(tonic, note, parameter, notes, static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) targets[i] = NoteFrequency(notes[i]);
  } else {
    targets[0] = frequency;
  }

  if (voice == active_voice_) {
    // Lowers the drive as strings are added: 8 strings give 0.25. Idle voices hold zeros and need
    // no scaling.
    float scale = 1.0f / std::sqrt(2.0f * static_cast<float>(n));
    for (size_t i = 0; i < size; ++i) excitation_[i] *= scale;
  }
  LowPassRun(excitation_filter_[voice], excitation_, size);

  if (performance.internal_exciter) {
    Plucker& plucker = plucker_[voice];
    if (voice == active_voice_ && performance.strum) {
      plucker.Trigger(frequency, excitation_cutoff, patch.position);
    }
    // Runs for idle voices too, so a pluck begun before the voice changed can continue. Its output
    // joins after the low-pass and is not filtered by it.
    plucker.Process(pluck_, size);
    for (size_t i = 0; i < size; ++i) excitation_[i] += pluck_[i];
  }

  DcBlocker& dc = excitation_dc_blocker_[voice];
  for (size_t i = 0; i < size; ++i) {
    float x = excitation_[i];
    // Passes changes and lets a constant input decay by the pole at each sample. The state is kept
    // per voice, so one voice's offset cannot leak into another.
    float y = x - dc.x + dc.pole * dc.y;
    dc.x = x;
    dc.y = y;
    excitation_[i] = y;
  }

  // Cleared once here and not inside the loop, because the voice's strings all render into this
  // same pair.
  std::fill(voice_out_, voice_out_ + size, 0.0f);
  std::fill(voice_aux_, voice_aux_ + size, 0.0f);

  float dispersion;
  // Structure from 0.24 to 0.26 gives exactly zero; outside that band the value runs to about -1
  // at 0 and about 1 at 1, without a jump at either edge.
  if (patch.structure < 0.24f) {
    dispersion = (patch.structure - 0.24f) * 4.166f;
  } else if (patch.structure <= 0.26f) {
    dispersion = 0.0f;
  } else {
    dispersion = (patch.structure - 0.26f) * 1.35135f;
  }

  for (int i = 0; i < n; ++i) {
    // Interleaves the voices: with polyphony 2, voice 1 owns strings 1, 3, 5 and so on. No two
    // voices share a string.
    int index = polyphony_ * i + voice;
    SineRecurrence& lfo = string_lfo_[index];
    float lfo_value = lfo.current;
    float next = lfo.k * lfo.current - lfo.previous;
    lfo.previous = lfo.current;
    lfo.current = next;

    float brightness = patch.brightness;
    float damping = model_ == PartModel::StringAndReverb ? patch.damping * (2.0f - patch.damping) : patch.damping;
    float position = patch.position;
    float smoothing = 1.0f;
    const float* input = excitation_;
    if (i >= 1 && performance.internal_exciter) {
      float b1 = brightness * (2.0f - brightness);
      brightness = b1 * (2.0f - b1);
      damping = 0.7f + 0.27f * patch.damping;
      // The swing is scaled by the distance to the nearer end, so position stays in range: from
      // 0.5 it moves up to about 0.95, and at 0 or 1 it does not move.
      position += (0.5f - std::fabs(0.5f - position)) * 0.9f * (lfo_value + 0.5f);
      // Darker settings glide more slowly: brightness 1 gives 1, an immediate move, while 0 gives
      // one eighth of the distance per block.
      smoothing = dspkit::PitchRatio((brightness - 1.0f) * 36.0f);
      input = sympathetic_feed_;
    }

    String& s = string_[index];
    s.SetFrequency(s.frequency() + (targets[i] - s.frequency()) * smoothing);
    s.SetDispersion(dispersion);
    s.SetBrightness(brightness);
    // Later strings move towards 0.95: with n = 4 and damping 0.5, string 2 gets 0.725, while
    // string 0 keeps the setting.
    s.SetDamping(damping + (0.95f - damping) * static_cast<float>(i) / static_cast<float>(n));
    s.SetPosition(position);
    s.Process(input, voice_out_, voice_aux_, size);

    // At this moment the pair holds the first string alone. The feed has to be taken now, before
    // the second string reads it and adds its own sound.
    if (i == 0 && size > 0) {
      float scale = 0.2f / static_cast<float>(n);
      for (size_t j = 0; j < size; ++j) sympathetic_feed_[j] = (voice_out_[j] - voice_aux_[j]) * scale;
    }
  }
}

}  // namespace resonant
