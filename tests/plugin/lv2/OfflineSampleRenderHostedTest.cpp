// The built bundles, hosted as a host that restores a state and bounces at once offline: the bell
// sampler example sounds in the first block of both formats.
#include "plugin/lv2/HostedLv2.h"
#include "plugin/samples/OfflineBellRender.h"

using namespace samples_test;
using namespace kelto::morva::test;

namespace
{
// Runs one offline bounce per table entry, so both formats go through the same steps and differ
// only in how they are loaded and how their state is wrapped. The order is that of a bounce:
// offline mode is set first, then the state is restored, then the instance is prepared and its
// first block measured.
constexpr int renderBlock = 512;
constexpr double renderRate = 48000.0;

struct Format
{
    const char* name;
    std::unique_ptr<juce::AudioPluginInstance> (*load)(BuiltLv2Host&);
    // Turns plug-in bytes into what this format's setStateInformation takes. The instance is
    // passed because the LV2 wrapping is built around its current state.
    juce::MemoryBlock (*hostState)(juce::AudioPluginInstance&, const juce::MemoryBlock&);
};

const Format formats[] = {
    { "VST3", [](BuiltLv2Host&) { return loadHostedBundle(renderRate, renderBlock); },
      [](juce::AudioPluginInstance&, const juce::MemoryBlock& bytes) { return vst3HostState(bytes); } },
    { "LV2", [](BuiltLv2Host& host) { return host.load(renderRate, renderBlock); },
      [](juce::AudioPluginInstance& hosted, const juce::MemoryBlock& bytes) {
          juce::MemoryBlock shape;
          hosted.getStateInformation(shape);
          return lv2HostState(shape, bytes);
      } },
};
} // namespace

TEST(HostedOfflineRender, RestoredBellSamplerSoundsInTheFirstBlockOfEachFormat)
{
    const juce::MemoryBlock state = bellSamplerState();
    ASSERT_GT(state.getSize(), 0u);
    BuiltLv2Host lv2;
    for (const Format& format : formats)
    {
        std::unique_ptr<juce::AudioPluginInstance> hosted = format.load(lv2);
        ASSERT_NE(hosted, nullptr) << format.name;
        hosted->setNonRealtime(true);
        const juce::MemoryBlock restored = format.hostState(*hosted, state);
        hosted->setStateInformation(restored.getData(), static_cast<int>(restored.getSize()));
        hosted->prepareToPlay(renderRate, renderBlock);
        // No block and no message loop run between the restore and this one, so the sample has to
        // be ready by now.
        const float peak = firstBlockPeakWithNote(*hosted, renderBlock);
        ASSERT_TRUE(std::isfinite(peak)) << format.name;
        EXPECT_GT(peak, 1.0e-3f) << format.name;
        hosted->releaseResources();
    }
}
