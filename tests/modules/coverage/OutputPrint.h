// Output prints: a running 64-bit hash of output bits, and the words one module's outputs add to it
// (each output's channel count, then its 16 values).
#pragma once

#include "engine/RackEngine.h"
#include "modules/coverage/TestSignalRig.h"
#include "support/RackHarness.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace kelto::morva::test
{

inline constexpr std::uint64_t printStart = 0xCBF29CE484222325ull;

inline void mixPrint(std::uint64_t& hash, std::uint32_t word)
{
    hash = (hash ^ word) * 0x100000001B3ull;
}

inline void mixModuleOutputs(std::uint64_t& hash, const RackHarness& rack, std::uint32_t moduleId, const ModuleSpec& spec)
{
    for (const PortSpec& port : spec.ports)
    {
        if (port.direction != portDirectionOutput)
            continue;
        const PolySignal& signal = rack.output(moduleId, port.index);
        mixPrint(hash, signal.channelCount);
        for (float v : signal.values)
            mixPrint(hash, std::bit_cast<std::uint32_t>(v));
    }
}

// Renders n samples with the rig's MIDI of that block and mixes what they left: the host output and
// every output of the module.
inline void renderAndMixRig(RackHarness& rack, std::uint32_t moduleId, const ModuleSpec& spec, std::size_t n,
                            std::size_t block, std::uint64_t& hash)
{
    queueRigMidi(rack, block, n);
    rack.renderBlock(n);
    for (float v : rack.blockLeft(n))
        mixPrint(hash, std::bit_cast<std::uint32_t>(v));
    mixModuleOutputs(hash, rack, moduleId, spec);
}

} // namespace kelto::morva::test
