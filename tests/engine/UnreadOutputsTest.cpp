// Outputs that nothing reads are left alone while the meters are off, and a module still plays,
// publishes and is heard as if every output were cleared every sample. Each of the types, at 1 and
// 16 channels, runs in the test-signal rig while a reader of outputs within a block takes one of the
// type's outputs at a time, a new one every few blocks: a cable into a MAIN OUTPUT in an earlier slot
// (so it first hears the value an output held before its cable came), or the scene morph's CV. Each
// runs once metered, which clears every output every sample, once unmetered. Both give the same host
// output, output readings, module readings and morph position in every block, and so does a run in
// which the modules go unmetered and back block by block.
#include "engine/HandoverFixture.h"
#include "engine/RackEngine.h"
#include "modules/coverage/TestSignalRig.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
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
// The blocks that read each output, about 700 samples: long enough for many gates and triggers to
// rise and fall while read; the outputs' first blocks take every length in turn.
constexpr std::size_t blocksPerOutput = 17;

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
    std::uint32_t morph = 0; // the morph position's bits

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

// The sink hears the type's output, or nothing.
void cableReads(test::RackHarness& rack, std::optional<std::uint8_t> port)
{
    rack.disconnect(sinkCable);
    if (port)
        rack.connect(sinkCable, moduleId, *port, sinkId, 0);
}

// The rack as it stands, published as an edit whose morph CV reads the type's output, or nothing.
void morphReads(test::RackHarness& rack, std::optional<std::uint8_t> port)
{
    RackEngine& engine = rack.engine();
    RackGraphState& graph = test::freshGraph(engine);
    for (std::size_t s = 0; s < rackSlotCount; ++s)
        if (const ModuleSlot& slot = std::as_const(engine).slot(s); slot.active == 1)
            test::addRecord(graph, slot.moduleId, slot.type).parameters = slot.parameters;
    for (std::size_t c = 0; c < rackCableCount; ++c)
        if (const CableRecord& cable = engine.cable(c); cable.active == 1)
            test::addCableRecord(graph, cable.cableId, std::as_const(engine).slot(cable.sourceSlot).moduleId,
                                 cable.sourceOutput, std::as_const(engine).slot(cable.destinationSlot).moduleId,
                                 cable.destinationInput);
    PerformanceGraph& performance = graph.performance;
    performance.morphEnabled = 1;
    performance.morphSourceModuleId = port ? moduleId : 0;
    performance.morphSourcePort = port.value_or(0);
    // From the middle of the morph, -10 to 10 V span all of it.
    graph.hostControls[55].binding.value = 0.5f;
    performance.morphDepth = 0.5f;
    // A scene record the morph leaves where it is; with it the morph follows its CV.
    const float depth = std::as_const(engine).slot(engine.findModuleSlot(test::rigSlowLfo)).parameters[1];
    performance.sceneRecords[performance.sceneRecordCount++] =
        PerformanceGraphRecord { test::rigSlowLfo, ModuleType::lfo, 1, 255, depth, depth };
    engine.publishGraphUpdate(GraphUpdateKind::edit);
}

// What reads a module's outputs within a block, pointed at one of the type's outputs or at none.
// The table holds every reader that RackEngine::listReadOutputs counts.
struct Reader
{
    const char* name;
    void (*reads)(test::RackHarness& rack, std::optional<std::uint8_t> port);
};

constexpr std::array<Reader, 2> readers { { { "a cable", cableReads }, { "the morph CV", morphReads } } };

// The rig, the sink and the type; the reader reads each of the type's outputs in turn.
std::vector<BlockRecord> run(const ModuleSpec& spec, int channels, const Reader& reader, Meters meters)
{
    test::RackHarness rack(sampleRate);
    rack.engine().setMetering(meters != Meters::none);
    std::uint32_t cableId = 1;
    test::buildSignalRig(rack, channels, cableId);
    rack.add(sinkId, ModuleType::audioOutput);
    rack.add(moduleId, spec.type);
    test::patchFromRig(rack, moduleId, spec.type, cableId);
    const std::vector<std::uint8_t> ports = outputPorts(spec);
    const std::size_t blocks = ports.size() * blocksPerOutput + 2;
    test::feedRigTransport(rack, blocks * 64, sampleRate);
    const std::size_t slot = rack.engine().findModuleSlot(moduleId);

    std::vector<BlockRecord> record;
    for (std::size_t b = 0; b < blocks; ++b)
    {
        // Nothing of the type is read in the first block and the last, each output in turn between.
        const bool between = b != 0 && b + 1 != blocks;
        if (!between || b % blocksPerOutput == 1)
            reader.reads(rack, between ? std::optional { ports[(b - 1) / blocksPerOutput] } : std::nullopt);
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
        r.morph = std::bit_cast<std::uint32_t>(rack.engine().morphPosition());
    }
    return record;
}

// Every type, at 1 and 16 channels, under every reader, gives the records of a run that meters
// every module.
void expectTheRecordsOfEveryOutputCleared(Meters meters)
{
    for (const Reader& reader : readers)
        for (const ModuleSpec& spec : moduleCatalog())
            for (int channels : { 1, 16 })
            {
                const std::vector<BlockRecord> metered = run(spec, channels, reader, Meters::all);
                const std::vector<BlockRecord> other = run(spec, channels, reader, meters);
                ASSERT_EQ(metered.size(), other.size());
                for (std::size_t b = 0; b < metered.size(); ++b)
                    EXPECT_TRUE(metered[b] == other[b])
                        << spec.name << " x" << channels << ", read by " << reader.name << ", block " << b;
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
