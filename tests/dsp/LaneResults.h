// Runs a lane function over test cases four at a time, for tests that compare each lane with the plain
// float form.
#pragma once

#include "dsp/SimdLanes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace kelto::morva::test
{

// lanes(x) of every case, each case in a lane of a four-lane vector (the last group padded with the last
// case).
template <typename Lanes>
std::vector<float> laneResults(const std::vector<float>& cases, Lanes lanes)
{
    std::vector<float> results(cases.size());
    for (std::size_t first = 0; first < cases.size(); first += fast::laneCount)
    {
        std::array<float, fast::laneCount> in {}, out {};
        for (std::size_t k = 0; k < fast::laneCount; ++k)
            in[k] = cases[std::min(first + k, cases.size() - 1)];
        fast::storeLanes(lanes(fast::loadLanes(in.data())), out.data());
        std::copy_n(out.begin(), std::min(fast::laneCount, cases.size() - first), results.begin() + static_cast<std::ptrdiff_t>(first));
    }
    return results;
}

} // namespace kelto::morva::test
