// Dispersive string: an extended Karplus-Strong loop (2,048-sample line) with a three-tap
// brightness filter, a delay-compensated low-pass damping filter, a second pickup tap and, when
// dispersion is enabled, an all-pass stretch, a noise-modulated delay and a curved bridge.
// Frequency in cycles per sample at 48 kHz; Process ADDS into out and aux.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/dspkit/Dsp.h"
#include "engines/dspkit/Random.h"

namespace resonant {

constexpr int kStringDelaySize = 2048;
constexpr int kStretchDelaySize = 1024;

class String {
 public:
  void Init(bool enable_dispersion);

  void SetFrequency(float frequency) { frequency_ = frequency; }
  void SetDispersion(float dispersion) { dispersion_ = dispersion; }
  void SetBrightness(float brightness) { brightness_ = brightness; }
  void SetDamping(float damping) { damping_ = damping; }
  void SetPosition(float position) { position_ = position; }

  float frequency() const { return frequency_; }

  // Adds size samples of the string (out) and its excitation-position tap (aux). Audio thread.
  void Process(const float* in, float* out, float* aux, size_t size);

  template <bool dispersive>
  void ProcessInternal(const float* in, float* out, float* aux, size_t size);

 private:
  struct DcBlocker {
    float x;
    float pole;
    float y;
  };

  float ReadHermite(float position) const;
  float ReadLinear(float position) const;

  float frequency_;
  float dispersion_;
  float brightness_;
  float damping_;
  float position_;
  float delay_;
  float clamped_position_;
  float previous_dispersion_;
  float previous_damping_compensation_;
  bool enable_dispersion_;
  float dispersion_noise_;
  float src_phase_;
  float out_sample_[2];
  float aux_sample_[2];
  float curved_bridge_;

  float string_[kStringDelaySize];
  int32_t string_write_;
  float stretch_[kStretchDelaySize];
  int32_t stretch_write_;

  // Three-tap brightness FIR with glided brightness and loop gain.
  float fir_x1_;
  float fir_x2_;
  float fir_brightness_;
  float fir_brightness_increment_;
  float fir_damping_;
  float fir_damping_increment_;

  dspkit::StateVariableFilter iir_damping_filter_;
  DcBlocker dc_blocker_;
};

}  // namespace resonant
