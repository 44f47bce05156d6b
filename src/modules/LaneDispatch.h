// A module's processing run as a single channel's plain float or in lanes, the lane form out of line.
// Audio thread.
#pragma once

#include "dsp/LaneNamespace.h"
#include "modules/ModuleContext.h"

#include <cstddef>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// A module's processing kept out of line.
template <void (*process)(ModuleContext&) noexcept>
[[gnu::noinline]] void processOutOfLine(ModuleContext& x) noexcept
{
    process(x);
}

// single(x) when the module runs one channel, else lanes(x) out of line: eight-lane registers (and
// their stack alignment) would cost the single channel's calls. Four lanes need neither: lanes(x)
// serves one channel too.
template <void (*single)(ModuleContext&) noexcept, void (*lanes)(ModuleContext&) noexcept>
inline void processSingleOrLanes(ModuleContext& x, [[maybe_unused]] std::size_t n) noexcept
{
#if MORVA_EIGHT_LANES
    if (n == 1)
        single(x);
    else
        processOutOfLine<lanes>(x);
#else
    lanes(x);
#endif
}

// The forms below take the channel count n that picked them, so that they need not work it out again.
template <void (*process)(ModuleContext&, std::size_t) noexcept>
[[gnu::noinline]] void processOutOfLine(ModuleContext& x, std::size_t n) noexcept
{
    process(x, n);
}

template <void (*single)(ModuleContext&, std::size_t) noexcept, void (*lanes)(ModuleContext&, std::size_t) noexcept>
inline void processSingleOrLanes(ModuleContext& x, std::size_t n) noexcept
{
#if MORVA_EIGHT_LANES
    if (n == 1)
        single(x, 1);
    else
        processOutOfLine<lanes>(x, n);
#else
    lanes(x, n);
#endif
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
