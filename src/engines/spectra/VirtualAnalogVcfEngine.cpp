#include "engines/spectra/VirtualAnalogVcfEngine.h"

#include <algorithm>
#include <cmath>

namespace spectra {

using dspkit::Clamp;
using dspkit::SoftSaturateBounded;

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

  for (size_t i = 0; i < size; ++i) {
    const float f = std::min(cutoff_ramp.Next(), 0.25f);
    const float stage2 = stage2_ramp.Next();
    const float res = q_ramp.Next();
    const float drive = gain_ramp.Next();
    const float sub = sub_ramp.Next();

    const float g = dspkit::FastTanPi(f);
    svf_[0].g_ = g;
    svf_[0].r_ = 1.0f / (res + 0.5f);
    svf_[0].h_ = 1.0f / (1.0f + svf_[0].r_ * g + g * g);
    svf_[1].g_ = g;
    svf_[1].r_ = 1.0f / (0.025f * res + 0.5f);
    svf_[1].h_ = 1.0f / (1.0f + svf_[1].r_ * g + g * g);

    const float input = out[i] + aux[i] * sub;
    const float x = SoftSaturateBounded(input * drive);

    // Stage 0: both low-pass and high-pass outputs are used.
    dspkit::StateVariableFilter& s0 = svf_[0];
    const float hp0 = s0.h_ * (x - s0.r_ * s0.state_1_ - s0.g_ * s0.state_1_ - s0.state_2_);
    const float bp0 = s0.g_ * hp0 + s0.state_1_;
    s0.state_1_ = s0.g_ * hp0 + bp0;
    const float lp0 = s0.g_ * bp0 + s0.state_2_;
    s0.state_2_ = s0.g_ * bp0 + lp0;

    const float y1 = SoftSaturateBounded(drive * lp0);
    const float lp1 = svf_[1].Process<dspkit::FILTER_MODE_LOW_PASS>(y1);
    const float y2 = SoftSaturateBounded(lp1);

    out[i] = y1 + (y2 - y1) * stage2;
    aux[i] = SoftSaturateBounded(drive * hp0);
  }
}

}  // namespace spectra
