// MIDI learn in the hosted bundle: a controller the host sends reaches a learned Rack Control in
// the block it arrives in, the saved state keeps the binding and the value it set, and the host
// hears of the move with no editor open.
#include "plugin/PluginStateTree.h"
#include "plugin/hosting/HostedBundle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace kelto::morva::test
{
namespace
{
// The plug-in's own state inside a JUCE host's state: the component's base64 block.
juce::MemoryBlock componentState(const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize())))
        if (auto* element = xml->getChildByName("IComponent"))
            component.fromBase64Encoding(element->getAllSubText());
    return component;
}

juce::MemoryBlock hostStateOf(const juce::MemoryBlock& component)
{
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(component.toBase64Encoding());
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary(state, bytes);
    return bytes;
}

constexpr double rate = 48000.0;
constexpr int blockSize = 64;

// The bundle, prepared, with controller 21 on channel 1 learned to Rack Control 3.
struct LearnedRackControl
{
    LearnedRackControl()
    {
        instance = loadHostedBundle(rate, blockSize);
        if (instance == nullptr)
            return;
        instance->prepareToPlay(rate, blockSize);
        juce::MemoryBlock bytes;
        onHostThread([&] { instance->getStateInformation(bytes); });
        const juce::MemoryBlock component = componentState(bytes);
        patch = readPluginState(component.getData(), component.getSize());
        if (!patch)
            return;
        patch->rackControlMidiBindings = { { 0, 21, 2, MidiLearnScale::linear } };
        const juce::MemoryBlock bound = hostStateOf(writePluginStateBytes(*patch));
        onHostThread([&] { instance->setStateInformation(bound.getData(), static_cast<int>(bound.getSize())); });
    }

    void sendController(int value)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 21, value), 10);
        buffer.clear();
        instance->processBlock(buffer, midi);
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::optional<PatchSnapshot> patch;
};

// What the host hears of one of its parameters, on whichever thread the plug-in tells it.
struct HeardValue : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float newValue) override { value.store(newValue); }
    void parameterGestureChanged(int, bool) override {}
    std::atomic<float> value { -1.0f };
};
} // namespace

TEST(HostedMidiLearn, AControllerFromTheHostMovesALearnedRackControl)
{
    LearnedRackControl rig;
    ASSERT_NE(rig.instance, nullptr);
    ASSERT_TRUE(rig.patch.has_value());
    rig.sendController(127);

    juce::MemoryBlock bytes;
    onHostThread([&] { rig.instance->getStateInformation(bytes); });
    const juce::MemoryBlock component = componentState(bytes);
    const auto saved = readPluginState(component.getData(), component.getSize());
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->rackControlMidiBindings, rig.patch->rackControlMidiBindings);
    EXPECT_EQ(saved->hostControls[2].value, 1.0f);
}

// With no editor open, the plug-in itself tells the host of the learned move: its automation lane
// and its project see the new value.
TEST(HostedMidiLearn, TheHostHearsALearnedMoveWithNoEditorOpen)
{
    LearnedRackControl rig;
    ASSERT_NE(rig.instance, nullptr);
    ASSERT_EQ(rig.instance->getActiveEditor(), nullptr);
    juce::AudioProcessorParameter& control = *rig.instance->getParameters()[2];
    ASSERT_NE(control.getValue(), 1.0f);
    HeardValue heard;
    control.addListener(&heard);
    rig.sendController(127);
    // The plug-in tells the host from its own message thread.
    for (int attempt = 0; attempt < 1000 && heard.value.load() != 1.0f; ++attempt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    control.removeListener(&heard);
    EXPECT_EQ(heard.value.load(), 1.0f);
    EXPECT_EQ(control.getValue(), 1.0f);
}

} // namespace kelto::morva::test
