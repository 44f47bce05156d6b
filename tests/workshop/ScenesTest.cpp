// SCENES: store, recall, clear, the morph settings and the morph slider's gesture.
#include "WorkshopFixture.h"

#include "engine/PerformanceParameter.h"
#include "workshop/LabVariation.h"

using namespace workshop_test;

namespace
{
// Adds the two set-up steps that the morph tests share. Storing must come before enabling, since a
// morph is refused until two scenes hold values.
class Scenes : public WorkshopFixture
{
protected:
    // Leaves two scenes that differ in one value, the VCF's parameter 0: 1800 in the first and 500
    // in the second. Each store adds undo steps, so callers take their baseline after this.
    void storeTwoScenes()
    {
        panel->selectPage(3);
        panel->sceneStoreButtons[0].onClick();
        processor.setModuleParameter(vcfId, 0, 500.0f);
        panel->sceneStoreButtons[1].onClick();
    }
    void enableMorph()
    {
        // The state is set silently and the handler is then called once by hand. Sending a
        // notification here would run it a second time.
        panel->morphEnableButton.setToggleState(true, juce::dontSendNotification);
        panel->morphEnableButton.onClick();
    }
};

// The text counts rack controls from 1, so its 56 is slot index 55 in the morph checks.
constexpr const char* refusal = "Store two scenes first. DAW Rack Control 56 must be free for morph.";
} // namespace

TEST_F(Scenes, StoreCapturesEveryPerformanceParameterAsOneStep)
{
    panel->sceneNameEditors[0].setText("Bright", false);
    // Slot 57 is the second macro, so its position must turn up at index 1 of the scene's macros.
    processor.hostParameters[57]->setValueNotifyingHost(0.4f);
    const auto steps = undoSteps();
    panel->sceneStoreButtons[0].onClick();
    EXPECT_EQ(undoSteps(), steps + 1);
    const PatchScene scene = live().workshop.scenes[0];
    EXPECT_EQ(scene.name, "Bright");
    EXPECT_NEAR(scene.macros[1], 0.4f, 1e-6f);
    // Counted from the module specs, so the test still holds when a module gains or loses a
    // performance parameter.
    std::size_t expected = 0;
    for (const auto& m : live().modules)
        for (std::size_t p = 0; p < moduleSpec(m.type).parameters.size(); ++p)
            expected += performanceParameter(m.type, p) ? 1u : 0u;
    ASSERT_EQ(scene.values.size(), expected);
    // The MIDI module comes first in the patch but has no performance parameter, so the first
    // captured value belongs to the VCO.
    EXPECT_EQ(scene.values[0].module, vcoId);
    EXPECT_EQ(panel->statusLabel.getText(), "Scene stored. Undo restores the previous scene.");
    EXPECT_TRUE(panel->sceneRecallButtons[0].isEnabled());
    EXPECT_TRUE(panel->sceneClearButtons[0].isEnabled());
    EXPECT_EQ(patchChanges, std::vector<bool> { false });
}

TEST_F(Scenes, RecallRestoresValuesAndMacroPositionsAsOneStep)
{
    // Taken before any change, so the scene holds cutoff 1800 and every macro at its starting
    // position.
    panel->sceneStoreButtons[0].onClick();
    processor.setModuleParameter(vcfId, 0, 500.0f);
    processor.hostParameters[56]->setValueNotifyingHost(0.9f);
    processor.assignHostControl(57, lfoId, 1); // macro 2's slot bound as an ordinary rack control
    // Read after the three changes above, so that only the recall itself is counted.
    const auto steps = undoSteps();
    panel->sceneRecallButtons[0].onClick();
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_FLOAT_EQ(parameter(vcfId, 0), 1800.0f);
    // Back from 0.9 to 0, the position the macro had when the scene was stored.
    EXPECT_FLOAT_EQ(processor.hostParameters[56]->getValue(), 0.0f);
    // The bound slot reports its parameter (LFO depth 5 of 0..10), not the scene's macro position.
    EXPECT_FLOAT_EQ(processor.hostParameters[57]->getValue(), 0.5f);
    EXPECT_EQ(panel->statusLabel.getText(), "Scene recalled. Morph disabled; Undo returns to your previous sound.");

    // An empty scene: nothing at all.
    panel->setStatus("before");
    // The callback is called directly, so the handler itself has to notice that the third scene
    // holds nothing.
    panel->sceneRecallButtons[2].onClick();
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(panel->statusLabel.getText(), "before");
}

TEST_F(Scenes, MorphNeedsTwoStoredScenesAndAFreeRackControl)
{
    panel->selectPage(3);
    const auto steps = undoSteps();
    // No scene is stored yet. The refusal must also put the button back to off, since the helper
    // had already switched it on.
    enableMorph();
    EXPECT_FALSE(panel->morphEnableButton.getToggleState());
    EXPECT_EQ(panel->statusLabel.getText(), refusal);
    EXPECT_EQ(undoSteps(), steps);

    storeTwoScenes();
    // A new baseline, because storing the scenes added steps of its own.
    const auto stored = undoSteps();
    enableMorph();
    EXPECT_EQ(undoSteps(), stored + 1);
    EXPECT_TRUE(live().workshop.enabled);
    EXPECT_TRUE(panel->morphSlider.isEnabled());
    // The macro knobs are disabled while the morph runs.
    for (auto& knob : panel->macroSliders)
        EXPECT_FALSE(knob.isEnabled());

    // Lab variations are refused while the morph runs, with no step.
    panel->variationButtons[3].onClick();
    // Compared with the constant from LabVariation.h, so a change of wording needs no edit here.
    EXPECT_EQ(panel->statusLabel.getText(), labMorphRefusal);
    EXPECT_EQ(undoSteps(), stored + 1);

    // Choosing an empty scene for side B is refused like an enable.
    panel->morphSceneB.setSelectedId(4, juce::sendNotificationSync);
    EXPECT_EQ(panel->statusLabel.getText(), refusal);
    // Unlike a refused enable, a refused scene choice leaves the running morph on.
    EXPECT_TRUE(live().workshop.enabled);
    EXPECT_EQ(live().workshop.b, 1);

    // Recall switches the morph off.
    panel->sceneRecallButtons[0].onClick();
    EXPECT_FALSE(live().workshop.enabled);
    EXPECT_FALSE(panel->morphSlider.isEnabled());
}

TEST_F(Scenes, ClearEmptiesTheSceneAndSwitchesTheMorphOff)
{
    storeTwoScenes();
    // The third scene is stored only so that there is one to clear.
    panel->sceneStoreButtons[2].onClick();
    enableMorph();
    ASSERT_TRUE(live().workshop.enabled);
    // A marker text: clearing succeeds without writing a status message, so it must survive.
    panel->setStatus("kept");
    const auto steps = undoSteps();
    panel->sceneClearButtons[2].onClick();
    // Emptying the scene and switching the morph off belong to one step, so a single undo covers
    // both.
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_FALSE(live().workshop.enabled);
    EXPECT_TRUE(live().workshop.scenes[2].values.empty());
    EXPECT_EQ(panel->statusLabel.getText(), "kept");
    EXPECT_EQ(panel->sceneNameEditors[2].getText(), "Scene 3");
}

TEST_F(Scenes, MorphDragIsOneStepAndOneHostGesture)
{
    storeTwoScenes();
    enableMorph();
    const auto steps = undoSteps();
    // The three changes that follow lie within one drag, so they must give one undo step and one
    // host gesture.
    panel->morphSlider.onDragStart();
    for (const double v : { 0.2, 0.5, 0.75 })
        panel->morphSlider.setValue(v, juce::sendNotificationSync);
    panel->morphSlider.onDragEnd();
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(host.begins[55], 1);
    EXPECT_EQ(host.ends[55], 1);
    // No gesture may stay open after the drag.
    EXPECT_EQ(processor.hostGestureOpen[55], 0u);
    // The host ends on the last value of the drag, not on the first or an average.
    EXPECT_FLOAT_EQ(processor.hostParameters[55]->getValue(), 0.75f);
    EXPECT_EQ(panel->morphSlider.getTextFromValue(0.25), "25.0% A > B");
}

TEST_F(Scenes, DepthAndCvSourceAreStored)
{
    panel->selectPage(3);
    panel->morphCvSource.setSelectedId(3, juce::sendNotificationSync); // ORBIT LFO / SINE
    // Item 3 follows NONE and the MIDI velocity output, so it stands for the LFO's first output,
    // port 0.
    EXPECT_EQ(live().workshop.cv, lfoId);
    EXPECT_EQ(live().workshop.port, 0);
    const auto steps = undoSteps();
    panel->morphDepth.setValue(-0.5, juce::sendNotificationSync); // typed: no mouse button down
    EXPECT_FLOAT_EQ(live().workshop.depth, -0.5f);
    EXPECT_EQ(undoSteps(), steps + 1);
    panel->morphCvSource.setSelectedId(1, juce::sendNotificationSync);
    // The NONE entry is stored as 0, which is no module's id in this patch, as ids start at 1.
    EXPECT_EQ(live().workshop.cv, 0u);
}
