// The built LV2 bundle hosted as a host loads it, side by side with the built VST3: what it
// declares, its rack controls, its sound, its state, and the render thread's allocations.
#include "plugin/ExampleFolder.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/PatchFile.h"
#include "plugin/PluginStateTree.h"
#include "plugin/lv2/HostedLv2.h"
#include "support/AllocationCounter.h"
#include "support/CrossingRate.h"
#include "support/DefaultPlacement.h"
#include "support/Sanitizers.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace kelto::morva::test
{
namespace
{
using namespace kelto::morva;
// Drives the built LV2 and VST3 through JUCE's common hosting interface, so one set of helpers can
// play, set and save either format. Audio goes through render, which feeds fixed-size blocks and
// gathers the output for peak, pitch or exact comparison. Patches cross between formats as plug-in
// bytes, taken out of one host's state and wrapped in the other's, and state is read and loaded
// inside onHostThread. A control set on the LV2 instance needs one rendered block before its
// plug-in bytes are compared, while the host's own reading of it is current at once.
constexpr int rackControls = 64;
// Instances are loaded and prepared with this size, and render and the transport step by it, so
// the three have to change together.
constexpr int blockSize = 64;

struct Stereo
{
    std::vector<float> left, right;
};

// A transport that plays from bar 1 and moves with every block.
struct MovingTransport
{
    // The head holds the position the plug-in reads during a block. The rate has to match the one
    // the instance is prepared with, or the beats drift against the audio.
    HostPlayHead head;
    double rate;
    double bpm;
    // Start of the next block to be published, in samples; advance moves it on only after
    // publishing.
    juce::int64 sample = 0;

    // Publishes the position of the coming block and then steps past it, so it has to run before
    // processBlock. At 48000 Hz and 120 bpm, sample 96000 is 2 seconds in, which gives ppq 4.0,
    // bar start 4.0 and bar count 1. A call with 0 samples publishes the start without moving.
    void advance(int samples)
    {
        juce::AudioPlayHead::PositionInfo info;
        const double ppq = static_cast<double>(sample) / rate * bpm / 60.0;
        info.setBpm(bpm);
        info.setIsPlaying(true);
        info.setTimeInSamples(sample);
        info.setPpqPosition(ppq);
        // Four quarter notes make a bar in 4/4: ppq 5.5 gives floor(1.375) = 1, so the bar began
        // at 4.0. Another time signature would need another divisor here and in the bar count.
        info.setPpqPositionOfLastBarStart(4.0 * std::floor(ppq / 4.0));
        info.setBarCount(static_cast<juce::int64>(ppq / 4.0));
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature { 4, 4 });
        head.position = info;
        sample += samples;
    }
};

// Renders blocks with `first` in the first one, the transport (if any) moving with the blocks.
Stereo render(juce::AudioPluginInstance& instance, int blocks, juce::MidiBuffer first, MovingTransport* transport = nullptr)
{
    instance.setPlayHead(transport != nullptr ? &transport->head : nullptr);
    Stereo out;
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        if (transport != nullptr)
            transport->advance(blockSize);
        // processBlock works in place and the plug-in has stereo input, so without the clear the
        // last block's output would come back as this block's input.
        buffer.clear();
        instance.processBlock(buffer, first);
        // The events belong to the first block alone; left in the buffer, the note would be struck
        // again in every block.
        first.clear();
        out.left.insert(out.left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
        out.right.insert(out.right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + blockSize);
    }
    // The transport belongs to the caller and may be gone before the instance, so the instance
    // must not keep a pointer to its head.
    instance.setPlayHead(nullptr);
    return out;
}

// The event sits at offset 0 on channel 1, so it falls on the first sample of the block that
// carries it.
juce::MidiBuffer note(int number, bool on)
{
    juce::MidiBuffer midi;
    midi.addEvent(on ? juce::MidiMessage::noteOn(1, number, 1.0f) : juce::MidiMessage::noteOff(1, number), 0);
    return midi;
}

// Gives 0 when from lies at or past the end. A NaN sample never wins the std::max and so goes
// unnoticed here, which is why the pitch test checks for finite samples separately.
float peak(const std::vector<float>& x, std::size_t from)
{
    float p = 0.0f;
    for (std::size_t i = from; i < x.size(); ++i)
        p = std::max(p, std::abs(x[i]));
    return p;
}

// Rounds up to whole blocks, so a render is at least as long as asked: 1 second at 44100 Hz is
// 689.06 blocks, hence 690 blocks or 44160 samples.
int blocksFor(double seconds, double rate)
{
    return static_cast<int>(std::ceil(seconds * rate / blockSize));
}

// The same seed gives the same values in the same control order, which lets a test put both
// formats on equal settings without copying values across.
void setControls(juce::AudioPluginInstance& instance, juce::int64 seed)
{
    juce::Random random(seed);
    for (auto* p : rackControlsOf(instance))
        p->setValue(random.nextFloat());
}

// The result is still in the wrapping of the instance's format. vst3PluginBytes or lv2PluginBytes
// has to take the plug-in's own bytes out before the formats can be compared.
juce::MemoryBlock hostState(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock bytes;
    instance.getStateInformation(bytes);
    return bytes;
}

void loadHostState(juce::AudioPluginInstance& instance, const juce::MemoryBlock& bytes)
{
    instance.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
}

// Both formats given the same plug-in bytes play the same MIDI with the same moving transport.
struct BothFormats
{
    Stereo fromVst3, fromLv2;
};

// A failed load returns empty channels, which expectSameBits reports through its check that the
// output is not empty. Fresh instances are used for each call, so no sound or setting is left over
// from an earlier one.
BothFormats playBoth(BuiltLv2Host& host, const juce::MemoryBlock& pluginBytes, double bpm, const juce::MidiBuffer& midi)
{
    auto vst3 = loadHostedBundle(48000.0, blockSize);
    auto lv2 = host.load(48000.0, blockSize);
    if (vst3 == nullptr || lv2 == nullptr)
        return {};
    onHostThread([&] {
        loadHostState(*vst3, vst3HostState(pluginBytes));
        // The LV2 wrapping is built around a state of this very instance, with the plug-in bytes
        // put into it; the VST3 wrapping needs the bytes alone.
        loadHostState(*lv2, lv2HostState(hostState(*lv2), pluginBytes));
    });
    vst3->prepareToPlay(48000.0, blockSize);
    lv2->prepareToPlay(48000.0, blockSize);
    // Each format gets its own transport, since render moves it: with a shared one, the second
    // format would start 1125 blocks, or 72000 samples, into the song.
    MovingTransport forVst3 { {}, 48000.0, bpm }, forLv2 { {}, 48000.0, bpm };
    return { render(*vst3, blocksFor(1.5, 48000.0), midi, &forVst3), render(*lv2, blocksFor(1.5, 48000.0), midi, &forLv2) };
}

// Compares without tolerance, so one rounding difference between the formats fails, and so would a
// NaN on both sides. The sample index in the message shows where they part.
void expectSameBits(const BothFormats& both)
{
    ASSERT_EQ(both.fromLv2.left.size(), both.fromVst3.left.size());
    ASSERT_FALSE(both.fromLv2.left.empty());
    for (std::size_t i = 0; i < both.fromVst3.left.size(); ++i)
    {
        ASSERT_EQ(both.fromLv2.left[i], both.fromVst3.left[i]) << "sample " << i;
        ASSERT_EQ(both.fromLv2.right[i], both.fromVst3.right[i]) << "sample " << i;
    }
}

// A rack that plays the host's transport: the beat's phase on the left, the running gate on the
// right.
juce::MemoryBlock transportRackBytes()
{
    MorvaProcessor processor;
    PatchSnapshot patch;
    patch.modules = { test_support::defaultPlacement(1, ModuleType::midiPulseBridge, 0),
                      test_support::defaultPlacement(2, ModuleType::audioOutput, 12) };
    patch.modules[0].parameters[2] = 1.0f; // CLOCK SOURCE: the host
    // Module 1 feeds module 2 twice: its port 5 goes to port 0, the left channel, and its port 2
    // to port 1, the right.
    patch.cables = { CablePlacement { 1, 1, 5, 2, 0, 0 }, CablePlacement { 2, 1, 2, 2, 1, 0 } };
    // Ids 1 and 2 were given out by hand above, for modules and cables alike, so the counters have
    // to continue at 3 to keep ids unique.
    patch.nextModuleId = 3;
    patch.nextCableId = 3;
    processor.applyPatchSnapshot(std::move(patch), GraphUpdateKind::edit, false);
    // These bytes come straight from the processor with no host wrapping, which is the form
    // playBoth takes.
    juce::MemoryBlock bytes;
    processor.getStateInformation(bytes);
    return bytes;
}

class HostedLv2 : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests can use both instances
    // without checking for null.
    void SetUp() override
    {
        ASSERT_EQ(host.typeCount(), 1) << MORVA_LV2_URI << " in " << MORVA_LV2_BUNDLE;
        lv2 = host.load(48000.0, blockSize);
        ASSERT_NE(lv2, nullptr);
        vst3 = loadHostedBundle(48000.0, blockSize);
        ASSERT_NE(vst3, nullptr) << MORVA_VST3_BUNDLE;
    }

    // Declared before the instances so that it is destroyed after them, since members go in
    // reverse order.
    BuiltLv2Host host;
    std::unique_ptr<juce::AudioPluginInstance> lv2, vst3;
};
} // namespace

TEST_F(HostedLv2, DescribesOneStereoInstrumentByKeltoAudioWithMidiIn)
{
    const juce::PluginDescription& d = host.description();
    EXPECT_EQ(d.name, "Kelto Redivad Morva");
    EXPECT_EQ(d.manufacturerName, "Kelto Audio");
    EXPECT_EQ(d.category, "Instrument Plugin");
    EXPECT_TRUE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 2);
    EXPECT_EQ(d.numOutputChannels, 2);
    // The description is what the host read from the bundle; these counts come from the loaded
    // instance, and the two have to agree.
    EXPECT_EQ(lv2->getMainBusNumInputChannels(), 2);
    EXPECT_EQ(lv2->getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE(lv2->acceptsMidi());
}

TEST_F(HostedLv2, RackControlsHaveTheVst3sNamesRangesAndValues)
{
    const RackControls fromLv2 = rackControlsOf(*lv2);
    const RackControls fromVst3 = rackControlsOf(*vst3);
    EXPECT_EQ(lv2->getParameters().size(), rackControls + 1) << "the rack controls and the enabled port";
    for (int i = 0; i < rackControls; ++i)
    {
        auto* p = fromLv2[static_cast<std::size_t>(i)];
        auto* v = fromVst3[static_cast<std::size_t>(i)];
        ASSERT_NE(p, nullptr) << "Rack Control " << i + 1;
        ASSERT_NE(v, nullptr) << "Rack Control " << i + 1;
        EXPECT_TRUE(p->isAutomatable()) << i;
        EXPECT_EQ(p->getDefaultValue(), v->getDefaultValue()) << i;
        EXPECT_EQ(p->getValue(), v->getValue()) << i;
        // Both ends and a value between them have to read back exactly. A control that snapped to
        // steps or had another range would change 0.37.
        for (const float normalised : { 0.0f, 0.37f, 1.0f })
        {
            p->setValue(normalised);
            EXPECT_EQ(p->getValue(), normalised) << i;
        }
    }
}

TEST_F(HostedLv2, NotePlaysAt440HzAndDecaysAfterNoteOffAtBothRates)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        lv2->prepareToPlay(rate, blockSize);
        const Stereo held = render(*lv2, blocksFor(1.0, rate), note(69, true));
        // Skips the attack: 0.2 seconds is 8820 samples at 44100 Hz. Level and pitch are measured
        // after that.
        const auto settle = static_cast<std::size_t>(0.2 * rate);
        for (const auto* channel : { &held.left, &held.right })
            for (float x : *channel)
                ASSERT_TRUE(std::isfinite(x) && std::abs(x) <= 8.0f) << rate;
        const float playing = peak(held.left, settle);
        EXPECT_GT(playing, 0.01f) << rate;
        EXPECT_GT(peak(held.right, settle), 0.01f) << rate;
        // Three percent of 440 is 13.2, so 426.8 to 453.2 Hz passes. An instance still running at
        // the other sample rate would be far outside.
        EXPECT_NEAR(risingCrossingRate(held.left, settle, held.left.size(), rate), 440.0, 440.0 * 0.03) << rate;

        // The note is still held from the render before, so this one starts with its release. Only
        // the last half second of the three is measured, and it must be below a tenth of the held
        // level.
        const Stereo released = render(*lv2, blocksFor(3.0, rate), note(69, false));
        EXPECT_LT(peak(released.left, static_cast<std::size_t>(2.5 * rate)), playing * 0.1f) << rate;
        lv2->releaseResources();
    }
}

TEST_F(HostedLv2, AutomatedOutputLevelSilencesTheRack)
{
    lv2->prepareToPlay(48000.0, blockSize);
    EXPECT_GT(peak(render(*lv2, blocksFor(0.5, 48000.0), note(60, true)).left, 4800), 0.01f);
    // Index 3 is the fourth control, as the list counts from zero.
    rackControlsOf(*lv2)[3]->setValueNotifyingHost(0.0f); // MAIN OUTPUT level
    // No note-off was sent, so the silence can only come from the level. The first 12000 samples,
    // a quarter of a second, are left out to give the change time to take effect.
    EXPECT_LT(peak(render(*lv2, blocksFor(0.5, 48000.0), {}).left, 12000), 1e-4f);
}

TEST_F(HostedLv2, SameStateAndMidiGiveTheVst3sOutputBits)
{
    juce::MemoryBlock pluginBytes;
    onHostThread([&] {
        setControls(*vst3, 8201);
        // Missing plug-in bytes become an empty block, which the size check after the lambda
        // reports.
        pluginBytes = vst3PluginBytes(hostState(*vst3)).value_or(juce::MemoryBlock());
    });
    ASSERT_GT(pluginBytes.getSize(), 0u);
    const BothFormats both = playBoth(host, pluginBytes, 120.0, note(57, true));
    expectSameBits(both);
    // Two silent outputs would also be equal, so the comparison counts only if something was
    // heard.
    EXPECT_GT(peak(both.fromLv2.left, 0), 0.01f) << "the note sounds";
}

TEST_F(HostedLv2, HostTransportReachesTheRackAsInTheVst3)
{
    const juce::MemoryBlock pluginBytes = transportRackBytes();
    std::vector<Stereo> byTempo;
    for (const double bpm : { 97.0, 143.0 })
    {
        const BothFormats both = playBoth(host, pluginBytes, bpm, {});
        SCOPED_TRACE(bpm);
        expectSameBits(both);
        EXPECT_GT(peak(both.fromLv2.right, 0), 0.1f) << "the transport runs";
        byTempo.push_back(both.fromLv2);
    }
    // After 1.5 seconds the beat stands at 2.425 for 97 bpm and at 3.575 for 143, so equal outputs
    // would mean that the tempo was ignored.
    EXPECT_NE(byTempo[0].left, byTempo[1].left) << "the beat follows the host's tempo";
}

// A patch moves between the formats unchanged: the plug-in bytes the one saved are the bytes the
// other saves after loading them, also after blocks in which the LV2 read its rack-control ports
// (an LV2 host state holds their values beside the plug-in bytes; here both agree, as in a state
// the host saved itself).
TEST_F(HostedLv2, StateMovesBetweenTheFormatsUnchanged)
{
    juce::MemoryBlock fromVst3;
    std::array<float, rackControls> set {};
    onHostThread([&] {
        setControls(*vst3, 8202);
        for (int i = 0; i < rackControls; ++i)
            set[static_cast<std::size_t>(i)] = rackControlsOf(*vst3)[static_cast<std::size_t>(i)]->getValue();
        fromVst3 = vst3PluginBytes(hostState(*vst3)).value_or(juce::MemoryBlock());
    });
    ASSERT_GT(fromVst3.getSize(), 0u);

    lv2->prepareToPlay(48000.0, blockSize);
    // JUCE's LV2 host delivers the values it set in the next block.
    onHostThread([&] { setControls(*lv2, 8202); });
    (void) render(*lv2, 1, {});
    // The LV2 instance was set from the same seed first, so the port values in its host state
    // agree with the plug-in bytes put beside them. Otherwise the ports could overwrite the loaded
    // controls in the next block.
    onHostThread([&] { loadHostState(*lv2, lv2HostState(hostState(*lv2), fromVst3)); });
    (void) render(*lv2, 1, {});
    for (int i = 0; i < rackControls; ++i)
        EXPECT_NEAR(rackControlsOf(*lv2)[static_cast<std::size_t>(i)]->getValue(), set[static_cast<std::size_t>(i)], 1e-6f)
            << "Rack Control " << i + 1;
    (void) render(*lv2, 4, {});
    std::optional<juce::MemoryBlock> lv2Saved;
    onHostThread([&] { lv2Saved = lv2PluginBytes(hostState(*lv2)); });
    ASSERT_TRUE(lv2Saved.has_value());
    EXPECT_EQ(*lv2Saved, fromVst3) << "VST3 to LV2";

    // The fixture's VST3 already holds the first patch, so a new instance shows that the values
    // really came from the loaded state.
    auto fresh = loadHostedBundle(48000.0, blockSize);
    ASSERT_NE(fresh, nullptr);
    std::optional<juce::MemoryBlock> vst3Saved;
    // The LV2 host delivers the values it set in the next block.
    onHostThread([&] { setControls(*lv2, 8203); });
    (void) render(*lv2, 1, {});
    onHostThread([&] {
        lv2Saved = lv2PluginBytes(hostState(*lv2));
        loadHostState(*fresh, vst3HostState(lv2Saved.value_or(juce::MemoryBlock())));
        vst3Saved = vst3PluginBytes(hostState(*fresh));
    });
    // Checked out here because an ASSERT inside the lambda would leave only the lambda and let the
    // test go on.
    ASSERT_TRUE(lv2Saved.has_value() && vst3Saved.has_value());
    // The second patch has to differ from the first, or the way back could pass on bytes left from
    // the way there.
    EXPECT_NE(*lv2Saved, fromVst3);
    EXPECT_EQ(*vst3Saved, *lv2Saved) << "LV2 to VST3";
}

// JUCE's own host check: a control set after a state was taken reads the state's value again at
// once when that state is restored, before any block.
TEST_F(HostedLv2, RestoredStateReadsBackBeforeAnyBlock)
{
    lv2->prepareToPlay(48000.0, blockSize);
    for (const juce::int64 seed : { 8301, 8302, 8303 })
    {
        std::array<float, rackControls> saved {};
        std::array<float, rackControls> restored {};
        onHostThread([&] { setControls(*lv2, seed); });
        (void) render(*lv2, 1, {});
        onHostThread([&] {
            for (int i = 0; i < rackControls; ++i)
                saved[static_cast<std::size_t>(i)] = rackControlsOf(*lv2)[static_cast<std::size_t>(i)]->getValue();
            // Other values, seed 8401 after 8301 for example, are set between saving and loading,
            // so a restore that did nothing would show. No block is rendered before the controls
            // are read.
            const juce::MemoryBlock state = hostState(*lv2);
            setControls(*lv2, seed + 100);
            loadHostState(*lv2, state);
            for (int i = 0; i < rackControls; ++i)
                restored[static_cast<std::size_t>(i)] = rackControlsOf(*lv2)[static_cast<std::size_t>(i)]->getValue();
        });
        // The host's state keeps its port values to about eight digits.
        for (int i = 0; i < rackControls; ++i)
            EXPECT_NEAR(restored[static_cast<std::size_t>(i)], saved[static_cast<std::size_t>(i)], 1e-6f) << seed << " Rack Control " << i + 1;
    }
}

// The bundle's presets are "Current Rack" and the installed examples by title; choosing an example
// sets the rack controls to its values at once and loads its rack.
TEST_F(HostedLv2, ExamplesAreTheBundlesPresets)
{
    const auto examples = examplePatchEntries(installedExamplesFolder());
    ASSERT_FALSE(examples.empty());
    juce::StringArray expected { "Current Rack" }, listed;
    for (const auto& e : examples)
        expected.add(e.name);
    for (int i = 0; i < lv2->getNumPrograms(); ++i)
        listed.add(lv2->getProgramName(i));
    // Both lists are sorted, so the test fixes which presets exist but not their order.
    expected.sort(false);
    listed.sort(false);
    EXPECT_EQ(listed, expected);

    const ExamplePatchEntry& chosen = examples.back();
    const auto example = readPatchFile(chosen.file).snapshot;
    ASSERT_TRUE(example.has_value());
    // Programs are found by name, as their order is not relied on; -1 means that the title is not
    // listed and fails the check below.
    const int program = [&] {
        for (int i = 0; i < lv2->getNumPrograms(); ++i)
            if (lv2->getProgramName(i) == chosen.name)
                return i;
        return -1;
    }();
    ASSERT_GE(program, 0);
    lv2->prepareToPlay(48000.0, blockSize);
    onHostThread([&] { lv2->setCurrentProgram(program); });
    for (std::size_t s = 0; s < rackControls; ++s)
        EXPECT_EQ(rackControlsOf(*lv2)[s]->getValue(), example->hostControls[s].value) << "Rack Control " << s + 1;

    // A save right after the choice (no block, no message between) saves the example, and so does
    // one after blocks, when the plug-in has loaded it on its own message thread.
    for (const char* when : { "right after the choice", "after blocks" })
    {
        std::optional<juce::MemoryBlock> bytes;
        onHostThread([&] { bytes = lv2PluginBytes(hostState(*lv2)); });
        const auto saved = bytes ? readPluginState(bytes->getData(), bytes->getSize()) : std::nullopt;
        ASSERT_TRUE(saved.has_value()) << when;
        EXPECT_EQ(saved->guide.title, example->guide.title) << when;
        EXPECT_EQ(saved->modules.size(), example->modules.size()) << when;
        for (std::size_t s = 0; s < rackControls; ++s)
            EXPECT_EQ(saved->hostControls[s].value, example->hostControls[s].value)
                << when << " Rack Control " << s + 1;
        // The first pass saves before any block has run, and these blocks prepare the second. The
        // sleeps give the plug-in's message thread at least 100 ms in all to load the example.
        for (int b = 0; b < 10; ++b)
        {
            (void) render(*lv2, 1, {});
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

TEST_F(HostedLv2, RenderThreadAllocatesNothingFromTheFirstBlock)
{
#if MORVA_SANITIZED
    GTEST_SKIP() << "sanitizer runtimes allocate on their own";
#else
    lv2->prepareToPlay(48000.0, blockSize);
    MovingTransport transport { {}, 48000.0, 120.0 };
    // Publishes sample 0 without moving, so the head already holds a position when it is attached.
    transport.advance(0);
    lv2->setPlayHead(&transport.head);
    // Written by the render thread and read only after join, so they need no lock.
    std::size_t allocations = 0, frees = 0;
    float loudest = 0.0f;
    // The host's own render thread, as a real host calls the plug-in, counted from its first block.
    std::thread renderThread([&] {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        // Room for the note is reserved before the counter starts; otherwise the test's own
        // addEvent could be counted against the plug-in.
        midi.ensureSize(256);
        AllocationCounter counter;
        for (int b = 0; b < 512; ++b)
        {
            if (b == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 69, 1.0f), 0);
            transport.advance(blockSize);
            buffer.clear();
            lv2->processBlock(buffer, midi);
            midi.clear();
            loudest = std::max(loudest, buffer.getMagnitude(0, 0, blockSize));
        }
        // Read before the buffers go out of scope, so that freeing them is not counted.
        allocations = counter.allocations();
        frees = counter.deallocations();
    });
    renderThread.join();
    lv2->setPlayHead(nullptr);
    // A plug-in that rendered nothing would also allocate nothing, so the note has to be heard.
    EXPECT_GT(loudest, 0.01f) << "the note sounds";
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
#endif
}

} // namespace kelto::morva::test
