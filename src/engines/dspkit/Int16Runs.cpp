/*
 * Processes runs of 16-bit ring samples in groups of four, with a per-function step lambda doing
 * the arithmetic for a whole group. The one to three samples left over go through the same step on
 * padded copies, so they get identical arithmetic and nothing past n is touched. The functions
 * hold no state; callers pass ring pointers or positions and carry the accumulators between
 * stages.
 */
#include "engines/dspkit/Int16Runs.h"

#include <algorithm>

#include "engines/dspkit/LaneForms.h"

namespace dspkit {

namespace {

constexpr size_t kLanes = 4;

Lanes Load(const int16_t* p, Lanes unscale) { return ToFloat(LoadInt16(p)) * unscale; }

void Store(int16_t* p, Lanes x, Lanes scale) { StoreSaturatedInt16(p, ShortLanes(x * scale)); }

// The last n < 4 samples of a run through a four-lane step, on copies padded with zeros; the
// step's values go back to `updated` when there is one.
template <class Step>
[[gnu::noinline, gnu::cold]] void PartialLanes(const int16_t* read, int16_t* write,
                                               const float* values, float* updated, size_t n,
                                               Step step) {
  int16_t in[kLanes] = {};
  // Left unset because the step fills all four lanes; only the first n reach the ring.
  int16_t out[kLanes];
  float v[kLanes] = {};
  if (read != nullptr) {
    std::copy_n(read, n, in);
  }
  std::copy_n(values, n, v);
  step(in, out, v);
  std::copy_n(out, n, write);
  if (updated != nullptr) {
    std::copy_n(v, n, updated);
  }
}

}  // namespace

void AllpassRun(const int16_t* read, int16_t* write, float coefficient, float scale, float* acc,
                size_t n) {
  const Lanes c(coefficient);
  const Lanes s(scale);
  const Lanes u(1.0f / scale);
  const auto step = [c, s, u](const int16_t* in, int16_t* out, float* a) {
    const Lanes t = Load(in, u);
    const Lanes w = LoadLanes(a) + c * t;
    Store(out, w, s);
    // Uses w before it is scaled and truncated, so 16-bit rounding reaches the ring but not acc.
    // With c = 0.5, t = 0.5 and acc = 0.25, w is 0.5 and acc becomes 0.25.
    StoreLanes(a, t - c * w);
  };
  size_t k = 0;
  for (; k + kLanes <= n; k += kLanes) {
    step(read + k, write + k, acc + k);
  }
  if (k < n) [[unlikely]] {
    PartialLanes(read + k, write + k, acc + k, acc + k, n - k, step);
  }
}

void StoreRun(int16_t* write, const float* values, float scale, size_t n) {
  const Lanes s(scale);
  const auto step = [s](const int16_t*, int16_t* out, const float* v) { Store(out, LoadLanes(v), s); };
  size_t k = 0;
  for (; k + kLanes <= n; k += kLanes) {
    step(nullptr, write + k, values + k);
  }
  if (k < n) [[unlikely]] {
    PartialLanes(nullptr, write + k, values + k, nullptr, n - k, step);
  }
}

void InterpolatedRun(const int16_t* ring, uint32_t mask, uint32_t position, const float* x,
                     float scale, float* out, size_t n) {
  const Lanes u(1.0f / scale);
  const IntLanes lanes{0, 1, 2, 3};
  const auto step = [ring, mask, u, lanes](uint32_t at, const float* xs, float* o) {
    const Lanes xv = LoadLanes(xs);
    const IntLanes whole = Truncate(xv);
    const Lanes fraction = xv - ToFloat(whole);
    // The sums stay unmasked here, so every ring access below has to apply the mask.
    alignas(16) uint32_t i[kLanes];
    (IntLanes(static_cast<int32_t>(at)) + lanes + whole).store_aligned(reinterpret_cast<int32_t*>(i));
    Lanes a;
    Lanes b;
    const uint32_t first = i[0] & mask;
    // The second load ends at first + 4, which must not pass mask. With mask 15, first = 11 still
    // loads directly; 12 takes the masked reads.
    if (xsimd::all(whole == Swizzle<0, 0, 0, 0>(whole)) && first + kLanes <= mask) {
      // One delay for every lane: two runs of four.
      a = Load(ring + first, u);
      b = Load(ring + first + 1, u);
    } else {
      const auto at_lanes = [ring, mask, &i](uint32_t next) {
        return IntLanes{ring[(i[0] + next) & mask], ring[(i[1] + next) & mask], ring[(i[2] + next) & mask],
                        ring[(i[3] + next) & mask]};
      };
      a = ToFloat(at_lanes(0)) * u;
      b = ToFloat(at_lanes(1)) * u;
    }
    StoreLanes(o, a + (b - a) * fraction);
  };
  size_t k = 0;
  for (; k + kLanes <= n; k += kLanes) {
    step(position + static_cast<uint32_t>(k), x + k, out + k);
  }
  if (k < n) [[unlikely]] {
    // Zero padding gives unused lanes a delay of 0; their reads are masked and their results
    // dropped.
    float xs[kLanes] = {};
    float o[kLanes];
    std::copy_n(x + k, n - k, xs);
    step(position + static_cast<uint32_t>(k), xs, o);
    std::copy_n(o, n - k, out + k);
  }
}

int32_t RunClearance(uint32_t position, std::span<const uint32_t> offsets, uint32_t mask) {
  uint32_t clearance = mask;
  for (const uint32_t offset : offsets) {
    // Steps this stage can go down before index 0. With mask 15 and position 5, offset 0 gives 4
    // and offset 12 gives 0, so the result is 0.
    clearance = std::min(clearance, (position - 1 + offset) & mask);
  }
  return static_cast<int32_t>(clearance);
}

}  // namespace dspkit
