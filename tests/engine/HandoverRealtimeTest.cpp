// The audio-thread side of the hand-over allocates nothing: applying full and edit graphs,
// draining both rings, the performance updates and the block-end readings.
#include "engine/HandoverFixture.h"
#include "engine/RackEngine.h"
#include "support/AllocationCounter.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

namespace kelto::morva
{
namespace
{

using test::addCableRecord;
using test::addRecord;
using test::AllocationCounter;
using test::freshGraph;
using test::RackHarness;

// Numbers the modules 1 to 8 in the order of the array, so the cable and performance records below
// address them by position: 1 is the vco, 2 the vcf, 3 the lfo and 8 the audioOutput. It appends
// at the graph's counts, so it needs a graph just reset by freshGraph.
void fillRack(RackGraphState& g)
{
    const ModuleType types[] = { ModuleType::vco,         ModuleType::vcf,        ModuleType::lfo,
                                 ModuleType::adsr,        ModuleType::contourBank, ModuleType::voltageCarousel,
                                 ModuleType::matrixSequencer, ModuleType::audioOutput };
    std::uint32_t id = 1;
    for (ModuleType type : types)
        addRecord(g, id++, type);
    // Index 6 is the seventh record, the matrixSequencer with id 7; its bankIndex points at the
    // one bank filled below.
    g.modules[6].bankIndex = 0;
    g.banks[0] = makeDefaultSequencerBank();
    g.bankCount = 1;
    addCableRecord(g, 1, 1, 0, 2, 0);
    addCableRecord(g, 2, 2, 0, 8, 0);
    addCableRecord(g, 3, 3, 0, 2, 1);
    for (std::uint8_t p = 0; p < 5; ++p)
        g.performance.sceneRecords[g.performance.sceneRecordCount++] =
            PerformanceGraphRecord { 1, ModuleType::vco, p, 255, 0.1f, 0.9f };
    g.performance.targets[0] = PerformanceGraphTarget { 2, ModuleType::vcf, 0, 0.0f, 1.0f, 2.0f, 0, 255 };
    g.performance.targetCount = 1;
    g.performance.morphEnabled = 1;
}

TEST(HandoverRealtime, ApplyingGraphsAndDrainingCommandsAllocatesNothing)
{
    RackHarness rack { 48000.0 };
    RackEngine& engine = rack.engine();
    HostControlValues host;
    rack.setHostControls(&host);
    rack.renderBlock(64); // first-use work of the harness

    PatchCommand set;
    set.kind = static_cast<std::uint8_t>(PatchCommandKind::setParameter);
    set.moduleId = 1;
    SequencerPatternCommand pattern;
    pattern.moduleId = 7;

    for (const GraphUpdateKind kind : { GraphUpdateKind::fullReplacement, GraphUpdateKind::edit })
    {
        // Publishing and queueing happen before the counter exists, so only the blocks are
        // measured. The commands follow the graph in sequence, which keeps them from being dropped
        // as older than it.
        fillRack(freshGraph(engine));
        engine.publishGraphUpdate(kind);
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(engine.enqueue(set));
        ASSERT_TRUE(engine.enqueueSequencerPattern(pattern));

        AllocationCounter counter;
        // The first block has the graph and the queued commands to take; the later ones cover the
        // steady running state.
        for (int block = 0; block < 20; ++block)
            rack.renderBlock(64);
        EXPECT_EQ(counter.allocations(), 0u);
        // Eight modules show that the graph was taken, so the zero count was not measured on an
        // empty rack.
        EXPECT_EQ(engine.activeModuleCount(), 8u);
    }

    // The readings themselves are discarded; only their allocations matter.
    AllocationCounter readers;
    (void) engine.carouselSnapshot(6);
    (void) engine.envelopeReading(5, 2);
    (void) engine.cascadeResponseReading(2);
    (void) engine.prismReading(1);
    EXPECT_EQ(readers.allocations(), 0u);
}

} // namespace
} // namespace kelto::morva
