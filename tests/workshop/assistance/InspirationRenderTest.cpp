// Generated patches rendered through the rack engine: always finite, and not silent once every
// module type they use processes (a type counts as processing when a lone instance, fed a saw on
// every input, a held note and a running transport, moves any of its outputs).
#include "workshop/assistance/InspirationPlanner.h"

#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

constexpr double sampleRate = 16000.0;

std::size_t count(ModuleType type, std::uint8_t direction)
{
    std::size_t n = 0;
    for (const auto& port : moduleSpec(type).ports)
        n += port.direction == direction ? 1 : 0;
    return n;
}

bool typeProcesses(RackHarness& rack, ModuleType type)
{
    static std::map<ModuleType, bool> known;
    if (const auto it = known.find(type); it != known.end())
        return it->second;
    constexpr std::uint32_t probe = 90001, saw = 90002;
    rack.add(probe, type);
    const auto parameters = moduleSpec(type).parameters;
    for (std::size_t i = 0; i < parameters.size(); ++i)
        rack.setParameter(probe, static_cast<std::uint8_t>(i), parameters[i].defaultValue);
    rack.add(saw, ModuleType::vco);
    for (std::size_t i = 0; i < count(type, portDirectionInput); ++i)
        rack.connect(static_cast<std::uint32_t>(90010 + i), saw, 1, probe, static_cast<std::uint8_t>(i));
    rack.noteOn(60);
    bool moved = false;
    for (int block = 0; block < 50 && !moved; ++block)
    {
        rack.renderBlock(64);
        for (std::size_t o = 0; o < count(type, portDirectionOutput); ++o)
            moved = moved || rack.output(probe, o).values[0] != 0.0f;
        moved = moved || test::peak(rack.blockLeft(64)) != 0.0f; // MAIN OUTPUT has no output ports
    }
    rack.remove(probe);
    rack.remove(saw);
    rack.noteOff(60);
    rack.renderBlock(64);
    known[type] = moved;
    return moved;
}

void load(RackHarness& rack, const PatchSnapshot& patch)
{
    for (const auto& m : patch.modules)
    {
        rack.add(m.id, m.type);
        const auto parameters = moduleSpec(m.type).parameters;
        for (std::size_t i = 0; i < parameters.size(); ++i)
            rack.setParameter(m.id, static_cast<std::uint8_t>(i), m.parameters[i]);
    }
    for (const auto& c : patch.cables)
        rack.connect(c.id, c.source, c.sourcePort, c.target, c.targetPort);
}

TEST(InspirationRender, GeneratedPatchesAreFiniteAndSoundOnceTheirModulesProcess)
{
    std::size_t checked = 0;
    std::uint64_t seed = 17;
    std::uint32_t firstId = 1;
    RackHarness probes(sampleRate);
    RackHarness rack(sampleRate);
    rack.transport(120.0, true, 0.0, true);
    probes.transport(120.0, true, 0.0, true);
    for (std::int32_t goal = 0; goal < 7; ++goal)
        for (const std::int32_t complexity : { 0, 1, 2 })
            for (const bool selfPlaying : { false, true })
            {
                seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                InspireOptions options;
                options.goal = goal;
                options.complexity = complexity;
                options.selfPlaying = selfPlaying;
                PatchSnapshot current; // fresh ids for every patch, so no module inherits a neighbour's state
                current.nextModuleId = firstId;
                current.nextCableId = firstId;
                firstId += 100;
                const auto plan = planInspiration(current, options, seed);
                ASSERT_TRUE(plan.changed);
                SCOPED_TRACE(plan.patch.guide.title + ": " + plan.patch.guide.route);

                bool allProcess = true;
                for (const auto& m : plan.patch.modules)
                    allProcess = allProcess && typeProcesses(probes, m.type);

                rack.clearOutput();
                load(rack, plan.patch);
                rack.noteOn(57);
                rack.render(static_cast<std::size_t>(sampleRate * 1.5), 256);
                rack.noteOff(57);
                for (const auto& m : plan.patch.modules)
                    rack.remove(m.id);
                ASSERT_TRUE(test::allFinite(rack.left()));
                ASSERT_TRUE(test::allFinite(rack.right()));
                if (!allProcess)
                    continue;
                ++checked;
                // Granular textures build up slowly: audible, not loud, within the first 1.5 s.
                EXPECT_GT(test::rms(rack.left()), 1e-4);
                EXPECT_GT(test::rms(rack.right()), 1e-4);
            }
    RecordProperty("checkedPatches", static_cast<int>(checked));
    // Simple keyboard patches use only the rack's basic modules, so some patches are always checked.
    EXPECT_GT(checked, 0u);
}

} // namespace
} // namespace kelto::morva
