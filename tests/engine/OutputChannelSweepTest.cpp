// Every one of the module types, alone with hostile inputs (each input stacked four times from
// the test-signal rig, so saws, squares and sines swing the full +-20 V), writes nothing past the
// channel count it gives an output. The block loop relies on it: it copies a poly source's sixteen
// channels into an input and clears only the channels an input carried.
#include "engine/RackEngine.h"
#include "modules/coverage/TestSignalRig.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

constexpr std::size_t blockSize = 1; // every sample is checked
constexpr int stack = 4;

// The first output channel past its count that holds a value, as text; empty when there is none.
std::string writtenPastCount(const RackHarness& rack, std::uint32_t id, ModuleType type)
{
    for (const PortSpec& port : moduleSpec(type).ports)
    {
        if (port.direction != portDirectionOutput)
            continue;
        const PolySignal& signal = rack.output(id, port.index);
        if (signal.channelCount < 1 || signal.channelCount > polyChannelCount)
            return std::string(port.id) + " has channel count " + std::to_string(signal.channelCount);
        for (std::size_t c = signal.channelCount; c < polyChannelCount; ++c)
            if (signal.values[c] != 0.0f)
            {
                std::ostringstream text;
                text << port.id << " channel " << c << " = " << signal.values[c] << " past count "
                     << static_cast<int>(signal.channelCount);
                return text.str();
            }
    }
    return {};
}

class OutputChannelSweep : public ::testing::TestWithParam<int>
{
};

TEST_P(OutputChannelSweep, NoTypeWritesPastItsOutputChannelCount)
{
    const int channels = GetParam();
    RackHarness rack { 48000.0 };
    std::uint32_t cableId = 1;
    test::buildSignalRig(rack, channels, cableId);
    const std::size_t blocks = static_cast<std::size_t>(0.1 * rack.sampleRate()) / blockSize;
    test::feedRigTransport(rack, (moduleTypeCount + 1) * blocks * blockSize, rack.sampleRate());
    std::uint32_t id = test::rigFirstFreeId;
    std::size_t blockCounter = 0;
    for (const ModuleSpec& spec : moduleCatalog())
    {
        rack.add(id, spec.type);
        for (int s = 0; s < stack; ++s)
            test::patchFromRig(rack, id, spec.type, cableId);
        std::string fault;
        for (std::size_t b = 0; b < blocks && fault.empty(); ++b)
        {
            test::queueRigMidi(rack, blockCounter++, blockSize);
            rack.renderBlock(blockSize);
            fault = writtenPastCount(rack, id, spec.type);
        }
        EXPECT_TRUE(fault.empty()) << spec.name << ": " << fault;
        rack.remove(id++);
    }
}

INSTANTIATE_TEST_SUITE_P(OneAndSixteenChannels, OutputChannelSweep, ::testing::Values(1, 16),
                         [](const auto& info) { return std::to_string(info.param) + "ch"; });

} // namespace
} // namespace kelto::morva
