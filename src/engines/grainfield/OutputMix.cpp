#include "engines/grainfield/OutputMix.h"

#include <cmath>

#include "engines/dspkit/Dsp.h"
#include "engines/dspkit/LaneForms.h"
#include "engines/grainfield/Tables.h"

namespace grainfield {

namespace {

using dspkit::Lanes;

// x held where a crossfade table index may start (0..15.5); the lanes of the ends read any
// entry and are replaced by their end values.
inline float IndexRange(float x) { return x > 0.0f ? (x < 15.5f ? x : 15.5f) : 0.0f; }
inline Lanes IndexRange(Lanes x) { return dspkit::Min(dspkit::Max(x, Lanes(0.0f)), Lanes(15.5f)); }

// Wet and dry gains of the crossfade tables at level d: wet silent at 0 and below, the last
// entries from 1 up, linear between the entries in between.
template <class V>
void CrossfadeGains(V d, V& wet, V& dry) {
  const V x = 16.0f * d;
  const auto i = dspkit::Truncate(IndexRange(x));
  const V f = x - dspkit::ToFloat(i);
  const auto in = dspkit::ReadPair(lut_xfade_in.data(), i);
  const auto out = dspkit::ReadPair(lut_xfade_out.data(), i);
  const auto low = d <= 0.0f;
  const auto high = x >= 16.0f;
  wet = dspkit::Select(low, V(0.0f), dspkit::Select(high, V(lut_xfade_in[16]), in.at + f * (in.next - in.at)));
  dry = dspkit::Select(low, V(lut_xfade_out[0]),
                       dspkit::Select(high, V(lut_xfade_out[16]), out.at + f * (out.next - out.at)));
}

// One output channel: the dry input and the wet signal mixed, saturated and scaled to 16 bits.
template <class V>
V MixedChannel(V dry, V wet, float gain, V input, V processed) {
  const V sum = (dry * gain * input + wet * 1.2f * processed) * 0.5f;
  return dspkit::SoftSaturate(sum) * 32768.0f;
}

}  // namespace

// Four frames at a time side by side, the rest one by one.
float MixOutput(const ShortFrame* in, const FloatFrame* wetBlock, ShortFrame* out, size_t n, float start,
                float target, float gain) {
  const float nf = static_cast<float>(n);
  const float scale = 1.0f / 32768.0f;
  static_assert(sizeof(ShortFrame) == 2 * sizeof(int16_t) && sizeof(FloatFrame) == 2 * sizeof(float));
  // A finite level that holds gives every frame its gains: worked out once.
  const bool held = start == target && std::isfinite(start);
  float heldWet = 0.0f;
  float heldDry = 0.0f;
  if (held) {
    CrossfadeGains(start, heldWet, heldDry);
  }
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Lanes wet(heldWet);
    Lanes dry(heldDry);
    if (!held) {
      const float k = static_cast<float>(i + 1);
      CrossfadeGains(start + dspkit::Divide((target - start) * Lanes{k, k + 1.0f, k + 2.0f, k + 3.0f}, nf), wet, dry);
    }
    const float* o = &wetBlock[i].l;
    const dspkit::LanePairs processed = dspkit::Deinterleave(dspkit::LoadLanes(o), dspkit::LoadLanes(o + 4));
    const dspkit::ShortFrameLanes input =
        dspkit::SplitShortFrames(dspkit::IntLanes::load_unaligned(reinterpret_cast<const int32_t*>(in + i)));
    const Lanes dryLeft = dspkit::ToFloat(input.left) * scale;
    const Lanes dryRight = dspkit::ToFloat(input.right) * scale;
    const auto left = dspkit::ShortLanes(MixedChannel(dry, wet, gain, dryLeft, processed.even));
    const auto right = dspkit::ShortLanes(MixedChannel(dry, wet, gain, dryRight, processed.odd));
    dspkit::JoinShortFrames(left, right).store_unaligned(reinterpret_cast<int32_t*>(out + i));
  }
  for (; i < n; ++i) {
    const float d = start + (target - start) * static_cast<float>(i + 1) / nf;
    float wet, dry;
    CrossfadeGains(d, wet, dry);
    const float dryLeft = static_cast<float>(in[i].l) * scale;
    const float dryRight = static_cast<float>(in[i].r) * scale;
    out[i].l = ClipToShort(MixedChannel(dry, wet, gain, dryLeft, wetBlock[i].l));
    out[i].r = ClipToShort(MixedChannel(dry, wet, gain, dryRight, wetBlock[i].r));
  }
  return start + (target - start) * nf / nf;
}

}  // namespace grainfield
