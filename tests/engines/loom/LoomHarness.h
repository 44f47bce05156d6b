// Test helpers for the granular delay texture engine: lent buffers, a processor runner with
// settings, and signal measurements (correlation, RMS, onsets).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engines/dspkit/Random.h"
#include "engines/loom/Processor.h"

namespace loom_test {

// Three recording buffers and the reverb ring, as the pool lends them.
struct Buffers {
  // Sized and zeroed once by the constructor and not resized here, so the pointers that Segments()
  // hands out stay valid while this object lives.
  std::vector<uint8_t> recording[3];
  std::vector<uint16_t> reverb;

  // The reverb size is halved because the vector counts two-byte words.
  Buffers() : reverb(loom::kReverbBufferSize / 2, 0) {
    for (auto& b : recording) {
      b.assign(loom::kRecordingBufferSize, 0);
    }
  }
  uint8_t* segments[3] = {};
  // Refills the member array and returns it, so the pointer table outlives the call. A processor
  // initialised with it must not outlive this object.
  uint8_t* const* Segments() {
    for (int i = 0; i < 3; ++i) {
      segments[i] = recording[i].data();
    }
    return segments;
  }
};

// Field order matters: one test fills the struct by position with eleven floats, then
// trigger_output and freeze, and leaves state at its default.
struct Settings {
  float time = 0.0f;
  float time_amount = 0.0f;
  float size = 0.5f;
  float shape = 0.5f;
  float pitch = 0.0f;
  float pitch_amount = 0.0f;
  float density = 0.0f;
  float density_cv = 0.0f;
  float feedback = 0.0f;
  float dry_wet = 1.0f;
  float reverb = 0.0f;
  bool trigger_output = false;
  bool freeze = false;
  loom::SeedButtonState state = loom::SEED_BUTTON_LATCHED;

  // Starts from a zeroed Parameters, so a field not set here is zero. Density, feedback, mix and
  // freeze are not included, because Run hands them to Process separately.
  loom::Parameters MakeParameters() const {
    loom::Parameters p{};
    p.time = {time, time_amount, 0.0f, false};
    p.size = {size, 0.0f, 0.0f, false};
    p.shape = {shape, 0.0f, 0.0f, false};
    p.pitch = {pitch, pitch_amount, 0.0f, false};
    p.exclusiveGrains = false;
    return p;
  }
};

// A processor on its own buffers, run in 12-frame blocks like the pool runs it.
class Rig {
 public:
  // The generator state is static and is set before Init, so equal seeds give equal renders.
  // Creating a second rig also restarts the sequence that an existing rig draws from.
  explicit Rig(int32_t media = loom::Processor::MEDIA_16_BIT, uint32_t seed = 33) {
    dspkit::Random::rng_state_ = seed;
    processor_ = std::make_unique<loom::Processor>();
    // Init then starts from all-zero storage. The zeroing also wipes what the constructor set, so
    // Processor must have no virtual functions or owning members.
    std::memset(static_cast<void*>(processor_.get()), 0, sizeof(loom::Processor));
    processor_->Init(buffers_.Segments(), buffers_.reverb.data());
    if (media != loom::Processor::MEDIA_16_BIT) {
      processor_->Configure(media, false);
    }
  }

  // Renders frames of `input(i)` (both channels) with settings that `update(settings, i)` may
  // change before every block; returns the left and right outputs.
  std::vector<loom::Frame<float>> Run(size_t frames, const std::function<float(size_t)>& input,
                                      const std::function<void(Settings&, size_t)>& update = {}) {
    std::vector<loom::Frame<float>> out(frames);
    constexpr size_t kBlock = 12;
    for (size_t start = 0; start < frames; start += kBlock) {
      if (update) {
        // Changes land in the member settings, so they carry over into later blocks and later Run
        // calls.
        update(settings, start);
      }
      // The last block may be short: 100 frames run as eight blocks of 12 and one of 4. Just the
      // first n entries of in and freeze are filled then.
      const size_t n = std::min(kBlock, frames - start);
      loom::Frame<float> in[kBlock];
      bool freeze[kBlock];
      for (size_t i = 0; i < n; ++i) {
        // The index restarts at 0 with each Run call, and an empty function means silence.
        const float x = input ? input(start + i) : 0.0f;
        in[i] = {x, x};
        freeze[i] = settings.freeze;
      }
      const loom::Parameters parameters = settings.MakeParameters();
      const loom::ModulatedParameter density = {settings.density, settings.density_cv};
      const loom::Processor::MixParameters mix = {settings.feedback, settings.dry_wet,
                                                  settings.reverb, settings.trigger_output};
      processor_->Process(settings.state, nullptr, freeze, density, parameters, mix, in,
                          &out[start], n);
    }
    return out;
  }

  loom::Processor& processor() { return *processor_; }
  Buffers& buffers() { return buffers_; }
  Settings settings;

 private:
  // Declared before the processor, so it is destroyed after the processor that points into it.
  Buffers buffers_;
  std::unique_ptr<loom::Processor> processor_;
};

inline std::vector<float> Left(const std::vector<loom::Frame<float>>& frames) {
  std::vector<float> l(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    l[i] = frames[i].l;
  }
  return l;
}

// The default end is clipped to the size of x. An empty range gives 0 instead of a division by
// zero.
inline double Rms(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, x.size());
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) {
    sum += static_cast<double>(x[i]) * x[i];
  }
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Normalised correlation of y[i] with x[i - lag] over i in [from, to).
inline double Correlation(const std::vector<float>& x, const std::vector<float>& y, size_t lag,
                          size_t from, size_t to) {
  // Needs from >= lag, or the unsigned index i - lag wraps, and to within both vectors. Level
  // cancels out: y = 0.5x at the right lag gives 1, and an inverted copy gives -1.
  double xy = 0.0, xx = 0.0, yy = 0.0;
  for (size_t i = from; i < to; ++i) {
    const double a = x[i - lag];
    const double b = y[i];
    xy += a * b;
    xx += a * a;
    yy += b * b;
  }
  // A silent window on either side counts as uncorrelated instead of dividing by zero.
  return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

struct BestLag {
  size_t lag = 0;
  double correlation = 0.0;
};

// Tries each lag in turn and stops at from, which keeps Correlation's index from wrapping. The
// strict comparison keeps the smallest lag on a tie; if no correlation is positive, the result
// stays at lag 0 and correlation 0.
inline BestLag FindLag(const std::vector<float>& x, const std::vector<float>& y, size_t max_lag,
                       size_t from, size_t to) {
  BestLag best;
  for (size_t lag = 0; lag <= max_lag && lag <= from; ++lag) {
    const double c = Correlation(x, y, lag, from, to);
    if (c > best.correlation) {
      best = {lag, c};
    }
  }
  return best;
}

// Deterministic white noise in [-amplitude, amplitude].
inline std::vector<float> Noise(size_t n, float amplitude, uint32_t seed = 1) {
  std::vector<float> x(n);
  uint32_t s = seed;
  for (auto& v : x) {
    s = s * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly and map to -1 up to just under 1. With seed 1 the first
    // state is 1015568748, which shifts to 3967065 and gives about -0.527 times the amplitude.
    v = amplitude * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
  }
  return x;
}

// Rising crossings of |x| through `threshold` after at least `gap` samples below it.
inline std::vector<size_t> Onsets(const std::vector<float>& x, float threshold, size_t gap,
                                  size_t from = 0) {
  std::vector<size_t> onsets;
  // Starts at the full gap so that a signal already loud at the first sample counts as an onset.
  // With threshold 0.5 and gap 2, the samples 0.9, 0.1, 0.9, 0.1, 0.1, 0.9 give onsets 0 and 5;
  // index 2 has just one quiet sample before it.
  size_t below = gap;
  for (size_t i = from; i < x.size(); ++i) {
    if (std::fabs(x[i]) >= threshold) {
      if (below >= gap) {
        onsets.push_back(i);
      }
      below = 0;
    } else {
      ++below;
    }
  }
  return onsets;
}

inline bool AllFinite(const std::vector<loom::Frame<float>>& frames) {
  for (const auto& f : frames) {
    if (!std::isfinite(f.l) || !std::isfinite(f.r)) {
      return false;
    }
  }
  return true;
}

}  // namespace loom_test
