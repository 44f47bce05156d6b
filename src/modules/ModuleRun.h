// A module's run form: a run of samples of one module whose every signal has one channel, its inputs
// and outputs as values sample by sample. Within a run the knobs, the engine's MIDI state and
// everything else outside the module hold still; the engine cuts runs where any of them changes.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/PolySignal.h"
#include "engine/catalog/ModuleCatalog.h"

#include <array>
#include <cstddef>

namespace kelto::morva
{

struct ModuleContext;

// The longest run: the engine's run buffers hold this many samples.
inline constexpr std::size_t monoRunCapacity = 64;

struct MonoRun
{
    std::size_t length = 0; // 1..monoRunCapacity samples
    // Each input's values, limited as a cable delivers them; an input that no cable feeds reads +0s.
    // The context's inputs hold each input's connected flag and its channel count (1), as the sample
    // loop gathers them; their values are not those of the run.
    std::array<const float*, modulePortCount> in {};
    // Each output below the type's output width: the run writes every sample of every one.
    std::array<float*, modulePortCount> out {};
    // MAIN OUTPUT: what it adds to the host output, left and right, sample by sample.
    float* rackLeft = nullptr;
    float* rackRight = nullptr;
};

// Whether the type's run form serves the module as its knobs and the engine's state stand, given
// inputs of one channel: every output then has one channel too.
using ModuleRunFits = bool (*)(const ModuleContext&) noexcept;
// `length` samples: the outputs, the state, the reading and the display value as that many per-sample
// steps would leave them. The context's outputs are left alone: the engine sets them from the run.
using ModuleRunProcess = void (*)(ModuleContext&, const MonoRun&) noexcept;

struct ModuleRunForm
{
    ModuleRunFits fits = nullptr;
    ModuleRunProcess run = nullptr; // none for a type without a run form
};

inline namespace MORVA_LANE_NAMESPACE
{
// A run form that serves every module of its type.
inline bool fitsEveryRun(const ModuleContext&) noexcept
{
    return true;
}
} // namespace MORVA_LANE_NAMESPACE

// The run form of a type, in the baseline build and in the AVX2 build.
ModuleRunForm moduleRunForm(ModuleType type) noexcept;
ModuleRunForm wideModuleRunForm(ModuleType type) noexcept;

// One more than the highest output index among the type's catalog ports (0 when it has none): the
// outputs the engine clears and folds every sample, and a run's outputs.
std::uint8_t moduleOutputWidth(ModuleType type) noexcept;

// A module's outputs as a run of `length` samples leaves them: each output below `width` holds its
// last sample in channel 0, one channel, not connected, +0 elsewhere.
inline void finishMonoRun(PortSignals& outputs, const MonoRun& run, std::size_t width) noexcept
{
    for (std::size_t port = 0; port < width; ++port)
    {
        PolySignal& output = outputs[port];
        clearSignal(output);
        output.values[0] = run.out[port][run.length - 1];
    }
}

} // namespace kelto::morva
