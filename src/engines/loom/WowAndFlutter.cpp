/*
 * Once per block, moves three oscillator phases and combines them into a target delay; delay_ then
 * walks to it in equal steps, sample by sample. Each input sample enters its channel's ring, is
 * read back between two neighbouring slots and passes the low-pass. Rings, delay and phases carry
 * over between calls, so Init must come before the first Process.
 */
#include "engines/loom/WowAndFlutter.h"

#include "engines/dspkit/Random.h"
#include "engines/loom/Tables.h"

namespace loom {

namespace {

// Takes off one turn at most, so a phase returns to 0..1 only while a block advances it by less
// than one cycle.
inline void Wrap(float& phase) {
  if (phase >= 1.0f) {
    phase -= 1.0f;
  }
}

}  // namespace

void WowAndFlutter::Init(float frequency, float depth, float smoothing, float wow_increment) {
  frequency_ = frequency;
  delay_ = 0.0f;
  depth_ = depth;
  smoothing_ = smoothing;
  wow_increment_ = wow_increment;
  lp_state_[0] = lp_state_[1] = 0.0f;
  wow_phase_ = flutter_phase_ = jitter_phase_ = 0.0f;
  for (Ring& ring : ring_) {
    ring.write_index = 0;
    for (float& s : ring.samples) {
      s = 0.0f;
    }
  }
}

void WowAndFlutter::Process(Frame<float>* frames, size_t n) {
  const float nf = static_cast<float>(n);
  const float old = wow_phase_;
  wow_phase_ += wow_increment_ * nf;
  Wrap(wow_phase_);
  const float w = 0.5f * SineOfPhase(wow_phase_) + 0.5f;
  if (old < 0.25f && wow_phase_ >= 0.25f) {
    wow_increment_ = frequency_ * (0.05f + 0.2f * dspkit::Random::NextFloat());
  }
  flutter_phase_ += frequency_ * 0.23f * nf * (1.5f * w * w + 0.5f);
  Wrap(flutter_phase_);
  jitter_phase_ += frequency_ * 1.99f * nf;
  Wrap(jitter_phase_);
  if (n == 0) {
    return;
  }
  const float f = 0.5f * SineOfPhase(flutter_phase_) + 0.5f;
  const float j = 0.5f * SineOfPhase(jitter_phase_) + 0.5f;
  const float target = 1.0f + depth_ * (1.0f - 0.4f * w) * (105.0f * f + 17.0f * j);
  const float step = (target - delay_) / nf;

  for (size_t i = 0; i < n; ++i) {
    delay_ += step;
    // Held inside the rings whatever the settings.
    float d = delay_ < 1.0f ? 1.0f : (delay_ > 126.0f ? 126.0f : delay_);
    // NaN fails both comparisons above and arrives here unchanged; converting it to size_t would
    // be undefined.
    if (d != d) {
      d = 1.0f;
    }
    const size_t whole = static_cast<size_t>(d);
    const float fraction = d - static_cast<float>(whole);
    float* channel[2] = {&frames[i].l, &frames[i].r};
    for (size_t c = 0; c < 2; ++c) {
      Ring& ring = ring_[c];
      ring.samples[ring.write_index] = *channel[c];
      // The index moves backwards, so offset 1 is the sample just stored. With d at most 126,
      // whole + 1 stays at 127, inside the ring.
      ring.write_index = (ring.write_index + kRingSize - 1) % kRingSize;
      const float a = ring.samples[(ring.write_index + whole) % kRingSize];
      const float b = ring.samples[(ring.write_index + whole + 1) % kRingSize];
      const float value = a + (b - a) * fraction;
      lp_state_[c] += smoothing_ * (value - lp_state_[c]);
      *channel[c] = lp_state_[c];
    }
  }
}

}  // namespace loom
