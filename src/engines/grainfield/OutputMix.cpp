#include "engines/grainfield/OutputMix.h"

#include <cmath>

#include <emmintrin.h>

#include "engines/dspkit/Dsp.h"
#include "engines/dspkit/Lanes.h"
#include "engines/grainfield/Tables.h"

namespace grainfield {

namespace {

using dspkit::Lanes;

// x held where a crossfade table index may start (0..15.5); the lanes of the ends read any
// entry and are replaced by their end values.
inline float IndexRange(float x) { return x > 0.0f ? (x < 15.5f ? x : 15.5f) : 0.0f; }
inline Lanes IndexRange(Lanes x) { return Lanes(_mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), _mm_set1_ps(15.5f))); }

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

// ClipToShort of four lanes as 32-bit values: held by a minimum and a maximum, truncated, NaN
// lanes cleared.
inline __m128i ClipToShortLanes(Lanes x) {
  const __m128 held = _mm_max_ps(_mm_min_ps(x, _mm_set1_ps(32767.0f)), _mm_set1_ps(-32768.0f));
  return _mm_and_si128(_mm_cvttps_epi32(held), _mm_castps_si128(_mm_cmpord_ps(x, x)));
}

// The left and right values of four interleaved frames, as two sets of lanes.
inline void SplitFrames(__m128 first, __m128 second, Lanes& left, Lanes& right) {
  left = Lanes(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
  right = Lanes(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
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
      CrossfadeGains(start + (target - start) * Lanes{k, k + 1.0f, k + 2.0f, k + 3.0f} / nf, wet, dry);
    }
    Lanes wetLeft, wetRight, dryLeft, dryRight;
    const float* o = &wetBlock[i].l;
    SplitFrames(_mm_loadu_ps(o), _mm_loadu_ps(o + 4), wetLeft, wetRight);
    const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const auto widened = [](__m128i halves) { return _mm_cvtepi32_ps(_mm_srai_epi32(halves, 16)); };
    SplitFrames(widened(_mm_unpacklo_epi16(input, input)), widened(_mm_unpackhi_epi16(input, input)), dryLeft,
                dryRight);
    const __m128i left = ClipToShortLanes(MixedChannel(dry, wet, gain, dryLeft * scale, wetLeft));
    const __m128i right = ClipToShortLanes(MixedChannel(dry, wet, gain, dryRight * scale, wetRight));
    // Within the 16-bit range, so the saturating pack is the plain 16-bit cast.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_packs_epi32(_mm_unpacklo_epi32(left, right), _mm_unpackhi_epi32(left, right)));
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
