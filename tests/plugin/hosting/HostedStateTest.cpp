// The host's state calls through the built bundle, made from a host thread with no block between
// them: what the host set is what it saves (also after blocks played with the transport running,
// whether the host then stops processing, simply stops calling process or plays on),
// a load is in place when the call returns, and two instances given one state play the same blocks
// from the first one on.
#include "plugin/hosting/HostedBundle.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kelto::morva::test
{
namespace
{
constexpr int rackControls = 64;
constexpr double rate = 48000.0;
constexpr int blockSize = 64;

using ControlValues = std::array<float, rackControls>;

ControlValues seededValues(juce::int64 seed)
{
    juce::Random random(seed);
    ControlValues values {};
    for (float& v : values)
        v = random.nextFloat();
    return values;
}

void setControls(juce::AudioPluginInstance& instance, const ControlValues& values)
{
    for (int i = 0; i < rackControls; ++i)
        instance.getParameters()[i]->setValue(values[static_cast<std::size_t>(i)]);
}

ControlValues readControls(juce::AudioPluginInstance& instance)
{
    ControlValues values {};
    for (int i = 0; i < rackControls; ++i)
        values[static_cast<std::size_t>(i)] = instance.getParameters()[i]->getValue();
    return values;
}

juce::MemoryBlock saveState(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock bytes;
    instance.getStateInformation(bytes);
    return bytes;
}

void loadState(juce::AudioPluginInstance& instance, const juce::MemoryBlock& bytes)
{
    instance.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
}

std::unique_ptr<juce::AudioPluginInstance> preparedInstance()
{
    auto instance = loadHostedBundle(rate, blockSize);
    if (instance != nullptr)
        instance->prepareToPlay(rate, blockSize);
    return instance;
}

// Blocks of 64 samples with the transport running, note 69 in the first; the left channel.
std::vector<float> play(juce::AudioPluginInstance& instance, int blocks)
{
    HostPlayHead head;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm(120.0);
    info.setIsPlaying(true);
    head.position = info;
    instance.setPlayHead(&head);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 69, 1.0f), 0);
    std::vector<float> left;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        instance.processBlock(buffer, midi);
        midi.clear();
        left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
    }
    instance.setPlayHead(nullptr);
    return left;
}

// Sets the controls and saves the state, on a host thread.
juce::MemoryBlock setAndSave(juce::AudioPluginInstance& instance, const ControlValues& values)
{
    juce::MemoryBlock bytes;
    onHostThread([&] {
        setControls(instance, values);
        bytes = saveState(instance);
    });
    return bytes;
}

// Loads the state and reads the controls back, on a host thread.
ControlValues loadAndRead(juce::AudioPluginInstance& instance, const juce::MemoryBlock& bytes)
{
    ControlValues read {};
    onHostThread([&] {
        loadState(instance, bytes);
        read = readControls(instance);
    });
    return read;
}

void expectControls(const ControlValues& read, const ControlValues& values)
{
    for (int i = 0; i < rackControls; ++i)
        EXPECT_EQ(read[static_cast<std::size_t>(i)], values[static_cast<std::size_t>(i)]) << "Rack Control " << i + 1;
}
} // namespace

TEST(HostedState, ValuesTheHostSetAreSavedAndAFreshInstanceReadsThemAtOnce)
{
    auto source = preparedInstance();
    ASSERT_NE(source, nullptr);
    const ControlValues values = seededValues(3501);
    const juce::MemoryBlock bytes = setAndSave(*source, values);

    auto fresh = preparedInstance();
    ASSERT_NE(fresh, nullptr);
    expectControls(loadAndRead(*fresh, bytes), values);
}

// A host that stops processing after blocks with its transport running.
TEST(HostedState, ValuesSetAfterPlayingStoppedAreSavedAndRestored)
{
    auto source = preparedInstance();
    ASSERT_NE(source, nullptr);
    (void) play(*source, 8);
    source->releaseResources();
    const ControlValues values = seededValues(3505);
    const juce::MemoryBlock bytes = setAndSave(*source, values);

    auto fresh = preparedInstance();
    ASSERT_NE(fresh, nullptr);
    (void) play(*fresh, 8);
    fresh->releaseResources();
    (void) setAndSave(*fresh, seededValues(3506));
    expectControls(loadAndRead(*fresh, bytes), values);
}

// A host that plays with its transport running, sets values on the edit controller and saves,
// either simply no longer calling process or after one more block that carries them.
TEST(HostedState, ValuesSetWhilePlayingAreSavedWhetherOrNotABlockFollows)
{
    for (const int blocksAfterSetting : { 0, 1 })
    {
        auto source = preparedInstance();
        ASSERT_NE(source, nullptr);
        (void) play(*source, 8);
        const ControlValues values = seededValues(3507 + blocksAfterSetting);
        onHostThread([&] { setControls(*source, values); });
        (void) play(*source, blocksAfterSetting);
        juce::MemoryBlock bytes;
        onHostThread([&] { bytes = saveState(*source); });

        auto fresh = preparedInstance();
        ASSERT_NE(fresh, nullptr);
        SCOPED_TRACE(blocksAfterSetting);
        expectControls(loadAndRead(*fresh, bytes), values);
    }
}

TEST(HostedState, AStateLoadedBackOverScrambledValuesRestoresThemAtOnce)
{
    auto instance = preparedInstance();
    ASSERT_NE(instance, nullptr);
    const ControlValues values = seededValues(3502);
    ControlValues read {};
    onHostThread([&] {
        setControls(*instance, values);
        const juce::MemoryBlock bytes = saveState(*instance);
        setControls(*instance, seededValues(3503));
        loadState(*instance, bytes);
        read = readControls(*instance);
    });
    expectControls(read, values);
}

TEST(HostedState, TwoInstancesGivenOneStatePlayTheSameBlocksFromTheFirst)
{
    auto source = preparedInstance();
    ASSERT_NE(source, nullptr);
    juce::MemoryBlock bytes;
    onHostThread([&] {
        setControls(*source, seededValues(3504));
        bytes = saveState(*source);
    });
    auto first = preparedInstance();
    auto second = preparedInstance();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    onHostThread([&] {
        loadState(*first, bytes);
        loadState(*second, bytes);
    });
    const std::vector<float> a = play(*first, 16);
    const std::vector<float> b = play(*second, 16);
    float peak = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_EQ(a[i], b[i]) << "sample " << i << " of block " << i / blockSize;
        peak = std::max(peak, std::abs(a[i]));
    }
    EXPECT_GT(peak, 0.0f) << "the note sounds";
}

} // namespace kelto::morva::test
