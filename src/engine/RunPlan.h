// The plan and the buffers of a block run in runs of mono samples: each slot in turn over a run,
// in an order where every slot comes after the slots it hears, its inputs gathered from the run
// lines of their sources. A cable from a lower slot delivers the same sample, one from a higher slot
// the sample before, as the sample-by-sample loop does. Audio-thread data, allocated with the engine.
#pragma once

#include "engine/CableRecord.h"
#include "engine/ModuleSlot.h"
#include "engine/PolySignal.h"
#include "modules/ModuleRun.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto::morva
{

// A signal's samples over a run, after `runLineLead` places whose last holds the sample before the
// run (read by a cable from a higher slot).
inline constexpr std::size_t runLineLead = 8;
struct RunLine
{
    alignas(32) std::array<float, runLineLead + monoRunCapacity> values {};

    float* run() noexcept { return values.data() + runLineLead; }
    const float* run() const noexcept { return values.data() + runLineLead; }
    float& before() noexcept { return values[runLineLead - 1]; }
};

// A cable into a fed input: the run line it reads, from the first sample or from the one before. The
// cables into one input stand together, in the order the input sums them, each with their count.
struct RunInput
{
    const float* source = nullptr;
    std::uint8_t port = 0;
    std::uint16_t cables = 1;
};

// An output that a cable from a higher slot reads the sample before of.
struct RunDelayedOutput
{
    std::uint8_t slot = 0;
    std::uint8_t port = 0;
};

// One slot in the run order: its run form, its step and its fed inputs in the plan's list.
struct RunStep
{
    ModuleRunForm form {};
    std::uint8_t step = 0; // into the engine's steps
    std::uint16_t firstInput = 0;
    std::uint16_t endInput = 0;
};

struct RunPlan
{
    // Whether the rack as planned can run in runs: every occupied slot has a run form, no cable joins
    // a slot to itself or closes a loop.
    bool usable = false;
    std::size_t stepCount = 0;
    std::array<RunStep, rackSlotCount> order {};
    std::array<RunInput, rackCableCount> inputs {};
    std::size_t delayedCount = 0;
    std::array<RunDelayedOutput, rackCableCount> delayed {};
    // The MAIN OUTPUT slots in slot order: their shares of the host output add up in that order.
    std::size_t rackOutputCount = 0;
    std::array<std::uint8_t, rackSlotCount> rackOutputs {};

    std::array<std::array<RunLine, modulePortCount>, rackSlotCount> lines {};
    std::array<std::array<RunLine, 2>, rackSlotCount> rackLines {}; // MAIN OUTPUT: left, right
    std::array<RunLine, modulePortCount> gathered {}; // the inputs of the slot that runs
    RunLine zeros {};
};

} // namespace kelto::morva
