// Pitch of a rendered tone from its rising zero crossings, for the tests that host a built bundle.
#pragma once

#include <cstddef>
#include <vector>

namespace kelto::morva::test
{

// Crossings per second between the first and last rising crossing in [from, to); 0 with fewer than two.
inline double risingCrossingRate(const std::vector<float>& x, std::size_t from, std::size_t to, double rate)
{
    std::size_t first = 0, last = 0, count = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            if (count == 0)
                first = i;
            last = i;
            ++count;
        }
    return count < 2 ? 0.0 : static_cast<double>(count - 1) * rate / static_cast<double>(last - first);
}

} // namespace kelto::morva::test
