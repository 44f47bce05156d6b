// One grain of the granular mode: reads a recording line at a moving fractional delay (in
// 1/1024 sample), forwards or backwards, shaped by an attack-sustain-decay envelope, faded near
// the write head, panned into the output through a 2x2 gain matrix. It can be stolen by fading
// its gain to 0 over a number of samples.
#pragma once

#include <cstdint>

#include "engines/loom/Frame.h"
#include "engines/loom/FrameLanes.h"

namespace loom {

// Shared sort key of grains: samples until the grain is silent.
struct Grain {
  int32_t remaining;

  static bool Compare(const Grain* a, const Grain* b) { return a->remaining < b->remaining; }
};

struct DelayGrain : Grain {
  int32_t stage;  // 0 attack, 1 sustain, 2 decay, 3 idle
  float phase;
  float increment[4];
  float curve;
  float minAttack;
  float minDecay;
  float gain;
  float gainStep;
  float matrix[4];  // l from l, r from l, l from r, r from r: the gains of left, then of right
  int32_t position;  // delay behind the write head, 1/1024 sample
  int32_t rate;      // 1024 = recorded speed

  // Idle values for a line set up at sample rate R.
  void Reset(float sample_rate) {
    remaining = 0;
    stage = 3;
    phase = 0.0f;
    increment[0] = increment[1] = increment[2] = 0.5f;
    increment[3] = 0.0f;
    curve = 0.0f;
    minAttack = 0.0005f * sample_rate;
    minDecay = 0.01f * sample_rate;
    gain = 1.0f;
    gainStep = 0.0f;
    matrix[0] = matrix[1] = matrix[2] = matrix[3] = 0.5f;
    position = 0;
    rate = 1024;
  }

  bool playing() const { return stage <= 2 && gain > 0.0f; }

  // Fades the grain to silence within n samples unless it ends sooner anyway.
  void Shorten(int32_t n) {
    if (remaining > n) {
      gainStep = 1.0f / static_cast<float>(n);
      remaining = static_cast<int32_t>(gain * static_cast<float>(n));
    }
  }

  // position: delay in samples; rate: speed; size: samples; shape 0..1; pan 0..1; offset:
  // samples the grain should already have played.
  template <class Line>
  void Start(const Line& line, float start_position, float start_rate, float size, float shape,
             float start_gain, float pan, float offset) {
    const float length = static_cast<float>(Line::kLength);
    const float q = line.frozen() ? start_rate : start_rate - 1.0f;
    const float p = start_position - q * offset;
    if (q != 0.0f) {
      const float limit = length / (q < 0.0f ? -q : q);
      size = size < limit ? size : limit;
    }
    float start = p;
    if (q > 0.0f) {
      start = p > q * size ? p : q * size;
    } else if (q < 0.0f) {
      start = p < length + q * size ? p : length + q * size;
    }
    position = ToFixed(start);
    rate = ToFixed(start_rate);

    if constexpr (Line::kStereo) {
      if (pan < 0.5f) {
        const float a = 2.0f * pan;
        matrix[0] = start_gain;
        matrix[1] = 0.0f;
        matrix[2] = start_gain * (1.0f - a) * (1.0f + a);
        matrix[3] = start_gain * a * (2.0f - a);
      } else {
        const float b = 2.0f - 2.0f * pan;
        matrix[0] = start_gain * b * (2.0f - b);
        matrix[1] = start_gain * (1.0f - b) * (1.0f + b);
        matrix[2] = 0.0f;
        matrix[3] = start_gain;
      }
    } else {
      matrix[0] = start_gain * (1.0f - pan) * (1.0f + pan);
      matrix[1] = start_gain * pan * (2.0f - pan);
      matrix[2] = 0.0f;
      matrix[3] = 0.0f;
    }
    gain = 1.0f;
    gainStep = 0.0f;
    stage = 0;

    const float x = (shape - 0.33333334f) * 1.5f;
    const float d = x < 0.0f ? 0.0f : (x < 0.5f ? 4.0f * x * x * x : x);
    float b = 1.0f - 3.0f * shape;
    b = b > 0.0f ? b : 0.0f;
    float attack = d * size;
    const float shortest_attack = (1.0f + 3.0f * b) * minAttack;
    attack = attack > shortest_attack ? attack : shortest_attack;
    float sustain = b * size;
    sustain = sustain > 2.0f ? sustain : 2.0f;
    float decay = (1.0f - b) * (1.0f - d) * size;
    decay = decay > minDecay ? decay : minDecay;
    increment[0] = 1.0f / attack;
    increment[1] = 1.0f / sustain;
    increment[2] = 1.0f / decay;
    increment[3] = 0.0f;
    curve = d < 0.5f ? 2.0f * d : 2.0f - 2.0f * d;

    phase = offset * increment[0];
    if (phase >= 1.0f) {
      stage = 1;
      phase = (phase - 1.0f) / increment[0] * increment[1];
    }
    remaining = static_cast<int32_t>(size);
  }

  // One frame added into out; false once the grain is idle (it then adds nothing until the
  // next Start).
  template <class Line>
  bool Render(const Line& line, Frame<float>* out) {
    if (stage > 2 || !(gain > 0.0f)) {
      return false;
    }
    constexpr int32_t kEnd = static_cast<int32_t>(Line::kLength * 1024);
    position -= rate;
    if (!line.frozen()) {
      position += 1024;
    }
    if (position < 0 || position >= kEnd) {
      position = 0;
      stage = 3;
      remaining = 0;
      return false;
    }
    const int32_t distance = position >= kEnd / 2 ? position - kEnd : position;
    float u = static_cast<float>(distance < 0 ? -distance : distance) * (1.0f / 262144.0f);
    u = u < 1.0f ? u : 1.0f;
    const float head_fade = u * u * (3.0f - 2.0f * u);

    const dspkit::Lanes read = line.ReadFixedLanes(position);

    float e;
    if (stage == 0) {
      const float s = phase * phase * (3.0f - 2.0f * phase);
      e = phase + (s - phase) * curve;
    } else if (stage == 1) {
      e = 1.0f;
    } else {
      const float y = 1.0f - phase;
      const float y2 = y * y;
      const float s = y2 * (3.0f - 2.0f * y);
      e = y2 * y2 + (s - y2 * y2) * curve;
    }
    phase += increment[stage];
    if (phase >= 1.0f) {
      phase = (phase - 1.0f) / increment[stage];
      ++stage;
      phase *= increment[stage];
    }
    gain -= gainStep;
    const float g = head_fade * e * (gain > 0.0f ? gain : 0.0f);
    // Left and right scaled, then each output lane: l x its gain from l + r x its gain from r.
    const dspkit::Lanes scaled = read * g;
    const dspkit::Lanes mixed = dspkit::Swizzle<0, 0, 0, 0>(scaled) * dspkit::LoadHalf(matrix) +
                                dspkit::Swizzle<1, 1, 1, 1>(scaled) * dspkit::LoadHalf(matrix + 2);
    *out = LanesFrame(FrameLanes(*out) + mixed);
    const bool ended = gain <= 0.0f || stage == 3;
    remaining = ended ? 0 : remaining - 1;
    return !ended;
  }

 private:
  // trunc(x * 1024) held within the i32 range.
  static int32_t ToFixed(float x) {
    const float v = x * 1024.0f;
    if (!(v > -2147483520.0f)) {
      return v == v ? -2147483520 : 0;
    }
    return v < 2147483520.0f ? static_cast<int32_t>(v) : 2147483520;
  }
};

}  // namespace loom
