// Stereo all-pass diffuser: each channel runs four all-passes in a row, each on its own stretch of
// a 2,048-float ring addressed from a write index that steps down by one a frame. Four frames go
// through the lines together, lane i for frame i, where none of the stretches they touch wraps the
// ring's end; the others go frame by frame. Taken four at a time, every line still reads what one
// frame after another would read: no line is shorter than four frames, and the lines that read
// just below another's writes are worked through before it.
#include "engines/grainfield/Effects.h"

#include <cstdint>

#include <xmmintrin.h>

namespace grainfield {
namespace {

constexpr int32_t kRingSize = 2048;
constexpr int32_t kMask = kRingSize - 1;
constexpr float kGain = 0.625f;

struct Line {
  int32_t start;   // write position, from the write index
  int32_t length;  // the read is length - 1 further on
};
constexpr Line kLines[2][4] = {
    {{0, 126}, {127, 180}, {308, 269}, {578, 444}},
    {{1023, 151}, {1175, 205}, {1381, 245}, {1627, 405}},
};

// One bit per write index of a four's last frame: set where a stretch of four positions that the
// four reads or writes wraps the ring's end.
struct WrapTable {
  uint8_t bits[kRingSize / 8];
};
constexpr WrapTable MakeWrapTable() {
  WrapTable t{};
  for (int32_t last = 0; last < kRingSize; ++last) {
    for (const auto& lines : kLines) {
      for (const Line& line : lines) {
        for (const int32_t offset : {line.start, line.start + line.length - 1}) {
          if (((last + offset) & kMask) > kMask - 3) {
            t.bits[last / 8] = static_cast<uint8_t>(t.bits[last / 8] | (1 << (last % 8)));
          }
        }
      }
    }
  }
  return t;
}
constexpr WrapTable kWraps = MakeWrapTable();

// Lanes in reverse order: the ring holds a four's later frames at the lower positions.
inline __m128 Reversed(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

}  // namespace

void Diffuser::Process(FloatFrame* frames, size_t n) {
  size_t f = 0;
  for (; f + 4 <= n; f += 4) {
    if (!ProcessFour(frames + f)) [[unlikely]] {
      for (size_t i = f; i < f + 4; ++i) {
        ProcessFrame(frames[i]);
      }
    }
  }
  for (; f < n; ++f) {
    ProcessFrame(frames[f]);
  }
}

void Diffuser::ProcessFrame(FloatFrame& frame) {
  writeIndex_ = writeIndex_ == 0 ? kMask : writeIndex_ - 1;
  float* channel[2] = {&frame.l, &frame.r};
  for (int c = 0; c < 2; ++c) {
    const float x = *channel[c];
    float a = x;
    for (const Line& line : kLines[c]) {
      const float r = memory_[(writeIndex_ + line.start + line.length - 1) & kMask];
      a += kGain * r;
      memory_[(writeIndex_ + line.start) & kMask] = a;
      a = r - kGain * a;
    }
    *channel[c] = x + amount_ * (a - x);
  }
}

bool Diffuser::ProcessFour(FloatFrame* frames) {
  const int32_t last = (writeIndex_ - 4) & kMask;
  if ((kWraps.bits[last / 8] >> (last % 8)) & 1) {
    return false;
  }
  static_assert(sizeof(FloatFrame) == 2 * sizeof(float), "l then r");
  const __m128 first = _mm_loadu_ps(&frames[0].l);  // l0 r0 l1 r1
  const __m128 second = _mm_loadu_ps(&frames[2].l);
  const __m128 x[2] = {_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)),
                       _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1))};
  const __m128 gain = _mm_set1_ps(kGain);
  __m128 y[2];
  for (int c = 0; c < 2; ++c) {
    __m128 a = x[c];
    for (const Line& line : kLines[c]) {
      const __m128 r = Reversed(_mm_loadu_ps(memory_ + ((last + line.start + line.length - 1) & kMask)));
      a = _mm_add_ps(a, _mm_mul_ps(gain, r));
      _mm_storeu_ps(memory_ + ((last + line.start) & kMask), Reversed(a));
      a = _mm_sub_ps(r, _mm_mul_ps(gain, a));
    }
    y[c] = _mm_add_ps(x[c], _mm_mul_ps(_mm_set1_ps(amount_), _mm_sub_ps(a, x[c])));
  }
  _mm_storeu_ps(&frames[0].l, _mm_unpacklo_ps(y[0], y[1]));
  _mm_storeu_ps(&frames[2].l, _mm_unpackhi_ps(y[0], y[1]));
  writeIndex_ = last;
  return true;
}

}  // namespace grainfield
