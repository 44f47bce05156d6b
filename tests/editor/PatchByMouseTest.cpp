// Patching by mouse in the plug-in's own editor: a cable dragged from the VCO's output to the main
// output's input is heard at the VCO's pitch, in this processor and in the built VST3 bundle given
// the saved state; the editor's UNDO silences the rack again. A second cable onto that input is
// told in the status line and counted on the jack.
#include "canvas/ModulePanel.h"
#include "editor/MorvaEditor.h"
#include "plugin/MorvaProcessor.h"
#include "support/DefaultPlacement.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kelto::morva;
namespace measure = kelto::morva::test;

namespace
{
using test_support::defaultPlacement;

constexpr std::uint32_t vcoId = 1;
constexpr std::uint32_t outputId = 2;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now,
                            position, now, 1, false);
}

class PatchByMouse : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PatchSnapshot patch;
        patch.modules = { defaultPlacement(vcoId, ModuleType::vco, 0),
                          defaultPlacement(outputId, ModuleType::audioOutput, moduleSpec(ModuleType::vco).widthHp + 2) };
        patch.nextModuleId = 3;
        patch.nextCableId = 1;
        processor.applyPatchSnapshot(patch, GraphUpdateKind::fullReplacement, false);
        processor.prepareToPlay(sampleRate, blockSize);
        editor.reset(dynamic_cast<MorvaEditor*>(processor.createEditorIfNeeded()));
        ASSERT_NE(editor, nullptr);
        editor->setVisible(true); // as a host window shows it; hit tests skip hidden components
    }
    void TearDown() override { editor.reset(); }

    // The jack of a module's port, checked to be what the editor has under that jack's centre.
    PortJack& reachableJack(std::uint32_t moduleId, std::uint8_t direction, std::uint8_t port)
    {
        for (const auto& panel : editor->rackCanvas.panels)
            if (panel->placement.id == moduleId)
                for (const auto& jack : panel->jacks)
                    if (jack->key.direction == direction && jack->key.portIndex == port)
                    {
                        const auto centre = editor->getLocalPoint(jack.get(), jack->getLocalBounds().getCentre());
                        EXPECT_EQ(editor->getComponentAt(centre), jack.get()) << "jack hidden at " << centre.toString();
                        return *jack;
                    }
        ADD_FAILURE() << "no jack";
        return *editor->rackCanvas.panels.front()->jacks.front();
    }

    // Renders a settling block, then half a second of the left channel.
    std::vector<float> listen()
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> left;
        for (int block = 0; block < 48; ++block)
        {
            buffer.clear();
            processor.processBlock(buffer, midi);
            if (block > 0)
                left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
        }
        return left;
    }

    // Presses on a VCO output (SINE by default) and drags to MAIN OUTPUT's LEFT input in steps.
    void dragVcoToMainOutput(std::uint8_t vcoOutput = 0)
    {
        auto& vcoSine = reachableJack(vcoId, portDirectionOutput, vcoOutput);
        auto& outputLeft = reachableJack(outputId, portDirectionInput, 0);
        const auto left = juce::ModifierKeys::leftButtonModifier;
        const auto press = vcoSine.getLocalBounds().toFloat().getCentre();
        const auto release = vcoSine.getLocalPoint(&outputLeft, outputLeft.getLocalBounds().toFloat().getCentre());
        vcoSine.mouseDown(mouseAt(vcoSine, press, left));
        for (int step = 1; step <= 8; ++step)
            vcoSine.mouseDrag(mouseAt(vcoSine, press + (release - press) * (static_cast<float>(step) / 8.0f), left));
        vcoSine.mouseUp(mouseAt(vcoSine, release, {}));
    }

    static void expectVcoHeard(const std::vector<float>& left)
    {
        ASSERT_TRUE(measure::allFinite(left));
        EXPECT_GT(measure::rms(left), 0.1);
        const double vcoHz = 261.6255798; // middle C: no pitch input, COARSE and FINE at 0
        EXPECT_NEAR(measure::zeroCrossingFrequency(left, sampleRate), vcoHz, 0.01 * vcoHz);
    }

    MorvaProcessor processor;
    std::unique_ptr<MorvaEditor> editor;
};
} // namespace

TEST_F(PatchByMouse, DraggedCableIsHeardAtTheVcosPitchAndUndoSilencesIt)
{
    EXPECT_EQ(measure::peak(listen()), 0.0f);

    dragVcoToMainOutput();
    ASSERT_EQ(editor->rackCanvas.patch.cables.size(), 1u);
    expectVcoHeard(listen());

    editor->timerCallback();
    ASSERT_TRUE(editor->undoButton.isEnabled());
    editor->undoButton.onClick();
    EXPECT_TRUE(editor->rackCanvas.patch.cables.empty());
    EXPECT_EQ(measure::peak(listen()), 0.0f);
}

TEST_F(PatchByMouse, ASecondCableOntoMainOutputLeftIsToldInTheStatusLineAndCountedOnTheJack)
{
    const auto statusLine = editor->statusLabel.getText();
    dragVcoToMainOutput();
    EXPECT_EQ(editor->statusLabel.getText(), statusLine) << "a first cable stacks onto nothing";
    EXPECT_EQ(reachableJack(outputId, portDirectionInput, 0).summedCables, 1);

    dragVcoToMainOutput(1);
    ASSERT_EQ(editor->rackCanvas.patch.cables.size(), 2u);
    EXPECT_EQ(editor->statusLabel.getText(), "MAIN OUTPUT LEFT now sums 2 cables");
    EXPECT_EQ(reachableJack(outputId, portDirectionInput, 0).summedCables, 2);
    editor->timerCallback();
    EXPECT_EQ(editor->statusLabel.getText(), "MAIN OUTPUT LEFT now sums 2 cables") << "held past the next tick";
}

#ifdef MORVA_VST3_BUNDLE
// The rack patched by mouse, saved as the host saves it, plays the same in the built VST3 bundle.
TEST_F(PatchByMouse, HostedBundlePlaysTheRackPatchedByMouse)
{
    if (!juce::File(MORVA_VST3_BUNDLE).exists())
        GTEST_SKIP() << "build the VST3 target first: " << MORVA_VST3_BUNDLE;
    dragVcoToMainOutput();
    juce::MemoryBlock state;
    processor.getStateInformation(state);

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, MORVA_VST3_BUNDLE);
    ASSERT_EQ(types.size(), 1);
    juce::String error;
    auto hosted = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
    ASSERT_NE(hosted, nullptr) << error;
    hosted->prepareToPlay(sampleRate, blockSize);
    // A VST3 host hands the plug-in's own bytes to its component; JUCE's host wraps them so.
    juce::XmlElement wrapped("VST3PluginState");
    wrapped.createNewChildElement("IComponent")->addTextElement(state.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary(wrapped, hostState);
    hosted->setStateInformation(hostState.getData(), static_cast<int>(hostState.getSize()));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> left;
    for (int block = 0; block < 48; ++block)
    {
        buffer.clear();
        hosted->processBlock(buffer, midi);
        if (block > 0)
            left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
    }
    expectVcoHeard(left);
    hosted->releaseResources();
}
#endif
