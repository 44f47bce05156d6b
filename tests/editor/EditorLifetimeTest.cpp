// Opening and closing the editor repeatedly, in process and in the built VST3 bundle hosted by JUCE.
#include "canvas/ModulePanel.h"
#include "editor/MorvaEditor.h"
#include "plugin/MorvaProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace kelto::morva;

// Opens and closes the editor around running audio, first on a processor in this process and then,
// when MORVA_VST3_BUNDLE is defined, on the plug-in loaded through JUCE's VST3 host. Each test
// prepares the processor, processes blocks with the editor open or closed, and checks what the
// editor leaves behind. The editor is destroyed before its processor each time.
TEST(EditorLifetime, ProcessorCreatesTheRackEditorAgainAndAgain)
{
    MorvaProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 6; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        auto* rack = dynamic_cast<MorvaEditor*>(editor.get());
        ASSERT_NE(rack, nullptr);
        EXPECT_EQ(rack->rackCanvas.panels.size(), 8u);
        EXPECT_EQ(processor.getActiveEditor(), editor.get());
        rack->timerCallback();
        processor.processBlock(buffer, midi);
        editor.reset();
        // The processor must be told that its editor is going. JUCE's createEditorIfNeeded returns
        // the active editor when there is one, so a stale pointer would be handed out on the next
        // pass.
        EXPECT_EQ(processor.getActiveEditor(), nullptr);
    }
}

TEST(EditorLifetime, AudioBlocksAllocateNothingWhileTheEditorEditsThePatch)
{
    MorvaProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    // One block runs before any counting, so work done only in the first block is not counted.
    processor.processBlock(buffer, midi);
    auto editor = std::make_unique<MorvaEditor>(processor);
    auto& panel = *editor->rackCanvas.panels[1];
    auto& knob = *panel.knobs.front();
    // The synchronous notification makes the edit happen before setValue returns, so the block
    // counted below is the one that meets it.
    knob.setValue(knob.getMaximum(), juce::sendNotificationSync); // one set-parameter command
    editor->timerCallback();
    {
        // The counter lives only in this scope, which keeps the editor's own destruction out of
        // the count.
        kelto::morva::test::AllocationCounter counter;
        processor.processBlock(buffer, midi);
        EXPECT_EQ(counter.allocations(), 0u);
    }
    editor.reset();
    kelto::morva::test::AllocationCounter counter;
    processor.processBlock(buffer, midi);
    EXPECT_EQ(counter.allocations(), 0u);
}

TEST(EditorLifetime, OutputMetersRunOnlyWhileTheEditorIsOpen)
{
    MorvaProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 1.0f), 0);
    // The highest activity over every port of every module; zero means that no meter is running.
    const auto loudestMeter = [&] {
        float loudest = 0.0f;
        for (const ModulePlacement& module : processor.model.snapshot().modules)
            for (std::size_t port = 0; port < modulePortCount; ++port)
                loudest = std::max(loudest, processor.engine->outputActivity(module.id, port));
        return loudest;
    };
    // The block's output stays in the buffer, so it is cleared before the next block takes it as
    // input.
    const auto play = [&] {
        processor.processBlock(buffer, midi);
        buffer.clear();
    };
    play();
    EXPECT_EQ(loudestMeter(), 0.0f);
    auto editor = std::make_unique<MorvaEditor>(processor);
    play();
    EXPECT_GT(loudestMeter(), 0.1f);
    editor.reset();
    play();
    // Closing has to bring the meters back to zero, not leave them at their last reading.
    EXPECT_EQ(loudestMeter(), 0.0f);
}

#ifdef MORVA_VST3_BUNDLE
TEST(EditorLifetime, HostedBundleOpensAndClosesItsEditorRepeatedly)
{
    if (!juce::File(MORVA_VST3_BUNDLE).exists())
        GTEST_SKIP() << "build the VST3 target first: " << MORVA_VST3_BUNDLE;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, MORVA_VST3_BUNDLE);
    ASSERT_EQ(types.size(), 1);
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
    ASSERT_NE(instance, nullptr) << error;
    instance->prepareToPlay(48000.0, 512);
    ASSERT_TRUE(instance->hasEditor());
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 8; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        EXPECT_GT(editor->getWidth(), 0);
        // Timers and repaints are delivered by the message loop, so without this the editor would
        // never tick.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100); // a tick or so
        buffer.clear();
        instance->processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
                ASSERT_TRUE(std::isfinite(buffer.getSample(c, s)));
        // Closed before the next pass asks for an editor, and on the last pass before
        // releaseResources.
        editor.reset();
    }
    instance->releaseResources();
}
#endif
