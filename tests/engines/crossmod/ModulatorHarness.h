// Runs a crossmod::Modulator over float signals (fractions of full scale) in 96-frame blocks.
#pragma once

#include <cstddef>
#include <vector>

#include "engines/crossmod/Modulator.h"

namespace crossmod_test {

// Turns two float signals into 16-bit stereo frames, passes them through a modulator block by
// block and returns the result both as raw samples and as floats. The carrier travels on the left
// and the modulator on the right; main and l hold the left output, aux and r the right one.
struct Output {
  std::vector<float> main;  // l / 32768
  std::vector<float> aux;   // r / 32768
  std::vector<short> l;
  std::vector<short> r;
};

// Scales by 32767 and truncates toward zero, so 0.5 becomes 16383 and 1.0 reads back from the
// harness as 32767 / 32768.
inline short ToSample(float x) {
  const float v = x * 32767.0f;
  return static_cast<short>(v > 32767.0f ? 32767.0f : (v < -32767.0f ? -32767.0f : v));
}

// The carrier sets the length, so mod must hold at least as many samples. block must not be 0, or
// the loop would never advance.
inline Output RunModulator(crossmod::Modulator& modulator, const std::vector<float>& carrier,
                           const std::vector<float>& mod, size_t block = 96) {
  const size_t n = carrier.size();
  std::vector<crossmod::ShortFrame> in(n);
  std::vector<crossmod::ShortFrame> out(n);
  for (size_t i = 0; i < n; ++i) {
    in[i].l = ToSample(carrier[i]);
    in[i].r = ToSample(mod[i]);
  }
  for (size_t b = 0; b < n; b += block) {
    // The last block shrinks to what is left, so lengths that are no multiple of block work too.
    const size_t size = n - b < block ? n - b : block;
    modulator.Process(&in[b], &out[b], size);
  }
  Output o;
  for (const auto& f : out) {
    o.l.push_back(f.l);
    o.r.push_back(f.r);
    o.main.push_back(static_cast<float>(f.l) / 32768.0f);
    o.aux.push_back(static_cast<float>(f.r) / 32768.0f);
  }
  return o;
}

// skip must not exceed the size of x, or the start would lie past the end.
inline std::vector<float> Tail(const std::vector<float>& x, size_t skip) {
  return std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(skip), x.end());
}

}  // namespace crossmod_test
