// Stereo all-pass diffuser: each channel runs four all-passes in a row, each on its own stretch of
// a 2,048-float ring addressed from a write index that steps down by one a frame. Four frames go
// through the lines together, lane i for frame i, where none of the stretches they touch wraps the
// ring's end; the others go frame by frame. Taken four at a time, every line still reads what one
// frame after another would read: no line is shorter than four frames, and the lines that read
// just below another's writes are worked through before it.
#include "engines/grainfield/Effects.h"

#include <cstdint>

#include "engines/dspkit/LaneForms.h"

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
inline dspkit::Lanes Reversed(dspkit::Lanes v) { return dspkit::Swizzle<3, 2, 1, 0>(v); }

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
  using dspkit::Lanes;
  const dspkit::LanePairs split = dspkit::Deinterleave(dspkit::LoadLanes(&frames[0].l), dspkit::LoadLanes(&frames[2].l));
  const Lanes x[2] = {split.even, split.odd};
  const Lanes gain(kGain);
  Lanes y[2];
  for (int c = 0; c < 2; ++c) {
    Lanes a = x[c];
    for (const Line& line : kLines[c]) {
      const Lanes r = Reversed(dspkit::LoadLanes(memory_ + ((last + line.start + line.length - 1) & kMask)));
      a = a + gain * r;
      dspkit::StoreLanes(memory_ + ((last + line.start) & kMask), Reversed(a));
      a = r - gain * a;
    }
    y[c] = x[c] + Lanes(amount_) * (a - x[c]);
  }
  const dspkit::LanePairs joined = dspkit::Interleave(y[0], y[1]);
  dspkit::StoreLanes(&frames[0].l, joined.even);
  dspkit::StoreLanes(&frames[2].l, joined.odd);
  writeIndex_ = last;
  return true;
}

}  // namespace grainfield
