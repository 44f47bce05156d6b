// MIDI learn in the hosted bundle: a controller the host sends reaches a learned Rack Control in
// the block it arrives in, and the saved state keeps the binding and the value it set.
#include "plugin/PluginStateTree.h"
#include "plugin/hosting/HostedBundle.h"

#include <gtest/gtest.h>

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
} // namespace

TEST(HostedMidiLearn, AControllerFromTheHostMovesALearnedRackControl)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 64;
    auto instance = loadHostedBundle(rate, blockSize);
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(rate, blockSize);

    juce::MemoryBlock bytes;
    onHostThread([&] { instance->getStateInformation(bytes); });
    juce::MemoryBlock component = componentState(bytes);
    auto patch = readPluginState(component.getData(), component.getSize());
    ASSERT_TRUE(patch.has_value());
    patch->rackControlMidiBindings = { { 0, 21, 2, MidiLearnScale::linear } };
    const juce::MemoryBlock bound = hostStateOf(writePluginStateBytes(*patch));
    onHostThread([&] { instance->setStateInformation(bound.getData(), static_cast<int>(bound.getSize())); });

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 21, 127), 10);
    buffer.clear();
    instance->processBlock(buffer, midi);

    onHostThread([&] { instance->getStateInformation(bytes); });
    component = componentState(bytes);
    const auto saved = readPluginState(component.getData(), component.getSize());
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->rackControlMidiBindings, patch->rackControlMidiBindings);
    EXPECT_EQ(saved->hostControls[2].value, 1.0f);
}

} // namespace kelto::morva::test
