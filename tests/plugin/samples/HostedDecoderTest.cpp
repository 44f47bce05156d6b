// The built VST3 bundle, hosted as a DAW would, finds the decoder process inside its own bundle:
// a saved reference without a content hash decodes there, and the committed reference (now with
// the content's hash) shows in the state the host reads back.
#include "SampleFixtures.h"

#include <juce_audio_processors/juce_audio_processors.h>

using namespace samples_test;

using HostedDecoder = ProcessorFixture;

TEST_F(HostedDecoder, BundleDecodesWithTheDecoderInsideIt)
{
    const auto named = stateNamingAnUnhashedSample();
    const juce::MemoryBlock& state = named.first;
    const std::string& hash = named.second;
    ASSERT_GT(state.getSize(), 0u);
    ASSERT_FALSE(holdsText(state, hash));

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, MORVA_VST3_BUNDLE);
    ASSERT_EQ(types.size(), 1);
    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> hosted = format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
    ASSERT_NE(hosted, nullptr) << error;
    // JUCE's host wraps each side's state as base64 text in its own XML.
    juce::XmlElement wrapper("VST3PluginState");
    wrapper.createNewChildElement("IComponent")->addTextElement(state.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary(wrapper, wrapped);
    hosted->setStateInformation(wrapped.getData(), static_cast<int>(wrapped.getSize()));

    const auto found = [&] {
        juce::MemoryBlock back;
        hosted->getStateInformation(back);
        const std::unique_ptr<juce::XmlElement> xml = juce::AudioProcessor::getXmlFromBinary(back.getData(), static_cast<int>(back.getSize()));
        juce::MemoryBlock component;
        return xml != nullptr && xml->getChildByName("IComponent") != nullptr
            && component.fromBase64Encoding(xml->getChildByName("IComponent")->getAllSubText()) && holdsText(component, hash);
    };
    EXPECT_TRUE(dispatchUntil(found)) << "the hosted plug-in decoded the file and stored its content hash";
}
