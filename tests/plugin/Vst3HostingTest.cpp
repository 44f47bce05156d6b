// Loads the built VST3 bundle through JUCE's own VST3 hosting, as a host would.
#include "plugin/ExampleFolder.h"
#include "plugin/PatchFile.h"
#include "plugin/PluginStateTree.h"
#include "plugin/hosting/HostedBundle.h"
#include "plugin/lv2/HostedLv2.h"
#include "support/AllocationCounter.h"
#include "support/CrossingRate.h"
#include "support/Sanitizers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace
{
using kelto::morva::test::HostPlayHead;

// Loads the built bundle anew for each test. A failed ASSERT in SetUp keeps the test body from
// running, so the tests can use instance without checking it.
class HostedMorva : public ::testing::Test
{
protected:
    void SetUp() override
    {
        format.findAllTypesForFile(types, MORVA_VST3_BUNDLE);
        ASSERT_EQ(types.size(), 1) << MORVA_VST3_BUNDLE;
        juce::String error;
        // The rate and block size here are only starting values; tests that render call
        // prepareToPlay with their own.
        instance = format.createInstanceFromDescription(*types[0], 44100.0, 512, error);
        ASSERT_NE(instance, nullptr) << error;
    }

    // Renders seconds of audio in 512-sample blocks; MIDI goes into the first block.
    std::vector<float> render(double seconds, double rate, juce::MidiBuffer first, std::vector<float>* right = nullptr)
    {
        std::vector<float> left;
        juce::AudioBuffer<float> buffer(2, 512);
        const auto total = static_cast<std::size_t>(seconds * rate);
        // Renders whole blocks, so the result can be longer than asked: 0.05 s at 48000 is 2400
        // samples, which takes 5 blocks and returns 2560.
        while (left.size() < total)
        {
            buffer.clear();
            instance->processBlock(buffer, first);
            // The events go in once; left in place, the note would start again with every block.
            first.clear();
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                left.push_back(buffer.getSample(0, i));
                if (right != nullptr)
                    right->push_back(buffer.getSample(1, i));
            }
        }
        return left;
    }

    // The end is cut to the size of x, and an empty range gives 0. That would satisfy an upper
    // bound by itself, so keep the ranges inside the rendered length.
    static float peak(const std::vector<float>& x, std::size_t from, std::size_t to)
    {
        float p = 0.0f;
        for (std::size_t i = from; i < std::min(to, x.size()); ++i)
            p = std::max(p, std::abs(x[i]));
        return p;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // Declared last and so destroyed first, while the format and the description it was made from
    // still exist.
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

#if !MORVA_SANITIZED
// What one counted render gives back. The defaults are all zero, so a render that never ran looks
// free of allocations; peak is there to tell the two apart.
struct RenderThreadCounts
{
    std::size_t fromPlugin = 0;     // calls with a frame of the plug-in on the stack, all blocks
    std::size_t firstBlock = 0;     // every call in the first block
    std::size_t later = 0;          // every call after it
    std::size_t laterFrees = 0;
    float peak = 0.0f;
};

// Plays a held note for 576 blocks on the calling thread, counted from its first block. JUCE's host
// side grows its own bus and event lists in the first block, so there only the plug-in's calls
// count; after it, every call does. When given, `automated` moves at every block, as a host's lane.
RenderThreadCounts renderCountedFromTheFirstBlock(juce::AudioPluginInstance& instance, int blockSize,
                                                  juce::AudioProcessorParameter* automated)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 69, 1.0f), 0);
    midi.ensureSize(256);
    RenderThreadCounts counts;
    // Created after the buffer and the MIDI have their memory, so preparing them is not counted.
    // The bundle path lets the counter pick out calls that have the plug-in on their stack.
    kelto::morva::test::AllocationCounter counter(MORVA_VST3_BUNDLE);
    std::size_t firstFrees = 0;
    for (int b = 0; b < 576; ++b)
    {
        // Climbs from 0 to 1 over 64 blocks and starts over, nine times in the 576 blocks.
        if (automated != nullptr)
            automated->setValue(static_cast<float>(b % 64) / 63.0f);
        buffer.clear();
        instance.processBlock(buffer, midi);
        midi.clear();
        counts.peak = std::max(counts.peak, buffer.getMagnitude(0, 0, blockSize));
        if (b == 0)
        {
            // Totals up to the end of the first block, taken away below to leave what came later.
            counts.firstBlock = counter.allocations();
            firstFrees = counter.deallocations();
        }
    }
    counts.fromPlugin = counter.allocationsFromLibrary();
    counts.later = counter.allocations() - counts.firstBlock;
    counts.laterFrees = counter.deallocations() - firstFrees;
    return counts;
}

// Shared by the two render tests and called after their render threads have ended. The peak check
// comes first because silence would make the zeros below meaningless.
void expectNoAllocation(const RenderThreadCounts& counts)
{
    EXPECT_GT(counts.peak, 0.01f) << "the note sounds";
    EXPECT_EQ(counts.fromPlugin, 0u) << "of " << counts.firstBlock << " calls in the first block";
    EXPECT_EQ(counts.later, 0u);
    EXPECT_EQ(counts.laterFrees, 0u);
}
#endif
} // namespace

TEST_F(HostedMorva, FactoryDescribesOneInstrumentByKeltoAudio)
{
    const juce::PluginDescription& d = *types[0];
    EXPECT_EQ(d.name, "Kelto Redivad Morva");
    EXPECT_EQ(d.manufacturerName, "Kelto Audio");
    EXPECT_TRUE(d.isInstrument);
    EXPECT_EQ(d.version, "0.1.0");
    ASSERT_EQ(instance->getBusCount(true), 1);
    ASSERT_EQ(instance->getBusCount(false), 1);
    EXPECT_EQ(instance->getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(instance->getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(instance->getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE(instance->acceptsMidi());
    EXPECT_TRUE(std::isinf(instance->getTailLengthSeconds()));
}

TEST_F(HostedMorva, SixtyFourRackControlsReachTheHost)
{
    const auto& parameters = instance->getParameters();
    // At least 64, as the host may see further parameters after the rack controls.
    ASSERT_GE(parameters.size(), 64);
    for (int i = 0; i < 64; ++i)
    {
        // Only the hosted parameter class offers getParameterID, so the cast also checks what kind
        // of parameter the host got.
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameters[i]);
        ASSERT_NE(p, nullptr);
        // Numbered from 1 with two digits: parameter 0 is "01", parameter 63 is "64".
        const juce::String digits = juce::String(i + 1).paddedLeft('0', 2);
        // JUCE's VST3 client turns the string id into a 31-bit hash.
        const auto hash = static_cast<juce::uint32>(juce::String("morva.control." + digits).hashCode()) & 0x7fffffffu;
        EXPECT_EQ(p->getParameterID(), juce::String(hash)) << i;
        EXPECT_EQ(p->getName(100), "Rack Control " + digits);
        EXPECT_EQ(p->getLabel(), "%");
        // The host hears values from 0 to 1 but shows percent with two decimals, so 0.5 reads
        // 50.00.
        EXPECT_EQ(p->getText(0.5f, 100), "50.00");
        EXPECT_EQ(p->getText(0.12345f, 100), "12.35");
    }
    // A fresh instance has to report the same number as value and as default, or a host's reset
    // would move the control.
    EXPECT_NEAR(parameters[1]->getValue(), 0.6514142f, 1e-5f);
    EXPECT_NEAR(parameters[1]->getDefaultValue(), 0.6514142f, 1e-5f);
}

TEST_F(HostedMorva, NotePlaysAtItsPitchAndDecaysAtBothRates)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        instance->prepareToPlay(rate, 512);
        juce::MidiBuffer on;
        on.addEvent(juce::MidiMessage::noteOn(1, 69, 1.0f), 0);
        std::vector<float> right;
        const std::vector<float> held = render(1.0, rate, on, &right);
        // Leaves out the first 0.2 s, 8820 samples at 44100 and 19200 at 96000, so the attack does
        // not count towards level and pitch.
        const auto settle = static_cast<std::size_t>(0.2 * rate);
        // Checked sample by sample, since peak() passes over a NaN: std::max keeps its first
        // argument when the comparison fails.
        for (float x : held)
            ASSERT_TRUE(std::isfinite(x) && std::abs(x) <= 8.0f);
        const float playing = peak(held, settle, held.size());
        EXPECT_GT(playing, 0.01f) << rate;
        EXPECT_GT(peak(right, settle, right.size()), 0.01f) << rate;
        // Note 69 is the A at 440 Hz. Three percent allows 13.2 Hz either way, and passing at both
        // rates shows that the pitch follows the sample rate.
        EXPECT_NEAR(kelto::morva::test::risingCrossingRate(held, settle, held.size(), rate), 440.0, 440.0 * 0.03) << rate;

        juce::MidiBuffer off;
        off.addEvent(juce::MidiMessage::noteOff(1, 69), 0);
        const std::vector<float> released = render(3.0, rate, off);
        // Only the last half second of the three counts, which gives the release 2.5 s to fall
        // below a tenth of the held level.
        const auto tail = static_cast<std::size_t>(2.5 * rate);
        EXPECT_LT(peak(released, tail, released.size()), playing * 0.1f) << rate;
        instance->releaseResources();
    }
}

TEST_F(HostedMorva, TransportWithoutTempoAndRackControlAutomationAreTaken)
{
    instance->prepareToPlay(48000.0, 512);
    HostPlayHead head;
    juce::AudioPlayHead::PositionInfo info;
    // A host may send a tempo that is not a number; the note must sound all the same.
    info.setBpm(std::numeric_limits<double>::quiet_NaN());
    info.setIsPlaying(true);
    head.position = info;
    instance->setPlayHead(&head);
    juce::MidiBuffer on;
    on.addEvent(juce::MidiMessage::noteOn(1, 60, 1.0f), 0);
    const std::vector<float> loud = render(0.5, 48000.0, on);
    EXPECT_GT(peak(loud, 4800, loud.size()), 0.01f);

    // No note-off was sent, so the note is still held and the silence can only come from the
    // level. The first 12000 samples, 0.25 s, are left for the level to settle.
    instance->getParameters()[3]->setValueNotifyingHost(0.0f); // output level to 0
    const std::vector<float> quiet = render(0.5, 48000.0, {});
    EXPECT_LT(peak(quiet, 12000, quiet.size()), 1e-4f);
    // The play head is a local that dies before the fixture's instance, so the pointer is taken
    // back first.
    instance->setPlayHead(nullptr);
    instance->releaseResources();
}

TEST_F(HostedMorva, RestoredStateSetsRackControlsAndHostDoesNotRevertThem)
{
    instance->prepareToPlay(48000.0, 512);
    auto* level = instance->getParameters()[3]; // MAIN OUTPUT level
    level->setValueNotifyingHost(0.0f);
    // Runs blocks after the parameter change and before the save, so that the change reaches the
    // plug-in's processor before its state is read.
    render(0.05, 48000.0, {});
    juce::MemoryBlock silentState;
    instance->getStateInformation(silentState);
    ASSERT_GT(silentState.getSize(), 0u);

    // Moves the control to the other end, so a restore that did nothing, or a host that sent its
    // old value again, would be heard.
    level->setValueNotifyingHost(1.0f);
    render(0.05, 48000.0, {});
    instance->setStateInformation(silentState.getData(), static_cast<int>(silentState.getSize()));
    // The restored values come back to the host's parameters as messages, which need the message
    // loop to run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_NEAR(level->getValue(), 0.0f, 1e-6f) << "the host learns the restored value";

    juce::MidiBuffer on;
    on.addEvent(juce::MidiMessage::noteOn(1, 60, 1.0f), 0);
    const std::vector<float> out = render(0.5, 48000.0, on);
    // Measured from sample 0, so even a short burst at the old level would fail.
    EXPECT_LT(peak(out, 0, out.size()), 1e-4f) << "the restored level holds";
    instance->releaseResources();
}

// The program list is "Current Rack" and the installed examples by title; choosing one loads its
// rack, a save right after the choice (no block, no message between) saves it, and the host reads
// its rack controls.
TEST_F(HostedMorva, ExamplesAreTheProgramList)
{
    const auto examples = kelto::morva::examplePatchEntries(kelto::morva::installedExamplesFolder());
    ASSERT_FALSE(examples.empty());
    // Program 0 is the current rack, so example i is program i + 1.
    ASSERT_EQ(instance->getNumPrograms(), 1 + static_cast<int>(examples.size()));
    EXPECT_EQ(instance->getProgramName(0), "Current Rack");
    for (std::size_t i = 0; i < examples.size(); ++i)
        EXPECT_EQ(instance->getProgramName(static_cast<int>(i) + 1), examples[i].name) << i;

    // Reads the last example straight from its file, as the reference for what the plug-in loads.
    const auto example = kelto::morva::readPatchFile(examples.back().file).snapshot;
    ASSERT_TRUE(example.has_value());
    instance->prepareToPlay(48000.0, 512);
    // Saves through the host interface and takes the plug-in's own bytes out of the VST3 wrapping
    // before reading them as a patch. Gives nothing when the bytes are missing or cannot be read,
    // which the caller asserts on.
    const auto saved = [&] {
        std::optional<juce::MemoryBlock> bytes;
        kelto::morva::test::onHostThread([&] {
            juce::MemoryBlock state;
            instance->getStateInformation(state);
            bytes = kelto::morva::test::vst3PluginBytes(state);
        });
        return bytes ? kelto::morva::readPluginState(bytes->getData(), bytes->getSize()) : std::nullopt;
    };
    // Because of the shift by one, the number of examples is also the index of the last one.
    instance->setCurrentProgram(static_cast<int>(examples.size()));
    // The first pass saves before any block has run. The render at its end then provides the
    // blocks for the second pass, which must find the same rack.
    for (const char* when : { "right after the choice", "after blocks" })
    {
        const auto loaded = saved();
        ASSERT_TRUE(loaded.has_value()) << when;
        EXPECT_EQ(loaded->guide.title, example->guide.title) << when;
        EXPECT_EQ(loaded->modules.size(), example->modules.size()) << when;
        render(0.05, 48000.0, {});
    }
    // Compares exactly, without a tolerance: the values must arrive as the file has them.
    const auto hostHasTheExamplesControls = [&] {
        for (int i = 0; i < 64; ++i)
            if (instance->getParameters()[i]->getValue() != example->hostControls[static_cast<std::size_t>(i)].value)
                return false;
        return true;
    };
    // The plug-in loads the example on its own message thread.
    for (int attempt = 0; attempt < 1000 && !hostHasTheExamplesControls(); ++attempt)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        render(0.01, 48000.0, {});
    }
    // Checked again one by one, so a wait that ran out names the controls that differ.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(instance->getParameters()[i]->getValue(), example->hostControls[static_cast<std::size_t>(i)].value) << i;
    instance->releaseResources();
}

TEST_F(HostedMorva, RenderThreadAllocatesNothingWithTheTransportPlaying)
{
#if MORVA_SANITIZED
    GTEST_SKIP() << "sanitizer runtimes allocate on their own";
#else
    constexpr int blockSize = 64;
    instance->prepareToPlay(48000.0, blockSize);
    HostPlayHead head;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm(120.0);
    info.setIsPlaying(true);
    head.position = info;
    // Set before the thread starts, so the first counted block already sees a playing transport.
    instance->setPlayHead(&head);
    RenderThreadCounts counts;
    // A fresh host render thread, as a real host calls the plug-in.
    std::thread renderThread([&] { counts = renderCountedFromTheFirstBlock(*instance, blockSize, nullptr); });
    // After the join, counts can be read here without further synchronisation.
    renderThread.join();
    instance->setPlayHead(nullptr);
    instance->releaseResources();
    expectNoAllocation(counts);
#endif
}

// The counter the test above relies on sees a plain malloc made inside another loaded library
// (the C library's strdup, called through a pointer the compiler cannot see through, so that it
// never expands the call in place).
TEST(HostedAllocationCounter, CountsMallocMadeInsideASharedLibrary)
{
#if MORVA_SANITIZED || !defined(__GLIBC__)
    GTEST_SKIP() << "malloc is counted on glibc without sanitizers only";
#else
    char* (*volatile duplicate)(const char*) = strdup;
    kelto::morva::test::AllocationCounter counter;
    // Volatile, so the compiler cannot drop the copy and its free as unused.
    char* volatile copy = duplicate("sixteen bytes..");
    // Both numbers are read before the free and the checks. The text has 15 characters and a
    // closing zero, so one call for 16 bytes is expected.
    const std::size_t allocations = counter.allocations();
    const std::size_t bytes = counter.bytes();
    std::free(copy);
    EXPECT_EQ(allocations, 1u);
    EXPECT_EQ(bytes, 16u);
    EXPECT_EQ(counter.deallocations(), 1u);
#endif
}

// And it tells the plug-in's allocations from the host's.
TEST_F(HostedMorva, AllocationCounterTellsThePluginsCallsFromTheHosts)
{
#if MORVA_SANITIZED || !defined(__GLIBC__)
    GTEST_SKIP() << "the call stack is read on glibc without sanitizers only";
#else
    juce::MemoryBlock state;
    std::size_t fromPluginAfterHost = 0, allocationsAfterHost = 0;
    {
        kelto::morva::test::AllocationCounter counter(MORVA_VST3_BUNDLE);
        // A request for 65536 bytes made by the test itself, with no plug-in code on the stack: it
        // must raise the total but not the plug-in's share.
        state.ensureSize(1 << 16);
        allocationsAfterHost = counter.allocations();
        fromPluginAfterHost = counter.allocationsFromLibrary();
        // Now the plug-in does the work, and its own count has to rise above zero.
        instance->getStateInformation(state);
        EXPECT_GT(counter.allocationsFromLibrary(), 0u) << "the plug-in writes its state";
    }
    EXPECT_GT(allocationsAfterHost, 0u);
    EXPECT_EQ(fromPluginAfterHost, 0u);
#endif
}

// A host whose render thread runs before it loads the plug-in, and automates a rack control on
// that thread: the plug-in still allocates nothing there, from the first block on.
TEST(HostedRenderThread, StartedBeforeThePlugInLoadsAndAutomatingItAllocatesNothing)
{
#if MORVA_SANITIZED
    GTEST_SKIP() << "sanitizer runtimes allocate on their own";
#else
    constexpr int blockSize = 64;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    // Guards instance: the thread reads the pointer only after it has seen true, and this thread
    // stores true only once loading and preparing are done.
    std::atomic<bool> loaded { false };
    RenderThreadCounts counts;
    std::thread renderThread([&] {
        while (!loaded.load())
            std::this_thread::yield();
        // With a failed load the thread just ends; counts keeps its zeros and the ASSERT below
        // reports the missing instance.
        if (instance != nullptr)
            counts = renderCountedFromTheFirstBlock(*instance, blockSize, instance->getParameters()[1]);
    });
    instance = kelto::morva::test::loadHostedBundle(48000.0, blockSize);
    if (instance != nullptr)
        instance->prepareToPlay(48000.0, blockSize);
    // Set after a failed load as well, or the thread would spin for ever and the join would never
    // return.
    loaded.store(true);
    renderThread.join();
    // Asserted only after the join: leaving the test with the thread still joinable would end the
    // process in std::terminate.
    ASSERT_NE(instance, nullptr);
    instance->releaseResources();
    expectNoAllocation(counts);
#endif
}
