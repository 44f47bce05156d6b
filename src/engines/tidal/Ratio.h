// Frequency ratio between a reference clock and a derived ramp.
#pragma once

#include <cstdint>

namespace tidal {

struct Ratio {
  float ratio;          // output cycles per reference cycle
  int32_t denominator;  // reference cycles after which the ratio realigns (1 for whole multiples)
};

}  // namespace tidal
