// A message thread (commands, patterns, graph publications, readings) and an audio thread (blocks)
// run together; a third thread plays host automation. Built clean under ThreadSanitizer, this shows
// the hand-over and the readings are free of data races; the end state shows nothing was lost.
#include "engine/HandoverFixture.h"
#include "engine/RackEngine.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::addCableRecord;
using test::addRecord;
using test::freshGraph;

constexpr std::uint32_t sequencerId = 4;

// Each graph has the same six modules and three cables; round changes the type of module 3, the
// sequencer's reload flag and the morph flag. The main loop publishes at multiples of ten, so its
// graphs all carry an lfo, and the closing call with round 1 is the one that gives an adsr. The
// end checks recognise the last graph by that.
void fillGraph(RackGraphState& g, int round)
{
    addRecord(g, 1, ModuleType::vco);
    addRecord(g, 2, ModuleType::vcf);
    addRecord(g, 3, round % 2 == 0 ? ModuleType::lfo : ModuleType::adsr);
    RackGraphModule& sequencer = addRecord(g, sequencerId, ModuleType::matrixSequencer);
    sequencer.bankIndex = 0;
    // Set when round divides by three: rounds 0, 30 and 60 set it, rounds 10 and 20 do not.
    sequencer.reloadSequencer = static_cast<std::uint8_t>(round % 3 == 0);
    g.banks[0] = makeDefaultSequencerBank();
    g.bankCount = 1;
    addRecord(g, 5, ModuleType::voltageCarousel);
    addRecord(g, 6, ModuleType::audioOutput);
    addCableRecord(g, 10, 1, 0, 2, 0);
    addCableRecord(g, 11, 2, 0, 6, 0);
    addCableRecord(g, 12, 3, 0, 2, 1);
    PerformanceGraph& p = g.performance;
    p.targets[0] = PerformanceGraphTarget { 2, ModuleType::vcf, 0, 0.1f, 0.9f, 1.0f, 0, 255 };
    p.targetCount = 1;
    p.sceneRecords[0] = PerformanceGraphRecord { 1, ModuleType::vco, 4, 255, 0.2f, 0.9f };
    p.sceneRecordCount = 1;
    p.morphEnabled = static_cast<std::uint8_t>(round % 2);
    // Slots 55 to 63 are the ones the automation thread writes, so the two ranges must stay equal.
    for (std::size_t s = 55; s < 64; ++s)
        g.hostControls[s].binding.generation = 1;
}

TEST(HandoverStress, ProducerAndAudioThreadsRunTogetherWithoutLosingTheLastEdit)
{
    auto engine = std::make_unique<RackEngine>();
    engine->prepare(48000.0);
    HostControlValues host;
    // Two flags, because the threads must end in order: the audio thread keeps processing while
    // the message thread retries its last command.
    std::atomic<bool> stop { false };
    std::atomic<bool> producerDone { false };
    std::atomic<std::uint64_t> blocks { 0 };

    std::thread audio([&] {
        std::vector<float> left(64), right(64);
        while (!stop.load(std::memory_order_acquire))
        {
            engine->process(left.data(), right.data(), 64, {}, &host, {}, nullptr, nullptr);
            // Relaxed is enough: the count decides how long the main loop runs, and no other data
            // is read on the strength of it.
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });
    std::thread automation([&] {
        std::uint32_t count = 0;
        while (!producerDone.load(std::memory_order_acquire))
            for (std::size_t s = 55; s < 64; ++s)
            {
                // Goes up with every store, so neighbouring stores carry different counts. The
                // value cycles from 0.00 to 0.99; count 100 gives 0.00 again.
                ++count;
                host.slots[s].word.store(makeHostValueWord(static_cast<float>(count % 100) / 100.0f, count),
                                         std::memory_order_release);
            }
    });

    // The message thread.
    std::uint64_t refused = 0;
    std::uint64_t snapshotsRead = 0;
    // Runs at least 400 rounds, then goes on until the audio thread has done 400 blocks too. The
    // cap of 100000 ends the loop if that thread hardly gets to run.
    for (int round = 0; round < 100000 && (round < 400 || blocks.load(std::memory_order_relaxed) < 400); ++round)
    {
        if (round % 10 == 0)
        {
            RackGraphState& g = freshGraph(*engine);
            fillGraph(g, round);
            // Rounds 0, 50 and 100 are full replacements; 10, 20, 30 and 40 are edits.
            engine->publishGraphUpdate(round % 50 == 0 ? GraphUpdateKind::fullReplacement : GraphUpdateKind::edit);
        }
        PatchCommand set;
        set.kind = static_cast<std::uint8_t>(PatchCommandKind::setParameter);
        set.moduleId = 1;
        set.index = 0;
        set.value = static_cast<float>(round % 48);
        // A refusal is counted and the round goes on; only the last command below has to get in.
        refused += engine->enqueue(set) ? 0 : 1;
        SequencerPatternCommand pattern;
        pattern.moduleId = sequencerId;
        pattern.pattern = static_cast<std::uint8_t>(round % 8);
        pattern.sequencerPattern.steps[0][0].note = static_cast<std::uint8_t>(round % 128);
        refused += engine->enqueueSequencerPattern(pattern) ? 0 : 1;

        (void) engine->activeModuleCount();
        (void) engine->activeCableCount();
        (void) engine->outputReading(1, 0);
        (void) engine->outputActivity(2, 0);
        (void) engine->moduleDisplayValue(1);
        (void) engine->envelopeReading(3, 0);
        (void) engine->cascadeResponseReading(2);
        (void) engine->sequencerPlayhead(sequencerId, 0);
        (void) engine->activeSequencerPattern(sequencerId);
        snapshotsRead += engine->carouselSnapshot(5).has_value() ? 1 : 0;
        (void) engine->moduleResetPending(5);
        (void) engine->acknowledgedGraphGeneration();
        if (round % 40 == 0)
            std::this_thread::yield();
    }
    // The last edit: a graph, then a command on top of it.
    RackGraphState& last = freshGraph(*engine);
    fillGraph(last, 1);
    // The last command sets this same parameter to -0.75, so a command applied before this graph
    // would leave 0.5 for the end check to find.
    last.modules[0].parameters[1] = 0.5f;
    engine->publishGraphUpdate(GraphUpdateKind::edit);
    PatchCommand lastCommand;
    lastCommand.kind = static_cast<std::uint8_t>(PatchCommandKind::setParameter);
    lastCommand.moduleId = 1;
    lastCommand.index = 1;
    lastCommand.value = -0.75f;
    // Retried until accepted. The audio thread is still running here, as stop is set further down.
    while (!engine->enqueue(lastCommand))
        std::this_thread::yield();
    producerDone.store(true, std::memory_order_release);
    automation.join();
    stop.store(true, std::memory_order_release);
    // Joined before the final process call, so two threads never process the engine at once.
    audio.join();

    // Whatever the audio thread had not taken yet arrives with the next block.
    engine->process(nullptr, nullptr, 64, {}, &host, {}, nullptr, nullptr);
    EXPECT_EQ(engine->activeModuleCount(), 6u);
    EXPECT_EQ(engine->activeCableCount(), 3u);
    const std::uint32_t vco = engine->findModuleSlot(1);
    ASSERT_NE(vco, noSlot);
    EXPECT_EQ(engine->slot(vco).parameters[1], -0.75f) << "the command queued after the last graph is applied";
    EXPECT_EQ(engine->slot(engine->findModuleSlot(3)).type, ModuleType::adsr);
    EXPECT_GT(snapshotsRead, 0u);
    RecordProperty("refused", static_cast<int>(refused));
}

TEST(HandoverStress, SnapshotReadsAreNeverTorn)
{
    RealtimeSnapshot<8> record;
    std::atomic<bool> stop { false };
    std::thread writer([&] {
        std::uint64_t n = 0;
        while (!stop.load(std::memory_order_acquire))
        {
            // The eight words share one number and each publication takes a new one, so a read
            // mixing two publications would hold unequal words.
            ++n;
            std::array<std::uint64_t, 8> words;
            words.fill(n);
            record.publish(words);
            std::this_thread::yield(); // the audio thread publishes once per block, not back to back
        }
    });
    std::size_t consistent = 0;
    std::size_t failed = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Makes at least 20000 attempts, then goes on until 100 reads have succeeded or three seconds
    // are over, so a reader that keeps failing still comes to an end.
    for (int i = 0; i < 20000 || (consistent < 100 && std::chrono::steady_clock::now() < deadline); ++i)
    {
        std::array<std::uint64_t, 8> out {};
        if (!record.read(out))
        {
            ++failed;
            continue;
        }
        ++consistent;
        for (std::uint64_t w : out)
            ASSERT_EQ(w, out[0]) << "a successful read holds one publication";
    }
    stop.store(true, std::memory_order_release);
    writer.join();
    // Without one successful read the loop above would have compared nothing.
    EXPECT_GT(consistent, 0u);
    RecordProperty("failedReads", static_cast<int>(failed));
}

} // namespace
} // namespace kelto::morva
