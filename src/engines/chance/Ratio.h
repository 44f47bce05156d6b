// Clock ratio p / q of the random generators' ramps.
#pragma once

#include <cstdint>

namespace chance {

struct Ratio {
  int32_t p;
  int32_t q;
};

}  // namespace chance
