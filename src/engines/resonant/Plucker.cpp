// Plucker: noise burst into a linear-interpolated feedback comb, then a low-pass.
#include "engines/resonant/Plucker.h"

#include "engines/resonant/Filters.h"

namespace resonant {

void Plucker::Reset() {
  SetDefaultCoefficients(filter_);
  for (float& s : line_) s = 0.0f;
  write_ = 0;
  read_delay_ = 1;
  remaining_ = 0;
  delay_ = 0.0f;
}

// With frequency 0.01 and position 0.5 the burst lasts 100 * 0.5 = 50 samples, with a feedback of
// 0.4.
void Plucker::Trigger(float frequency, float cutoff, float position) {
  float length = (1.0f / frequency) * (0.05f + 0.9f * position);
  // A burst never exceeds ten seconds, which keeps the conversion defined for any input.
  if (!(length > 0.0f)) length = 0.0f;
  if (length > 480000.0f) length = 480000.0f;
  remaining_ = static_cast<uint64_t>(length);
  // The comb delay starts at the burst length and is halved until both interpolation taps fit the
  // ring: 400 becomes 200.
  delay_ = length;
  while (delay_ >= 255.0f) delay_ *= 0.5f;
  feedback_ = (1.0f - position) * 0.8f;

  float c8 = 8.0f * cutoff;
  if (c8 > 0.499f) c8 = 0.499f;
  // Cubic approximation of tan(pi * c8), which would diverge at half the sample rate.
  float g = c8 * (3.14159265f + 11.583945f * c8 * c8);
  SetCoefficients(filter_, g, 1.0f, 1.0f / (1.0f + g + g * g));
}

void Plucker::Process(float* out, size_t size) {
  constexpr int kMask = kLineSize - 1;
  for (size_t n = 0; n < size; ++n) {
    float noise = 0.0f;
    // Noise is drawn only during the burst, so an idle voice leaves the shared random state alone
    // while its comb rings on.
    if (remaining_ > 0) {
      noise = 2.0f * dspkit::Random::NextFloat() - 1.0f;
      --remaining_;
    }
    int i = static_cast<int>(delay_);
    float t = delay_ - static_cast<float>(i);
    float a = line_[(write_ + i) & kMask];
    float b = line_[(write_ + i + 1) & kMask];
    float y = noise + feedback_ * (a + (b - a) * t);
    out[n] = y;
    line_[write_] = y;
    write_ = (write_ - 1) & kMask;
  }
  LowPassRun(filter_, out, size);
}

}  // namespace resonant
