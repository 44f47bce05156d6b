// Input stage of the cross-modulation engine: a -40 dB noise gate driven by a power follower,
// then a drive-dependent soft saturator whose amount is set by `limit` (0 leaves the stage
// linear). Reads 16-bit samples, writes full-scale floats; the gated input times the glided
// drive is added into a raw output (the engine's auxiliary mix). Gains glide over each block.
#pragma once

#include <cstddef>

namespace crossmod {

class SaturatingAmplifier {
 public:
  // Drive 0..1 (0 silences the channel). `in` is read at a stride of `stride` shorts; `out` is
  // overwritten and `out_raw` accumulated. Audio thread.
  void Process(float drive, float limit, const short* in, float* out, float* out_raw, size_t stride,
               size_t size);

  void set_drive(float drive) { drive_ = drive; }

 private:
  float level_ = 0.0f;
  float drive_ = 0.0f;
  float post_gain_ = 0.0f;
  float pre_gain_ = 0.0f;
};

}  // namespace crossmod
