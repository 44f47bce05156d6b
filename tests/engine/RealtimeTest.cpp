// The audio-thread entry points allocate nothing.
#include "engine/RackEngine.h"
#include "support/AllocationCounter.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

namespace kelto::morva
{
namespace
{

using test::AllocationCounter;
using test::RackHarness;

// At one voice the patch runs in runs of samples; at its default six, sample by sample.
class RealtimeVoices : public ::testing::TestWithParam<int>
{
};

TEST_P(RealtimeVoices, ProcessAllocatesNothingWhilePlayingTheDefaultPatch)
{
    RackHarness rack(48000.0);
    rack.buildDefaultPatch();
    // Parameter 0 leaves the patch at its default voice count.
    if (GetParam() != 0)
        rack.setParameter(test::defaultPatch::midiCv, 0, static_cast<float>(GetParam()));
    HostControlValues values;
    rack.setHostControls(&values);
    // Filled before the counter exists, so the vector's own growth is not counted.
    std::vector<RackMidiEvent> events;
    // Twenty events on samples 0 to 19; the same list is sent again in each of the 50 blocks.
    for (std::uint8_t n = 0; n < 20; ++n)
        events.push_back(RackMidiEvent { n, 0, static_cast<std::uint8_t>(40 + n), 0.8f, 0 });
    events.push_back(RackMidiEvent { 30, 4, 0, 0.0f, 0 });
    events.push_back(RackMidiEvent { 40, 9, 64, 1.0f, 0 });
    events.push_back(RackMidiEvent { 50, 2, 0, 0.0f, 0 });
    float left[256];
    float right[256];
    const float in[256] {};

    std::size_t samplesInRuns = 0;
    AllocationCounter counter;
    for (int block = 0; block < 50; ++block)
    {
        rack.engine().setMetering(block % 3 != 0); // the editor shown and closed
        values.slots[0].word.store(makeHostValueWord(0.01f * static_cast<float>(block), static_cast<std::uint32_t>(block)));
        rack.engine().process(left, right, 256, events, &values, {}, in, in);
        // Read before the empty call below, which is a block of its own.
        samplesInRuns += rack.engine().samplesInRunsLastBlock();
        // A block of no samples, with no events and null inputs, must not allocate either.
        rack.engine().process(left, right, 0, {}, &values, {}, nullptr, nullptr);
    }
    EXPECT_EQ(counter.allocations(), 0u);
    // Shows that each parameter took its intended path: runs formed at one voice and none at the
    // default, so the allocation check covers both ways of processing.
    EXPECT_EQ(samplesInRuns > 0, GetParam() == 1);
}

INSTANTIATE_TEST_SUITE_P(Realtime, RealtimeVoices, ::testing::Values(0, 1));

TEST(Realtime, CommandsAndResetAllocateNothing)
{
    RackHarness rack(48000.0);
    RackEngine& engine = rack.engine();
    // Starts once the rack is built, so its construction may allocate, while building the patch
    // and every edit after it may not.
    AllocationCounter counter;
    rack.buildDefaultPatch();
    rack.add(20, ModuleType::matrixSequencer);
    rack.setParameter(2, 0, 3.0f);
    rack.disconnect(3);
    rack.remove(20);
    PatchCommand reset;
    engine.apply(reset);
    engine.resetRuntime();
    EXPECT_EQ(counter.allocations(), 0u);
}

} // namespace
} // namespace kelto::morva
