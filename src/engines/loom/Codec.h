// Sample codecs of the recording media: float (full scale +-1) to 16-bit, 12-bit and G.711
// mu-law codes and back. Conversions truncate toward zero and saturate; NaN reads as 0.
#pragma once

#include <cstdint>

#include "engines/dspkit/LaneForms.h"
#include "engines/loom/Tables.h"

namespace loom {

// trunc(x * scale) held within [-32768, 32767]; NaN gives 0.
inline int32_t ToSample16(float x, float scale = 32768.0f) {
  const float v = x * scale;
  if (v >= 32767.0f) {
    return 32767;
  }
  if (v <= -32768.0f) {
    return -32768;
  }
  return v == v ? static_cast<int32_t>(v) : 0;
}

// ToSample16 of the two low lanes as 16-bit samples, the first in the low half of the word,
// without branches.
inline uint32_t HeldSamplePair16(dspkit::Lanes x) {
  const dspkit::IntLanes whole = dspkit::ShortLanes(x * 32768.0f);
  return static_cast<uint32_t>(dspkit::JoinShortFrames(whole, dspkit::Swizzle<1, 1, 1, 1>(whole)).get(0));
}

// The same for one value.
inline int16_t HeldSample16(float x) { return static_cast<int16_t>(dspkit::ShortLanes(dspkit::Lanes(x * 32768.0f)).get(0)); }

// G.711 mu-law code of a 16-bit sample (the encoder runs on its upper 14 bits).
inline uint8_t EncodeMuLaw(int32_t s) {
  int32_t v = s >> 2;
  uint8_t mask = 0xFF;
  if (v < 0) {
    v = -v;
    mask = 0x7F;
  }
  if (v >= 8159) {
    return static_cast<uint8_t>(0x7F ^ mask);
  }
  v += 33;
  int32_t segment = 0;
  while (segment < 7 && v >= (64 << segment)) {
    ++segment;
  }
  const int32_t code = (segment << 4) | ((v >> (segment + 1)) & 0x0F);
  return static_cast<uint8_t>(code ^ mask);
}

inline float DecodeMuLaw(uint8_t code) { return lut_ulaw_f[code]; }

// Upper 12 bits of a 16-bit sample.
inline uint32_t Encode12(int32_t s) { return static_cast<uint32_t>(s >> 4) & 0xFFFu; }

inline float Decode12(uint32_t code) {
  const int32_t signed_code = static_cast<int32_t>(code << 20) >> 20;
  return static_cast<float>(signed_code) * (1.0f / 2048.0f);
}

// The value of one step of a 16-bit sample (full scale is 1).
inline constexpr float kSample16Step = 1.0f / 32768.0f;

inline float Decode16(int32_t s) { return static_cast<float>(s) * kSample16Step; }

}  // namespace loom
