// Two-operator phase-modulation voice whose loudness and modulation depth follow the excitation
// input (three-band envelope followers). Frequencies in cycles per sample at 48 kHz; phases are
// u32 turns. Keeps followers, envelopes, glides and phases across blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace resonant {

class FMVoice {
 public:
  void Init();

  void SetFrequency(float frequency) { frequency_ = frequency; }
  void SetRatio(float ratio) { ratio_ = ratio; }
  void SetBrightness(float brightness) { brightness_ = brightness; }
  void SetDamping(float damping) { damping_ = damping; }
  void SetFeedback(float feedback) { feedback_ = feedback; }

  // Internal exciter strum: both envelopes jump to full.
  void TriggerInternalExciter() {
    amplitude_envelope_ = 1.0f;
    brightness_envelope_ = 1.0f;
  }

  // Overwrites out and aux with size samples. Audio thread.
  void Process(const float* in, float* out, float* aux, size_t size);

  float amplitude_envelope() const { return amplitude_envelope_; }
  float brightness_envelope() const { return brightness_envelope_; }
  float fm_amount() const { return fm_amount_; }
  float gain() const { return gain_; }

 private:
  struct InputFilter {
    float g;
    float r;
    float lp;
    float bp;
  };

  static float Sine(uint32_t phase);

  float frequency_;
  float ratio_;
  float brightness_;
  float damping_;
  float feedback_;
  float previous_carrier_frequency_;
  float previous_modulator_frequency_;
  float previous_brightness_;
  float previous_feedback_;
  float amplitude_envelope_;
  float brightness_envelope_;
  float gain_;
  float fm_amount_;
  uint32_t carrier_phase_;
  uint32_t modulator_phase_;
  float feedback_state_;
  InputFilter lp_filter_;
  InputFilter hp_filter_;
  float follower_attack_[3];
  float follower_decay_[3];
  float low_;
  float mid_;
  float high_;
  float brightness_estimate_;
};

}  // namespace resonant
