// Frames, parameters and modes shared by the granular texture engine's parts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace grainfield {

struct ShortFrame {
  int16_t l;
  int16_t r;
};

struct FloatFrame {
  float l;
  float r;
};

enum PlaybackMode : int32_t {
  PLAYBACK_MODE_GRANULAR = 0,
  PLAYBACK_MODE_STRETCH = 1,
  PLAYBACK_MODE_LOOPING_DELAY = 2,
  PLAYBACK_MODE_SPECTRAL = 3,
  PLAYBACK_MODE_LAST = 4,
};

enum GrainQuality : int32_t {
  GRAIN_QUALITY_LOW = 0,
  GRAIN_QUALITY_MEDIUM = 1,
  GRAIN_QUALITY_HIGH = 2,
};

// Written by the caller every block (clamped there); the derived fields by the processor.
struct Parameters {
  float position = 0.0f;
  float size = 0.0f;
  float pitch = 0.0f;
  float density = 0.0f;
  float texture = 0.0f;
  float dryWet = 0.0f;
  float spread = 0.0f;
  float feedback = 0.0f;
  float reverb = 0.0f;
  bool freeze = false;
  bool trigger = false;
  bool gate = false;
  float grainOverlap = 0.0f;
  float grainWindowShape = 0.0f;
  bool grainSeedFixed = false;
  float spectralQuantization = 0.0f;
  float spectralRefreshRate = 0.0f;
  float spectralPhaseRandomization = 0.0f;
  float spectralWarp = 0.0f;
};

constexpr size_t kMaxBlockSize = 32;

// Float to 16-bit, truncated toward zero and limited; NaN gives 0.
inline int16_t ClipToShort(float x) {
  if (!(x > -32768.0f)) {
    return x != x ? int16_t{0} : int16_t{-32768};
  }
  if (x >= 32767.0f) {
    return 32767;
  }
  return static_cast<int16_t>(static_cast<int32_t>(x));
}

}  // namespace grainfield
