// The built LV2 bundle, hosted as a DAW would, finds the decoder process inside its own bundle: a
// saved reference without a content hash decodes there, and the committed reference (now with the
// content's hash) shows in the state the host reads back.
#include "plugin/lv2/HostedLv2.h"
#include "plugin/samples/SampleFixtures.h"

#include <string_view>

using namespace samples_test;
using namespace kelto::morva::test;

using HostedLv2Decoder = ProcessorFixture;

TEST_F(HostedLv2Decoder, BundleDecodesWithTheDecoderInsideIt)
{
    const juce::File f = folder.file("hosted.wav");
    ASSERT_TRUE(writeSample(f, 1, 48000.0, 900));
    const std::string hash = fileHash(f);
    {
        std::lock_guard lock(p.model.mutex);
        SampleAssetReference& ref = p.model.current.findModule(clipId)->samples[0];
        ref.location = f.getFullPathName().toStdString();
        ref.name = "hosted";
        p.model.bumpRevision();
    }
    juce::MemoryBlock state;
    p.getStateInformation(state);
    const auto holdsHash = [&](const juce::MemoryBlock& bytes) {
        return std::string_view(static_cast<const char*>(bytes.getData()), bytes.getSize()).find(hash) != std::string_view::npos;
    };
    ASSERT_FALSE(holdsHash(state));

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
        return bytes.has_value() && holdsHash(*bytes);
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!found() && std::chrono::steady_clock::now() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_TRUE(found()) << "the hosted plug-in decoded the file and stored its content hash";
}
