// The built LV2 bundle, hosted as a DAW would, finds the decoder process inside its own bundle: a
// saved reference without a content hash decodes there, and the committed reference (now with the
// content's hash) shows in the state the host reads back.
#include "plugin/lv2/HostedLv2.h"
#include "plugin/samples/SampleFixtures.h"

using namespace samples_test;
using namespace kelto::morva::test;

using HostedLv2Decoder = ProcessorFixture;

TEST_F(HostedLv2Decoder, BundleDecodesWithTheDecoderInsideIt)
{
    const auto named = stateNamingAnUnhashedSample();
    const juce::MemoryBlock& state = named.first;
    const std::string& hash = named.second;
    ASSERT_FALSE(holdsText(state, hash));

    BuiltLv2Host host;
    std::unique_ptr<juce::AudioPluginInstance> hosted = host.load(48000.0, 512);
    ASSERT_NE(hosted, nullptr);
    juce::MemoryBlock shape;
    hosted->getStateInformation(shape);
    const juce::MemoryBlock lv2State = lv2HostState(shape, state);
    hosted->setStateInformation(lv2State.getData(), static_cast<int>(lv2State.getSize()));

    const auto found = [&] {
        juce::MemoryBlock back;
        hosted->getStateInformation(back);
        const std::optional<juce::MemoryBlock> bytes = lv2PluginBytes(back);
        return bytes.has_value() && holdsText(*bytes, hash);
    };
    EXPECT_TRUE(dispatchUntil(found)) << "the hosted plug-in decoded the file and stored its content hash";
}
