// Checks a type's run form against its per-sample step: two racks hold the same module from the same
// start; one steps it sample by sample, the other runs it in runs of the given lengths, both on the
// same inputs. Every output of every sample, what each sample adds to the rack's output, the outputs
// each run leaves, the state, the reading, the channel records and the display value must keep their
// bits, in the baseline build and (on a CPU that has it) the AVX2 build.
#pragma once

#include "engine/RackEngine.h"
#include "modules/ModuleContext.h"
#include "modules/ModuleRun.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelto::morva::test
{

struct RunCheck
{
    ModuleType type = ModuleType::vca;
    std::vector<std::pair<std::uint8_t, float>> knobs; // (parameter, value) set before the first sample
    std::vector<std::uint8_t> fed;                      // the inputs a cable feeds
    // The value that reaches fed input `port` at `sample`, as a cable delivers it (finite, +-20 V, no -0).
    std::function<float(std::uint8_t port, std::size_t sample)> input;
    // Called on both racks before the run (or the sample steps) that starts at `sample`: what may change
    // between runs, such as the engine's MIDI state or the knobs.
    std::function<void(RackEngine& engine, std::uint32_t moduleId, std::size_t sample)> between;
};

inline constexpr std::uint32_t runModuleId = 1;

// One rack holding the module, its inputs and outputs as the engine would hand them.
struct RunRack
{
    explicit RunRack(const RunCheck& check)
    {
        rack.add(runModuleId, check.type);
        for (const auto& [parameter, value] : check.knobs)
            rack.setParameter(runModuleId, parameter, value);
        slot = rack.engine().findModuleSlot(runModuleId);
        for (PolySignal& s : *inputs)
            clearSignal(s);
        for (PolySignal& s : *outputs)
            clearSignal(s);
        for (const std::uint8_t port : check.fed)
            (*inputs)[port].connected = 1;
    }
    ModuleContext context()
    {
        return ModuleContext { rack.engine(), rack.engine().slot(slot), slot, *inputs, *outputs };
    }

    RackHarness rack;
    std::size_t slot = 0;
    std::unique_ptr<PortSignals> inputs = std::make_unique<PortSignals>();
    std::unique_ptr<PortSignals> outputs = std::make_unique<PortSignals>();
};

// Whether two racks' modules hold the same state, reading and channel records, to the bit.
inline bool sameModule(const RunRack& a, const RunRack& b)
{
    const ModuleSlot& x = std::as_const(a.rack.engine()).slot(a.slot);
    const ModuleSlot& y = std::as_const(b.rack.engine()).slot(b.slot);
    return std::memcmp(x.typeState.bytes, y.typeState.bytes, sizeof x.typeState.bytes) == 0
        && std::memcmp(x.readingFields.bytes, y.readingFields.bytes, sizeof x.readingFields.bytes) == 0
        && x.channels == y.channels && x.randomState == y.randomState && x.parameters == y.parameters;
}

// The check in one build: its step and its run form.
inline void expectRunsMatchSamples(const RunCheck& check, std::span<const std::size_t> runLengths, ModuleProcess step,
                                   ModuleRunForm form, const std::string& build)
{
    ASSERT_NE(form.run, nullptr) << build;
    RunRack samples(check), runs(check);
    const std::size_t width = moduleOutputWidth(check.type);
    const std::array<float, monoRunCapacity> zeros {};
    // MAIN OUTPUT's run writes what it adds to the rack's output; another type's has no such buffers.
    const bool addsToRack = check.type == ModuleType::audioOutput;
    std::array<float, monoRunCapacity> rackLeft {}, rackRight {};
    std::vector<std::array<float, monoRunCapacity>> inBuffers(modulePortCount), outBuffers(modulePortCount);
    std::size_t start = 0;
    for (const std::size_t length : runLengths)
    {
        ASSERT_TRUE(length >= 1 && length <= monoRunCapacity);
        if (check.between)
        {
            check.between(samples.rack.engine(), runModuleId, start);
            check.between(runs.rack.engine(), runModuleId, start);
        }
        // Sample by sample.
        std::vector<std::array<float, modulePortCount>> stepped(length);
        std::vector<std::pair<float, float>> steppedRack(length); // what each step adds, left and right
        RackEngine& engine = samples.rack.engine();
        for (std::size_t n = 0; n < length; ++n)
        {
            for (const std::uint8_t port : check.fed)
            {
                PolySignal& in = (*samples.inputs)[port];
                in.channelCount = 1;
                in.values[0] = check.input(port, start + n);
            }
            for (PolySignal& out : *samples.outputs)
                clearSignal(out);
            engine.addToRackOutput(-engine.rackOutputLeft(), -engine.rackOutputRight()); // the sums back to +0
            ModuleContext context = samples.context();
            step(context);
            steppedRack[n] = { engine.rackOutputLeft(), engine.rackOutputRight() };
            for (std::size_t port = 0; port < width; ++port)
                stepped[n][port] = (*samples.outputs)[port].values[0];
        }
        // As one run.
        ModuleContext context = runs.context();
        ASSERT_TRUE(form.fits(context)) << build << ": the run form refuses the module";
        MonoRun run;
        run.length = length;
        for (std::size_t port = 0; port < modulePortCount; ++port)
        {
            run.in[port] = zeros.data();
            run.out[port] = outBuffers[port].data();
        }
        for (const std::uint8_t port : check.fed)
        {
            for (std::size_t n = 0; n < length; ++n)
                inBuffers[port][n] = check.input(port, start + n);
            run.in[port] = inBuffers[port].data();
        }
        if (addsToRack)
        {
            rackLeft.fill(std::numeric_limits<float>::quiet_NaN()); // a sample the run leaves unwritten
            rackRight.fill(std::numeric_limits<float>::quiet_NaN());
            run.rackLeft = rackLeft.data();
            run.rackRight = rackRight.data();
        }
        form.run(context, run);
        finishMonoRun(*runs.outputs, run, width);
        for (std::size_t n = 0; n < length; ++n)
            for (std::size_t port = 0; port < width; ++port)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(stepped[n][port]), std::bit_cast<std::uint32_t>(outBuffers[port][n]))
                    << build << ": output " << port << " at sample " << start + n << " (a run of " << length << ")";
        // What the run adds as the rack's sum, begun at +0, takes it (a -0 reads +0 there).
        for (std::size_t n = 0; n < length; ++n)
        {
            const float left = addsToRack ? 0.0f + rackLeft[n] : 0.0f;
            const float right = addsToRack ? 0.0f + rackRight[n] : 0.0f;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(steppedRack[n].first), std::bit_cast<std::uint32_t>(left))
                << build << ": the rack's left at sample " << start + n << " (a run of " << length << ")";
            ASSERT_EQ(std::bit_cast<std::uint32_t>(steppedRack[n].second), std::bit_cast<std::uint32_t>(right))
                << build << ": the rack's right at sample " << start + n << " (a run of " << length << ")";
        }
        for (std::size_t port = 0; port < width; ++port)
            ASSERT_EQ((*samples.outputs)[port], (*runs.outputs)[port])
                << build << ": output " << port << " as the run of " << length << " from " << start << " leaves it";
        ASSERT_TRUE(sameModule(samples, runs)) << build << ": the module after the run of " << length << " from " << start;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(samples.rack.engine().moduleDisplayValue(runModuleId)),
                  std::bit_cast<std::uint32_t>(runs.rack.engine().moduleDisplayValue(runModuleId)))
            << build << ": the display value after the run of " << length << " from " << start;
        start += length;
    }
}

// Run lengths that take every remainder of a lane group, whole runs and single samples.
inline constexpr std::array<std::size_t, 14> everyRunLength { 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 64, 1 };

// The check in the baseline build and, where the CPU has AVX2, in the AVX2 build.
inline void expectRunsMatchSamples(const RunCheck& check, std::span<const std::size_t> runLengths = everyRunLength)
{
    expectRunsMatchSamples(check, runLengths, moduleProcess(check.type), moduleRunForm(check.type), "baseline");
#if defined(__x86_64__) || defined(_M_X64)
    if (cpuHasWideLanes())
        expectRunsMatchSamples(check, runLengths, wideModuleProcess(check.type), wideModuleRunForm(check.type), "AVX2");
#endif
}

} // namespace kelto::morva::test
