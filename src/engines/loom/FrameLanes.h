// A stereo frame in the two low float lanes of one register, left in lane 0, and back.
#pragma once

#include <xmmintrin.h>

#include "engines/loom/Frame.h"

namespace loom {

inline __m128 FrameLanes(const Frame<float>& frame) {
  return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&frame));
}

inline Frame<float> LanesFrame(__m128 lanes) {
  Frame<float> frame;
  _mm_storel_pi(reinterpret_cast<__m64*>(&frame), lanes);
  return frame;
}

}  // namespace loom
