// Every type on its own in the test-signal rig, with a cable from itself and MIDI at every offset,
// and mono with sparse MIDI; and the stress rack (every sounding type, cables forwards, backwards, to
// themselves and stacked) at 1 and 16 voices: in blocks of 37, 64 and 512 samples they give the bits
// of one sample at a time.
#include "engine/SamenessOracle.h"
#include "modules/coverage/StressRack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::RackCase;
using test::expectSameAsPerSample;
using test::firstPort;
using test::publishPerformance;
using test::turnFirstKnob;

constexpr std::uint32_t moduleId = test::rigFirstFreeId;
constexpr std::uint32_t sinkId = test::rigFirstFreeId + 1;

// A type in the rig, heard through a MAIN OUTPUT. With `selfCable`, a cable from its first output
// into its first input (stacked on the rig's cable there) and MIDI at every offset; without, sparse
// MIDI, so that a mono rack of types with run forms runs in runs.
RackCase typeCase(const ModuleSpec& spec, int channels, bool selfCable)
{
    RackCase c;
    c.name = std::string(spec.name) + " x" + std::to_string(channels) + (selfCable ? ", fed back" : "");
    c.denseMidi = selfCable;
    c.performed = moduleId;
    c.build = [&spec, channels, selfCable](test::RackHarness& rack) {
        std::uint32_t cableId = 1;
        test::buildSignalRig(rack, channels, cableId);
        rack.add(moduleId, spec.type);
        test::patchFromRig(rack, moduleId, spec.type, cableId);
        rack.add(sinkId, ModuleType::audioOutput);
        const auto output = firstPort(spec.type, portDirectionOutput);
        const auto input = firstPort(spec.type, portDirectionInput);
        if (output)
            rack.connect(cableId++, moduleId, *output, sinkId, 0);
        if (output && input && selfCable)
            rack.connect(cableId++, moduleId, *output, moduleId, *input);
    };
    c.edit = [](test::RackHarness& rack, int edit) {
        if (edit == 0)
            turnFirstKnob(rack, rack.engine().slot(rack.engine().findModuleSlot(moduleId)));
        else
            publishPerformance(rack, moduleId, 0.75f);
    };
    return c;
}

TEST(BlockSizeSameness, EveryTypeInBlocksGivesTheBitsOfOneSampleAtATime)
{
    for (const ModuleSpec& spec : moduleCatalog())
        for (const auto& [channels, selfCable] : { std::pair { 1, true }, { 16, true }, { 1, false } })
            expectSameAsPerSample(typeCase(spec, channels, selfCable));
}

// The stress rack: 60 modules of every sounding type, 256 cables among them. The edits turn the
// first knob of every module, then join a cable backwards and publish the performance anew.
constexpr std::uint32_t stressLate = test::rigFirstFreeId + 40;
constexpr std::uint32_t stressEarly = test::rigFirstFreeId + 5;

RackCase stressCase(const std::vector<ModuleType>& types, int channels)
{
    RackCase c;
    c.name = "the stress rack x" + std::to_string(channels);
    c.performed = test::rigFirstFreeId + 4;
    c.build = [&types, channels](test::RackHarness& rack) { test::buildStressRack(rack, types, channels); };
    c.edit = [](test::RackHarness& rack, int edit) {
        RackEngine& engine = rack.engine();
        if (edit == 0)
        {
            for (std::size_t s = 0; s < rackSlotCount; ++s)
                if (const ModuleSlot& slot = engine.slot(s); slot.active == 1)
                    turnFirstKnob(rack, slot);
            return;
        }
        const auto output = firstPort(engine.slot(engine.findModuleSlot(stressLate)).type, portDirectionOutput);
        const auto input = firstPort(engine.slot(engine.findModuleSlot(stressEarly)).type, portDirectionInput);
        if (output && input)
            rack.connect(1000, stressLate, *output, stressEarly, *input);
        publishPerformance(rack, test::rigFirstFreeId + 9, 0.6f);
    };
    return c;
}

TEST(BlockSizeSameness, TheStressRackInBlocksGivesTheBitsOfOneSampleAtATime)
{
    const std::vector<ModuleType> types = test::soundingTypes();
    for (const int channels : { 1, 16 })
    {
        const RackCase rackCase = stressCase(types, channels);
        // The rack holds every shape of patch: cables forwards, backwards and into themselves, inputs
        // fed by several cables.
        test::RackHarness rack(test::oracleRate);
        rackCase.build(rack);
        std::size_t forwards = 0, backwards = 0, selves = 0;
        std::map<std::pair<std::size_t, std::size_t>, int> into;
        for (std::size_t k = 0; k < rackCableCount; ++k)
            if (const CableRecord& cable = rack.engine().cable(k); cable.active == 1)
            {
                forwards += cable.sourceSlot < cable.destinationSlot;
                backwards += cable.sourceSlot > cable.destinationSlot;
                selves += cable.sourceSlot == cable.destinationSlot;
                ++into[{ cable.destinationSlot, cable.destinationInput }];
            }
        const auto stacked = std::count_if(into.begin(), into.end(), [](const auto& input) { return input.second > 1; });
        ASSERT_TRUE(forwards > 0 && backwards > 0 && selves > 0 && stacked > 0)
            << forwards << " " << backwards << " " << selves << " " << stacked;
        expectSameAsPerSample(rackCase);
    }
}

} // namespace
} // namespace kelto::morva
