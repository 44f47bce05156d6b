// Output stage of the granular texture processor: the dry input and the processed block mixed by
// the dry/wet crossfade, soft-saturated and converted to 16-bit frames.
#pragma once

#include <cstddef>

#include "engines/grainfield/Types.h"

namespace grainfield {

// The dry input and the wet block mixed as the dry/wet level glides from start to target over
// the n frames (n > 0; frame k of 1..n at start + (target - start) * k / n), the dry input scaled
// by gain; returns the level reached.
float MixOutput(const ShortFrame* in, const FloatFrame* wetBlock, ShortFrame* out, size_t n, float start,
                float target, float gain);

}  // namespace grainfield
