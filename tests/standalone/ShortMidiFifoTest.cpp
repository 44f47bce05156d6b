// The queue from the JACK process thread: short messages in order, nothing else, and neither side
// allocates.
#include "standalone/ShortMidiFifo.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kelto::morva;

// Pushes four short messages, a sysex and an empty one through the queue, drains it, then fills it
// to its limit, collecting results inside a counted scope and checking them only afterwards.
TEST(ShortMidiFifo, CarriesShortMessagesInOrderWithoutAllocatingAndDropsTheRest)
{
    ShortMidiFifo fifo;
    const std::vector<std::vector<std::uint8_t>> shortOnes = { { 0x90, 60, 100 }, { 0xF8 }, { 0xC0, 5 }, { 0x80, 60, 0 } };
    const std::uint8_t sysex[] = { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };
    // One slot more than the four accepted messages, so the fifth pop meets an empty queue and
    // must return false.
    std::vector<ShortMidiMessage> popped(shortOnes.size() + 1);
    std::vector<bool> pushed, taken;
    // Reserved before counting starts: six push and five pop results fit, so growth here cannot
    // count as the queue's.
    pushed.reserve(8);
    taken.reserve(8);
    int filled = 0;
    bool roomAgain = false;
    std::size_t allocations = 0;
    {
        kelto::morva::test::AllocationCounter counter;
        for (const auto& message : shortOnes)
            pushed.push_back(fifo.push(message.data(), message.size()));
        pushed.push_back(fifo.push(sysex, sizeof sysex));
        pushed.push_back(fifo.push(sysex, 0));
        for (auto& message : popped)
            taken.push_back(fifo.pop(message));
        // The bound ends the loop at capacity + 1 if pushes never fail, which the upper check
        // below then reports.
        while (filled <= ShortMidiFifo::capacity && fifo.push(shortOnes[0].data(), 3))
            ++filled;
        // Pops into the spare last slot, keeping the first four messages intact for the comparison
        // below.
        roomAgain = fifo.pop(popped.back()) && fifo.push(shortOnes[1].data(), 1);
        allocations = counter.allocations();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(pushed, (std::vector<bool> { true, true, true, true, false, false })) << "system exclusive and empty messages are dropped";
    EXPECT_EQ(taken, (std::vector<bool> { true, true, true, true, false }));
    for (std::size_t i = 0; i < shortOnes.size(); ++i)
        EXPECT_EQ(std::vector<std::uint8_t>(popped[i].bytes.begin(), popped[i].bytes.begin() + popped[i].size), shortOnes[i]);
    EXPECT_GE(filled, ShortMidiFifo::capacity - 1) << "a full queue drops, never overwrites";
    EXPECT_LE(filled, ShortMidiFifo::capacity);
    EXPECT_TRUE(roomAgain) << "room again once read";
}
