// A JACK cycle's messages into the queue: all of them while they fit, else what a flood keeps (the
// notes and transport, each controller's last value), without allocating.
#include "standalone/MidiCycleQueue.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kelto::morva;

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Queues `cycle` into `fifo` as the JACK process callback does; counts the allocations made.
bool queueCycle(ShortMidiFifo& fifo, MidiFloodSelection& flood, const std::vector<Bytes>& cycle, std::size_t& allocations)
{
    const kelto::morva::test::AllocationCounter counter;
    const bool queued = queueMidiCycle(fifo, flood, cycle.size(), [&](std::size_t i, MidiBytes& bytes) {
        bytes = { cycle[i].data(), cycle[i].size() };
        return true;
    });
    allocations = counter.allocations();
    return queued;
}

std::vector<Bytes> drain(ShortMidiFifo& fifo)
{
    std::vector<Bytes> out;
    ShortMidiMessage message;
    while (fifo.pop(message))
        out.emplace_back(message.bytes.begin(), message.bytes.begin() + message.size);
    return out;
}
} // namespace

TEST(MidiCycleQueue, QueuesACycleThatFitsWholeAndKeepsNotesAndLastValuesOfOneThatDoesNot)
{
    const Bytes chord[] = { { 0x90, 48, 100 }, { 0x91, 55, 100 }, { 0x92, 60, 100 } };
    const Bytes clock = { 0xF8 }, program = { 0xC0, 5 }, release = { 0x80, 40, 0 };
    std::vector<Bytes> flood;
    std::vector<Bytes> lastValues(4);
    flood.push_back(release);
    for (int i = 0; i < 1000; ++i)
    {
        const auto key = static_cast<std::size_t>(i % 4);
        flood.push_back({ static_cast<std::uint8_t>(0xB0 + key / 2), static_cast<std::uint8_t>(1 + key % 2),
                          static_cast<std::uint8_t>(i % 128) });
        lastValues[key] = flood.back();
        if (i == 500)
            flood.push_back(program);
    }
    flood.insert(flood.end(), std::begin(chord), std::end(chord));
    flood.push_back(clock);

    MidiFloodSelection selection;
    std::size_t allocations = 0;
    {
        // Room for the whole cycle: every message as it came, the rack's or not.
        ShortMidiFifo fifo;
        ASSERT_TRUE(queueCycle(fifo, selection, flood, allocations));
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(drain(fifo), flood);
    }
    {
        // The delivery thread still has a cycle's worth to read: 23 places left.
        ShortMidiFifo fifo;
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(fifo.push(clock.data(), clock.size()));
        ASSERT_EQ(fifo.freeSpace(), 23u);
        ASSERT_TRUE(queueCycle(fifo, selection, flood, allocations));
        EXPECT_EQ(allocations, 0u);
        std::vector<Bytes> expected(1000, clock);
        expected.push_back(release);
        expected.insert(expected.end(), lastValues.begin(), lastValues.end());
        expected.insert(expected.end(), std::begin(chord), std::end(chord));
        expected.push_back(clock);
        EXPECT_EQ(drain(fifo), expected) << "the release, the last value of each controller, the chord and the clock";
    }
}
