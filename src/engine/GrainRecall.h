// A GRAIN CITADEL bank-load notice, written by the module's processing and read by the processor.
#pragma once

#include <cstdint>

namespace kelto::morva
{

struct GrainRecall
{
    std::uint32_t moduleId = 0;
    std::uint64_t bankGeneration = 0; // generation under which the bank was loaded
    float oldTime = 0.0f;             // parameters 20, 21, 22 (time, mode, hold) before the load
    float oldMode = 0.0f;
    float oldHold = 0.0f;
    float newTime = 0.0f;             // and the values the load gave them
    float newMode = 0.0f;
    float newHold = 0.0f;
};

inline constexpr std::size_t grainRecallRingSize = 256;

} // namespace kelto::morva
