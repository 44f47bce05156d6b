#include "engines/spectra/VirtualAnalogVcfEngine.h"

#include <algorithm>
#include <cmath>

#include "engines/dspkit/Lanes.h"

namespace spectra {

using dspkit::Clamp;
using dspkit::Lanes;
using dspkit::Load;
using dspkit::Store;
using dspkit::SoftSaturateBounded;

namespace {

constexpr size_t kRun = 24;  // samples listed at once

// One run of samples: the ramps, then what needs no filter state, worked out before the filters
// (coefficients, driven input) and after them (second stage's saturation, outputs).
struct Run {
  float cutoff[kRun];
  float stage2[kRun];
  float resonance[kRun];
  float drive[kRun];
  float sub[kRun];
  float g[kRun];
  float r0[kRun];
  float h0[kRun];
  float r1[kRun];
  float h1[kRun];
  float x[kRun];
  float lp1[kRun];
};

// fn(Lanes, i) for each whole group of four samples from i, fn(float, i) for the rest.
template <class Fn>
void ForLanes(size_t n, Fn&& fn) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    fn(Lanes(0.0f), i);
  }
  for (; i < n; ++i) {
    fn(0.0f, i);
  }
}

// Both stages' coefficients for a cutoff and resonance (one sample's or four).
template <class V>
struct Coefficients {
  V g, r0, h0, r1, h1;
};
template <class V>
Coefficients<V> CoefficientsOf(V cutoff, V resonance) {
  const V g = dspkit::FastTanPi(cutoff);
  const V r0 = dspkit::Divide(V(1.0f), resonance + 0.5f);
  const V r1 = dspkit::Divide(V(1.0f), 0.025f * resonance + 0.5f);
  return {g, r0, dspkit::Divide(V(1.0f), 1.0f + r0 * g + g * g), r1, dspkit::Divide(V(1.0f), 1.0f + r1 * g + g * g)};
}

// The controls of each sample of a run, listed by the ramps.
struct ListedControls {
  const Run& run;
  template <class V>
  V Stage2(size_t i) const { return Load<V>(run.stage2 + i); }
  template <class V>
  V Drive(size_t i) const { return Load<V>(run.drive + i); }
  template <class V>
  V Sub(size_t i) const { return Load<V>(run.sub + i); }
  Coefficients<float> At(size_t i) const {
    return {run.g[i], run.r0[i], run.h0[i], run.r1[i], run.h1[i]};
  }
};

// The controls of every sample while no ramp moves.
struct HeldControls {
  float stage2;
  float drive;
  float sub;
  Coefficients<float> coefficients;
  template <class V>
  V Stage2(size_t) const { return V(stage2); }
  template <class V>
  V Drive(size_t) const { return V(drive); }
  template <class V>
  V Sub(size_t) const { return V(sub); }
  Coefficients<float> At(size_t) const { return coefficients; }
};

// Both stages' coefficients of sample i (or of four from i) into the run.
template <class V>
void ListCoefficients(Run& run, size_t i) {
  const Coefficients<V> c = CoefficientsOf(Load<V>(run.cutoff + i), Load<V>(run.resonance + i));
  Store(run.g + i, c.g);
  Store(run.r0 + i, c.r0);
  Store(run.h0 + i, c.h0);
  Store(run.r1 + i, c.r1);
  Store(run.h1 + i, c.h1);
}

// The driven input of sample i (or of four from i).
template <class V, class Controls>
void Drive(const Controls& controls, Run& run, const float* out, const float* aux, size_t i) {
  const V input = Load<V>(out + i) + Load<V>(aux + i) * controls.template Sub<V>(i);
  Store(run.x + i, SoftSaturateBounded(input * controls.template Drive<V>(i)));
}

// Outputs of sample i (or of four from i): out holds the first stage's saturated low-pass, aux
// its high-pass.
template <class V, class Controls>
void Finish(const Controls& controls, const Run& run, float* out, float* aux, size_t i) {
  const V y1 = Load<V>(out + i);
  const V y2 = SoftSaturateBounded(Load<V>(run.lp1 + i));
  Store(out + i, y1 + (y2 - y1) * controls.template Stage2<V>(i));
  Store(aux + i, SoftSaturateBounded(controls.template Drive<V>(i) * Load<V>(aux + i)));
}

void SetCoefficients(dspkit::StateVariableFilter& f, float g, float r, float h) {
  f.g_ = g;
  f.r_ = r;
  f.h_ = h;
}

// The two stages over n samples of a run whose driven input is listed, on the states s0, s1.
template <class Controls>
void FilterRun(const Controls& controls, Run& run, float* out, float* aux, size_t n,
               dspkit::StateVariableFilter& s0, dspkit::StateVariableFilter& s1) {
  ForLanes(n, [&](auto lanes, size_t i) { Drive<decltype(lanes)>(controls, run, out, aux, i); });
  for (size_t i = 0; i < n; ++i) {
    const Coefficients<float> c = controls.At(i);
    SetCoefficients(s0, c.g, c.r0, c.h0);
    SetCoefficients(s1, c.g, c.r1, c.h1);
    // Stage 0: both low-pass and high-pass outputs are used.
    const float hp0 = s0.h_ * (run.x[i] - s0.r_ * s0.state_1_ - s0.g_ * s0.state_1_ - s0.state_2_);
    const float bp0 = s0.g_ * hp0 + s0.state_1_;
    s0.state_1_ = s0.g_ * hp0 + bp0;
    const float lp0 = s0.g_ * bp0 + s0.state_2_;
    s0.state_2_ = s0.g_ * bp0 + lp0;

    const float y1 = SoftSaturateBounded(controls.template Drive<float>(i) * lp0);
    run.lp1[i] = s1.Process<dspkit::FILTER_MODE_LOW_PASS>(y1);
    out[i] = y1;
    aux[i] = hp0;
  }
  ForLanes(n, [&](auto lanes, size_t i) { Finish<decltype(lanes)>(controls, run, out, aux, i); });
}

}  // namespace

void VirtualAnalogVCFEngine::Init(dspkit::BufferAllocator* allocator) {
  (void)allocator;
  for (dspkit::StateVariableFilter& stage : svf_) {
    stage.g_ = 0.031427510f;
    stage.r_ = 0.01f;
    stage.h_ = 0.99869978f;
    stage.Init();
  }
  oscillator_.Init();
  sub_oscillator_.Init();
  previous_cutoff_ = 0.0f;
  previous_stage2_gain_ = 0.0f;
  previous_q_ = 0.0f;
  previous_gain_ = 0.0f;
  previous_sub_gain_ = 0.0f;
}

void VirtualAnalogVCFEngine::Reset() {}

void VirtualAnalogVCFEngine::Render(const EngineParameters& parameters, float* out, float* aux,
                                    size_t size, bool* alreadyEnveloped) {
  (void)alreadyEnveloped;
  if (size == 0) {
    return;
  }
  const float morph = parameters.morph;
  const float harmonics = parameters.harmonics;
  const float f0 = NoteFrequency(parameters.note);

  const float shape = Clamp(0.5f + 2.0f * (morph - 0.25f), 0.5f, 1.0f);
  const float pw =
      Clamp(morph > 0.75f ? 2.5f - 2.0f * morph : 0.5f + 2.0f * (morph - 0.5f), 0.5f, 0.98f);
  const float sub_gain = 5.0f * std::max(std::fabs(morph - 0.5f) - 0.3f, 0.0f);

  oscillator_.Render<false, false>(0.0f, f0, pw, shape, 0.0f, out, size);
  sub_oscillator_.Render<false, false>(0.0f, f0 * 0.501f, 0.5f, 1.0f, 0.0f, aux, size);

  const float stage2_gain = Clamp(1.0f - 4.0f * (harmonics - 0.4f), 0.0f, 1.0f);
  const float q = std::max(std::fabs(harmonics - 0.5f) - 0.125f, 0.0f) * 2.667f;
  const float q2 = q * q;
  const float resonance = 48.0f * q2 * q2;
  const float gain = Clamp(harmonics + 0.15f, 0.7f - 0.3f * q2, 1.0f);
  const float cutoff = f0 * dspkit::PitchRatio((parameters.timbre - 0.2f) * 120.0f);

  ParameterRamp cutoff_ramp(previous_cutoff_, cutoff, size);
  ParameterRamp stage2_ramp(previous_stage2_gain_, stage2_gain, size);
  ParameterRamp q_ramp(previous_q_, resonance, size);
  ParameterRamp gain_ramp(previous_gain_, gain, size);
  ParameterRamp sub_ramp(previous_sub_gain_, sub_gain, size);

  dspkit::StateVariableFilter s0 = svf_[0];
  dspkit::StateVariableFilter s1 = svf_[1];
  // While no ramp moves, every sample takes the values as they are (adding an increment changes
  // no bit), and the coefficients are worked out once.
  const bool held = cutoff_ramp.Held() && stage2_ramp.Held() && q_ramp.Held() && gain_ramp.Held() &&
                    sub_ramp.Held();
  const HeldControls held_controls =
      held ? HeldControls{previous_stage2_gain_, previous_gain_, previous_sub_gain_,
                          CoefficientsOf(std::min(previous_cutoff_, 0.25f), previous_q_)}
           : HeldControls{};
  for (size_t done = 0; done < size; done += kRun) {
    const size_t n = std::min(size - done, kRun);
    Run run;
    if (held) {
      FilterRun(held_controls, run, out + done, aux + done, n, s0, s1);
      continue;
    }
    for (size_t i = 0; i < n; ++i) {
      run.cutoff[i] = std::min(cutoff_ramp.Next(), 0.25f);
      run.stage2[i] = stage2_ramp.Next();
      run.resonance[i] = q_ramp.Next();
      run.drive[i] = gain_ramp.Next();
      run.sub[i] = sub_ramp.Next();
    }
    ForLanes(n, [&](auto lanes, size_t i) { ListCoefficients<decltype(lanes)>(run, i); });
    FilterRun(ListedControls{run}, run, out + done, aux + done, n, s0, s1);
  }
  svf_[0] = s0;
  svf_[1] = s1;
}

}  // namespace spectra
