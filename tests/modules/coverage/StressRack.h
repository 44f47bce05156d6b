// The stress rack of the benchmarks and the profile training: the test-signal rig and 60 modules
// drawn in turn from every type that sounds in the rig, joined by 256 cables chosen by a fixed LCG.
#pragma once

#include "engine/RackEngine.h"
#include "modules/coverage/TestSignalRig.h"
#include "support/RackHarness.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelto::morva::test
{

inline constexpr double stressRate = 48000.0;
inline constexpr std::size_t stressBlockSize = 256;

// The rig with `channels` held notes and a playing transport, after one block.
inline void prepareSignalRig(RackHarness& rack, int channels, std::uint32_t& cableId)
{
    buildSignalRig(rack, channels, cableId);
    feedRigTransport(rack, 1 << 14, stressRate);
    rack.renderBlock(stressBlockSize);
}

// Types that give a non-zero output alone in the rig within 0.05 s.
inline std::vector<ModuleType> soundingTypes()
{
    std::vector<ModuleType> types;
    RackHarness rack { stressRate };
    std::uint32_t cableId = 1;
    prepareSignalRig(rack, 4, cableId);
    std::uint32_t id = rigFirstFreeId;
    std::size_t block = 0;
    for (const ModuleSpec& spec : moduleCatalog())
    {
        rack.add(id, spec.type);
        patchFromRig(rack, id, spec.type, cableId);
        bool sounded = false;
        for (int b = 0; b < 10 && !sounded; ++b)
        {
            queueRigMidi(rack, block++, stressBlockSize);
            rack.renderBlock(stressBlockSize);
            for (const PortSpec& port : spec.ports)
                if (port.direction == portDirectionOutput)
                    for (float v : rack.output(id, port.index).values)
                        sounded = sounded || v != 0.0f;
        }
        if (sounded)
            types.push_back(spec.type);
        rack.remove(id++);
    }
    return types;
}

inline constexpr std::uint32_t stressCableSeed = 12345; // the benchmark's cables

// Fills `rack` (new, at stressRate) with the stress rack of `channels` held notes, its cables chosen
// from `cableSeed`.
inline void buildStressRack(RackHarness& rack, const std::vector<ModuleType>& types, int channels,
                            std::uint32_t cableSeed = stressCableSeed)
{
    std::uint32_t cableId = 1;
    prepareSignalRig(rack, channels, cableId);
    std::vector<std::uint32_t> ids { rigMidi, rigLfo, rigVco, rigSlowLfo };
    std::vector<int> placed(moduleTypeCount, 0);
    placed[static_cast<std::size_t>(ModuleType::midiCv)] = 1;
    placed[static_cast<std::size_t>(ModuleType::lfo)] = 2;
    placed[static_cast<std::size_t>(ModuleType::vco)] = 1;
    std::size_t next = 0;
    for (std::size_t guard = 0; ids.size() < 64 && guard < 10000 && !types.empty(); ++guard)
    {
        const ModuleType type = types[next++ % types.size()];
        auto& count = placed[static_cast<std::size_t>(type)];
        if (count >= moduleInstanceLimit(type))
            continue;
        ++count;
        const auto id = rigFirstFreeId + static_cast<std::uint32_t>(ids.size());
        rack.add(id, type);
        ids.push_back(id);
    }
    // 256 cables in all, from a declared output to a declared input, chosen by a fixed LCG.
    std::uint32_t seed = cableSeed;
    auto draw = [&](std::size_t n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::size_t>((seed >> 8) % n);
    };
    while (cableId <= 256)
    {
        const std::uint32_t from = ids[draw(ids.size())];
        const std::uint32_t to = ids[draw(ids.size())];
        const ModuleSlot& fromSlot = rack.engine().slot(rack.engine().findModuleSlot(from));
        const ModuleSlot& toSlot = rack.engine().slot(rack.engine().findModuleSlot(to));
        std::vector<std::uint8_t> outs, ins;
        for (const PortSpec& p : moduleSpec(fromSlot.type).ports)
            if (p.direction == portDirectionOutput)
                outs.push_back(p.index);
        for (const PortSpec& p : moduleSpec(toSlot.type).ports)
            if (p.direction == portDirectionInput)
                ins.push_back(p.index);
        if (outs.empty() || ins.empty())
            continue;
        // The input is drawn before the output (the order the benchmark's racks have always used).
        const std::uint8_t input = ins[draw(ins.size())];
        const std::uint8_t output = outs[draw(outs.size())];
        rack.connect(cableId++, from, output, to, input);
    }
}

} // namespace kelto::morva::test
