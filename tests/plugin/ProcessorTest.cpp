/*
 * Drives a MorvaProcessor in the test process, without a host, and reads its members to see what a
 * block did. The usual path is prepareToPlay, then audio and MIDI through processBlock, then a
 * look at the engine's state or at the midiEvents list the block built. Two thread-local variables
 * and a pair of replaced pthread functions let one test count mutex locks on the calling thread,
 * next to an allocation counter. The lock count is shared by the whole file, so a test that uses
 * it must zero it and switch it on and off itself.
 */
#include "plugin/MorvaProcessor.h"
#include "editor/MorvaEditor.h"
#include "support/AllocationCounter.h"
#include "support/Sanitizers.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <limits>

using namespace kelto::morva;

// Mutex locks taken on a thread while it counts: every pthread mutex lock of this process passes
// here first (std::mutex and JUCE's critical sections included).
namespace
{
// Thread-local, so locks taken by other threads at the same moment do not disturb the count.
thread_local bool countingLocks = false;
thread_local std::size_t lockCount = 0;
} // namespace

// ThreadSanitizer and AddressSanitizer intercept these themselves; under them the lock count is not taken.
#if !MORVA_SANITIZED
#define MORVA_COUNT_LOCKS 1
// The C library's own functions under other names: the .symver lines bind them to its versioned
// symbols. If the replacements below called pthread_mutex_lock by its plain name, they would call
// themselves without end.
extern "C" int realMutexLock(pthread_mutex_t* mutex);
extern "C" int realMutexTrylock(pthread_mutex_t* mutex);
__asm__(".symver realMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__(".symver realMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    if (countingLocks)
        ++lockCount;
    return realMutexLock(mutex);
}

// The try is counted before its outcome is known, so a failed try_lock counts as well.
extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    if (countingLocks)
        ++lockCount;
    return realMutexTrylock(mutex);
}
#endif

namespace
{
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

// Note numbers run from 20 to 119 and then start over, so event i can be recognised later by 20 +
// i % 100. The events share one sample position, where MidiBuffer keeps the order in which they
// were added.
juce::MidiBuffer notes(int count, int samplePosition = 0)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < count; ++i)
        midi.addEvent(juce::MidiMessage::noteOn(1, 20 + i % 100, 0.8f), samplePosition);
    return midi;
}

// Clears the audio only. A test that passes the same midi twice counts on processBlock leaving it
// as it was.
void render(MorvaProcessor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    p.processBlock(buffer, midi);
}
} // namespace

TEST(MorvaProcessor, IdentityProgramsAndTail)
{
    MorvaProcessor p;
    EXPECT_EQ(p.getName(), "Kelto Redivad Morva");
    EXPECT_EQ(p.getProgramName(0), "Current Rack"); // the installed examples follow
    EXPECT_TRUE(std::isinf(p.getTailLengthSeconds()));
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_EQ(p.getBusCount(true), 1);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getTotalNumOutputChannels(), 2);
}

TEST(MorvaProcessor, BusLayoutsAcceptedAndRefused)
{
    MorvaProcessor p;
    using Set = juce::AudioChannelSet;
    // The refused rows have three channels on one side or no output at all; a missing input is
    // accepted.
    const struct
    {
        Set in, out;
        bool ok;
    } layouts[] = {
        { Set::disabled(), Set::stereo(), true }, { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::mono(), true },     { Set::stereo(), Set::stereo(), true },
        { Set::createLCR(), Set::stereo(), false }, { Set::stereo(), Set::disabled(), false },
        { Set::stereo(), Set::createLCR(), false },
    };
    for (const auto& l : layouts)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(l.in);
        layout.outputBuses.add(l.out);
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), l.ok) << l.in.getDescription() << " " << l.out.getDescription();
    }
}

TEST(MorvaProcessor, FreshProcessorPublishedDefaultPatchBeforePrepare)
{
    MorvaProcessor p;
    EXPECT_EQ(p.model.revision.load() >= 2, true);
    EXPECT_EQ(p.model.snapshot().modules.size(), 8u);
    // No samples and no prepareToPlay: the block still has to make the engine take over the patch
    // that the constructor published.
    juce::AudioBuffer<float> buffer(2, 0);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    EXPECT_EQ(p.engine->activeModuleCount(), 8u);
    EXPECT_EQ(p.engine->activeCableCount(), 8u);
    EXPECT_EQ(p.historyMarker, 1u);
}

TEST(MorvaProcessor, StateLoadOfGarbageChangesNothing)
{
    MorvaProcessor p;
    // Gives the history one entry, so that the size check below would notice a refused load that
    // still touched it.
    p.undoHistory.push_back({ p.model.snapshot(), 1 });
    const auto revision = p.model.revision.load();
    const char junk[] = "not a state";
    p.setStateInformation(junk, sizeof junk);
    p.setStateInformation(nullptr, 0);
    EXPECT_EQ(p.model.revision.load(), revision);
    EXPECT_EQ(p.undoHistory.size(), 1u);
    juce::MemoryBlock state;
    p.getStateInformation(state);
    EXPECT_GT(state.getSize(), 0u);
}

TEST(MorvaProcessor, MissingOrNonFiniteTempoBecomes120)
{
    MorvaProcessor p;
    p.prepareToPlay(48000.0, 64);
    FixedPlayHead head;
    p.setPlayHead(&head);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;

    juce::AudioPlayHead::PositionInfo info;
    info.setBpm(90.0);
    info.setIsPlaying(true);
    info.setPpqPosition(4.0);
    head.position = info;
    render(p, buffer, midi);
    EXPECT_EQ(p.engine->tempo(), 90.0);
    EXPECT_TRUE(p.engine->transportPlaying());
    EXPECT_TRUE(p.engine->transportPositionValid());

    info.setBpm(std::numeric_limits<double>::quiet_NaN());
    head.position = info;
    render(p, buffer, midi);
    EXPECT_EQ(p.engine->tempo(), 120.0);

    // Back to 90 first, so the 120 expected next cannot be left over from the NaN block.
    info.setBpm(90.0);
    head.position = info;
    render(p, buffer, midi);
    info.setBpm({});
    head.position = info;
    render(p, buffer, midi);
    EXPECT_EQ(p.engine->tempo(), 120.0);

    // No position at all: the tempo falls back as before, and the playing and position flags set
    // by the earlier blocks must drop too.
    head.position = {};
    render(p, buffer, midi);
    EXPECT_EQ(p.engine->tempo(), 120.0);
    EXPECT_FALSE(p.engine->transportPlaying());
    EXPECT_FALSE(p.engine->transportPositionValid());
    // Declared later, head is destroyed before p, so p must let go of its pointer first.
    p.setPlayHead(nullptr);
}

TEST(MorvaProcessor, AtMost512EventsWithPanicFirst)
{
    MorvaProcessor p;
    p.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi = notes(600);
    render(p, buffer, midi);
    EXPECT_EQ(p.lastBlockMidiEventCount(), 512u);

    // The panic takes place 0 of the 512, which leaves 511 places for notes. Place 511 then holds
    // note i = 510, number 20 + 10 = 30, and the remaining notes of the 600 are dropped.
    p.resetRequested.store(true);
    render(p, buffer, midi);
    EXPECT_EQ(p.lastBlockMidiEventCount(), 512u);
    EXPECT_EQ(p.midiEvents[0].kind, static_cast<std::uint8_t>(RackMidiEventKind::AllNotesOff));
    EXPECT_EQ(p.midiEvents[1].kind, static_cast<std::uint8_t>(RackMidiEventKind::NoteOn));
    EXPECT_EQ(p.midiEvents[1].number, 20);
    EXPECT_EQ(p.midiEvents[511].number, 20 + 510 % 100);
}

TEST(MorvaProcessor, PanicAndMidiOfEmptyBlockWaitForNextBlockWithSamples)
{
    MorvaProcessor p;
    p.prepareToPlay(48000.0, 64);
    p.resetRequested.store(true);
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi = notes(3);
    // A block without samples has no offset to give an event: the count stays 0, the panic stays
    // requested and the three notes are kept for later.
    p.processBlock(empty, midi);
    EXPECT_EQ(p.lastBlockMidiEventCount(), 0u);
    EXPECT_TRUE(p.resetRequested.load());

    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer later;
    later.addEvent(juce::MidiMessage::noteOff(1, 70), 500); // beyond the block: last sample
    later.addEvent(juce::MidiMessage::programChange(1, 3), 1);
    render(p, buffer, later);
    // Five events: the panic, the three notes kept from the empty block, now at offset 0, and the
    // note-off. The program change at sample 1 comes before the note-off in the buffer, yet place
    // 4 holds the note-off, so the program change was not taken.
    ASSERT_EQ(p.lastBlockMidiEventCount(), 5u);
    EXPECT_EQ(p.midiEvents[0].kind, static_cast<std::uint8_t>(RackMidiEventKind::AllNotesOff));
    EXPECT_EQ(p.midiEvents[1].number, 20);
    EXPECT_EQ(p.midiEvents[3].number, 22);
    EXPECT_EQ(p.midiEvents[3].sampleOffset, 0);
    EXPECT_EQ(p.midiEvents[4].kind, static_cast<std::uint8_t>(RackMidiEventKind::NoteOff));
    EXPECT_EQ(p.midiEvents[4].sampleOffset, 63);
    EXPECT_FALSE(p.resetRequested.load());
}

TEST(MorvaProcessor, ProcessBlockAllocatesNothingAndTakesNoLock)
{
    MorvaProcessor p;
    p.prepareToPlay(48000.0, 64);
    {
        // Staging runs under this mutex; the braces release it before the first block.
        std::lock_guard lock(p.samplePublicationMutex);
        auto asset = std::make_shared<DecodedSampleAsset>();
        asset->buffer.setSize(2, 1000);
        asset->buffer.clear();
        asset->sampleRate = 44100.0;
        p.stageSampleAssetLocked(42, 0, asset);
    }
    FixedPlayHead head;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm(128.0);
    info.setIsPlaying(true);
    head.position = info;
    p.setPlayHead(&head);
    // One channel more than the two outputs, to give the counted blocks surplus channels as well.
    juce::AudioBuffer<float> buffer(3, 64);
    juce::MidiBuffer midi = notes(40, 10);
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 9000), 5);
    juce::MidiBuffer none;
    buffer.clear();
    p.processBlock(buffer, midi); // warm-up
#ifdef MORVA_COUNT_LOCKS
    // Takes one known lock first: if the replaced functions were not reached, the zero expected at
    // the end would prove nothing.
    lockCount = 0;
    countingLocks = true;
    {
        std::lock_guard lock(p.samplePublicationMutex);
    }
    countingLocks = false;
    ASSERT_EQ(lockCount, 1u) << "the lock counter must see std::mutex";
#endif

    std::size_t allocations = 0;
    // Drops the 1 left by the check above.
    lockCount = 0;
    {
        kelto::morva::test::AllocationCounter counter;
        // Requested before the blocks run, so the counted span includes a panic. Of the 50 blocks
        // 25 carry MIDI and 25 none. The audio is not cleared in between, so what one block leaves
        // in the buffer is the input of the next.
        p.resetRequested.store(true);
        countingLocks = true;
        for (int block = 0; block < 50; ++block)
            p.processBlock(buffer, block % 2 == 0 ? midi : none);
        countingLocks = false;
        // Read while the counter lives but checked outside its scope, so the checks' own work is
        // not counted.
        allocations = counter.allocations();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(lockCount, 0u);
    p.setPlayHead(nullptr);
}

TEST(MorvaProcessor, ChannelsBeyondOutputsAreCleared)
{
    MorvaProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::mono());
    ASSERT_TRUE(p.setBusesLayout(layout));
    p.prepareToPlay(44100.0, 32);
    // With stereo in and mono out the buffer has two channels, and channel 1 arrives holding
    // input, here 0.5. Left alone, it would pass for output.
    juce::AudioBuffer<float> buffer(2, 32);
    for (int i = 0; i < 32; ++i)
    {
        buffer.setSample(0, i, 0.25f);
        buffer.setSample(1, i, 0.5f);
    }
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(buffer.getSample(1, i), 0.0f);
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(std::isfinite(buffer.getSample(0, i)));
}

TEST(MorvaProcessor, EveryPrepareRestartsEngineFromPatch)
{
    MorvaProcessor p;
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    p.prepareToPlay(48000.0, 64);
    render(p, buffer, midi);
    p.prepareToPlay(44100.0, 512);
    render(p, buffer, midi);
    EXPECT_EQ(p.engine->sampleRate(), 44100.0);
    EXPECT_EQ(p.engine->activeModuleCount(), 8u);
    // A rate of 1 Hz comes out as 8000. No block runs before the check, so prepareToPlay itself
    // must have raised it.
    p.prepareToPlay(1.0, 64);
    EXPECT_EQ(p.engine->sampleRate(), 8000.0);
}

TEST(MorvaProcessor, OpensTheRackEditor)
{
    MorvaProcessor p;
    EXPECT_TRUE(p.hasEditor());
    // The caller owns what createEditor returns. Declared after p, the editor is destroyed before
    // its processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(dynamic_cast<MorvaEditor*>(editor.get()), nullptr);
}
