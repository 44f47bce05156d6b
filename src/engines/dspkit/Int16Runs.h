// Runs of samples through a delay ring of 16-bit samples, four lanes at a time: the ring's
// stages (all-pass steps and plain writes) each over a whole run before the next, which keeps the
// bits of sample-by-sample processing while every stage's delay is at least the run. A run lies
// in address order (with a decrementing write index, the latest sample first) and must not wrap
// around the ring's end. Samples are float(s) / scale in and held within 16 bits out, trunc(x *
// scale) (a NaN stores 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace dspkit {

// acc + coefficient * t is written, t - coefficient * written becomes acc; t is read at `read`.
void AllpassRun(const int16_t* read, int16_t* write, float coefficient, float scale, float* acc,
                size_t n);
void StoreRun(int16_t* write, const float* values, float scale, size_t n);

// out[k] = a + (b - a) * (x[k] - whole) for whole = trunc(x[k]) and a, b the ring's samples at
// position + k + whole and the one after, each within the ring of mask + 1 samples.
void InterpolatedRun(const int16_t* ring, uint32_t mask, uint32_t position, const float* x,
                     float scale, float* out, size_t n);

// acc[j] = state += lp * ((acc[j] + feedback * delayed[j]) - state) from the run's last sample to its
// first (the order the samples were written in); the state carries over to the next run.
inline void DampedFeedbackRun(float lp, float feedback, const float* delayed, float& state, float* acc,
                              size_t n) {
  float s = state;  // a local copy: the writes to acc may not change it
  for (size_t j = n; j-- > 0;) {
    s += lp * ((acc[j] + feedback * delayed[j]) - s);
    acc[j] = s;
  }
  state = s;
}

// The longest run, less one, that a write index stepping down from `position` can take with no
// stage at any of the offsets wrapping around the end of the ring of mask + 1 samples.
int32_t RunClearance(uint32_t position, std::span<const uint32_t> offsets, uint32_t mask);

}  // namespace dspkit
