// Outputs that nothing reads are left alone while the meters are off, and a module still plays,
// publishes and is heard as if every output were cleared every sample. Each of the 97 types, at 1 and
// 16 channels, runs in the test-signal rig beside a MAIN OUTPUT in an earlier slot (so it first hears
// the value an output held before its cable came) that takes one of the type's outputs at a time, a
// new one every block: once metered, which clears every output every sample, once unmetered. Both
// give the same host output, output readings and module readings in every block, and so does a run
// in which the modules go unmetered and back block by block.
#include "engine/RackEngine.h"
#include "modules/coverage/TestSignalRig.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelto::morva
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr std::uint32_t sinkId = test::rigFirstFreeId;
constexpr std::uint32_t moduleId = test::rigFirstFreeId + 1;
constexpr std::uint32_t sinkCable = 900;
// Block lengths in turn: one of a single sample, whose outputs are all the block end's.
constexpr std::array<std::size_t, 4> blockLengths { 64, 1, 37, 64 };

std::vector<std::uint8_t> outputPorts(const ModuleSpec& spec)
{
    std::vector<std::uint8_t> ports;
    for (const PortSpec& port : spec.ports)
        if (port.direction == portDirectionOutput)
            ports.push_back(static_cast<std::uint8_t>(port.index));
    return ports;
}

struct BlockRecord
{
    std::vector<std::uint32_t> left; // the host output's bits
    std::vector<std::uint64_t> readings; // every output's reading, as value bits and channels
    std::vector<std::byte> moduleReading;

    bool operator==(const BlockRecord&) const = default;
};

// How a run meters its modules.
enum class Meters
{
    all,
    none,
    mixed, // the type, the sink and the rig each unmetered in some blocks and metered in others
};

void meterInTurn(RackEngine& engine, std::size_t block)
{
    engine.setModuleMetered(moduleId, block % 2 == 0);
    engine.setModuleMetered(sinkId, block % 2 == 1);
    for (std::uint32_t id = 1; id < test::rigFirstFreeId; ++id)
        engine.setModuleMetered(id, (block + id) % 3 == 0);
}

// The rig, the sink and the type; each block cables the next of the type's outputs to the sink.
std::vector<BlockRecord> run(const ModuleSpec& spec, int channels, Meters meters)
{
    test::RackHarness rack(sampleRate);
    rack.engine().setMetering(meters != Meters::none);
    std::uint32_t cableId = 1;
    test::buildSignalRig(rack, channels, cableId);
    rack.add(sinkId, ModuleType::audioOutput);
    rack.add(moduleId, spec.type);
    test::patchFromRig(rack, moduleId, spec.type, cableId);
    const std::vector<std::uint8_t> ports = outputPorts(spec);
    const std::size_t blocks = ports.size() + 2;
    test::feedRigTransport(rack, blocks * 64, sampleRate);
    const std::size_t slot = rack.engine().findModuleSlot(moduleId);

    std::vector<BlockRecord> record;
    for (std::size_t b = 0; b < blocks; ++b)
    {
        if (b >= 2)
            rack.disconnect(sinkCable);
        if (b >= 1 && b <= ports.size()) // the sink hears nothing of the type in the first block
            rack.connect(sinkCable, moduleId, ports[b - 1], sinkId, 0);
        if (meters == Meters::mixed)
            meterInTurn(rack.engine(), b);
        const std::size_t n = blockLengths[b % blockLengths.size()];
        test::queueRigMidi(rack, b, n);
        rack.renderBlock(n);
        BlockRecord& r = record.emplace_back();
        for (const float v : rack.blockLeft(n))
            r.left.push_back(std::bit_cast<std::uint32_t>(v));
        for (const std::uint8_t port : ports)
        {
            const OutputReading reading = rack.engine().outputReading(moduleId, port);
            r.readings.push_back(std::uint64_t { reading.channels } << 32 | std::bit_cast<std::uint32_t>(reading.value));
        }
        const auto& fields = std::as_const(rack.engine()).slot(slot).readingFields;
        r.moduleReading.assign(std::begin(fields.bytes), std::end(fields.bytes));
    }
    return record;
}

// Every type, at 1 and 16 channels, gives the records of a run that meters every module.
void expectTheRecordsOfEveryOutputCleared(Meters meters)
{
    for (const ModuleSpec& spec : moduleCatalog())
        for (int channels : { 1, 16 })
        {
            const std::vector<BlockRecord> metered = run(spec, channels, Meters::all);
            const std::vector<BlockRecord> other = run(spec, channels, meters);
            ASSERT_EQ(metered.size(), other.size());
            for (std::size_t b = 0; b < metered.size(); ++b)
                EXPECT_TRUE(metered[b] == other[b]) << spec.name << " x" << channels << ", block " << b;
        }
}

TEST(UnreadOutputs, EveryTypeSoundsAndReadsTheSameUnmeteredAsWithEveryOutputCleared)
{
    expectTheRecordsOfEveryOutputCleared(Meters::none);
}

TEST(UnreadOutputs, EveryTypeSoundsAndReadsTheSameWhileModulesGoUnmeteredAndBack)
{
    expectTheRecordsOfEveryOutputCleared(Meters::mixed);
}

} // namespace
} // namespace kelto::morva
