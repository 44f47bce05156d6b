// Refresh: the change stamp, what is written back into the controls, and the shared list's rows.
#include "WorkshopFixture.h"

#include "engine/PerformanceParameter.h"

using namespace workshop_test;

namespace
{
using Refresh = WorkshopFixture;
}

TEST_F(Refresh, UnforcedRefreshWaitsForTheStampAndForcedOneRebuilds)
{
    // Set without notification, so the text exists only in the editor and not in the patch. It
    // shows whether a refresh wrote to the control.
    panel->macroNameEditors[2].setText("typed", false);
    // An emptied list works as a second marker: it stays empty unless the refresh rebuilds it.
    panel->lessons.clear();
    panel->refresh(false);
    // Nothing in the patch changed, so the unforced refresh must leave half-typed text alone.
    EXPECT_EQ(panel->macroNameEditors[2].getText(), "typed");
    EXPECT_TRUE(panel->lessons.empty());
    panel->refresh(true);
    EXPECT_EQ(panel->macroNameEditors[2].getText(), "Macro 3");
    EXPECT_EQ(panel->lessons.size(), 4u);

    // Host automation of Rack Control 57 moves macro 1's knob at the next unforced refresh.
    processor.hostParameters[56]->setValueNotifyingHost(0.7f);
    panel->refresh(false);
    // The host value is a float and the slider holds a double, so 0.7 can only match within a
    // tolerance.
    EXPECT_NEAR(panel->macroSliders[0].getValue(), 0.7, 1e-6);
}

TEST_F(Refresh, ScenesAndMacrosShowTheStoredWorkshop)
{
    EXPECT_EQ(panel->sceneSummary.getText(),
              "SCENE 1    /  0 captured controls\nSCENE 2    /  0 captured controls\n"
              "SCENE 3    /  0 captured controls\nSCENE 4    /  0 captured controls\n");
    EXPECT_EQ(panel->sceneNameEditors[3].getText(), "Scene 4");
    // Recall and clear need captured values, while store is available from the start. The morph
    // slider is off because no morph is enabled.
    EXPECT_FALSE(panel->sceneRecallButtons[0].isEnabled());
    EXPECT_FALSE(panel->sceneClearButtons[0].isEnabled());
    EXPECT_TRUE(panel->sceneStoreButtons[0].isEnabled());
    EXPECT_FALSE(panel->morphSlider.isEnabled());

    ASSERT_TRUE(processor.mapPerformanceTarget(0, { vcfId, ModuleType::vcf, 0, 0.0f, 1.0f, 1.0f }, "Bright"));
    // No force is needed here: the new mapping changes the stamp, so the refresh picks up the name
    // and the target count.
    panel->refresh(false);
    EXPECT_EQ(panel->macroNameEditors[0].getText(), "Bright");
    EXPECT_TRUE(panel->macroSliders[0].isEnabled());
    // A macro without targets has nothing to move, so its knob is disabled.
    EXPECT_FALSE(panel->macroSliders[1].isEnabled());
    // The tooltip counts slots from 1: the first macro uses slot index 56 and shows as Rack
    // Control 57.
    EXPECT_EQ(panel->macroSliders[0].getTooltip(), "DAW Rack Control 57 / 1 targets");
    EXPECT_EQ(panel->macroSliders[1].getTooltip(), "DAW Rack Control 58 / 0 targets");
}

TEST_F(Refresh, ChoosersListTargetModulesAndCvOutputs)
{
    // Every module with a performance parameter, in patch order (MIDI POLY CV has none).
    ASSERT_EQ(panel->mappingModuleIds, (std::vector<std::uint32_t> { vcoId, vcfId, lfoId, outputId }));
    // Item texts are read by zero-based position and selections by id from 1, so position 1 is the
    // second module, the VCF.
    EXPECT_EQ(panel->mappingModule.getItemText(1), "CASCADE VCF #3");
    EXPECT_EQ(panel->mappingModule.getSelectedId(), 1);

    const char* items[] = { "MORPH CV: NONE", "MIDI POLY CV / VEL", "ORBIT LFO / SINE", "ORBIT LFO / TRI",
                            "ORBIT LFO / SQUARE", "ORBIT LFO / SAW" };
    ASSERT_EQ(panel->morphCvSource.getNumItems(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(panel->morphCvSource.getItemText(i), items[i]);
    // This list runs parallel to the chooser with NONE at position 0, so position 3 is the TRI
    // output, port 1 of the LFO.
    EXPECT_EQ(panel->morphCvSources[3].module, lfoId);
    EXPECT_EQ(panel->morphCvSources[3].port, 1);
    EXPECT_EQ(panel->morphCvSource.getSelectedId(), 1);

    // The module selection keeps its position when a module before it goes.
    panel->mappingModule.setSelectedId(3, juce::sendNotificationSync); // ORBIT LFO
    PatchSnapshot s = voicePatch();
    // Removing the VCO leaves VCF, LFO and output in the chooser. Position 3 was the LFO and is
    // now the output, as the check below expects.
    s.modules.erase(s.modules.begin() + 1); // the VCO
    install(s);
    EXPECT_EQ(panel->mappingModule.getText(), "MAIN OUTPUT #5");
}

TEST_F(Refresh, LockRowClicksToggleAndRecordOneStepEach)
{
    panel->selectPage(0);
    // The first page lists every module of the patch, one row each, including the MIDI module.
    ASSERT_EQ(panel->getNumRows(), 5);
    const auto steps = undoSteps();
    // Rows follow patch order, so row 2 is the third module, the VCF.
    panel->rowClicked(2);
    EXPECT_EQ(live().workshop.locks, std::vector<std::uint32_t> { vcfId });
    EXPECT_EQ(panel->rowText(2), "[LOCKED]  CASCADE VCF  #3");
    panel->rowClicked(2);
    EXPECT_TRUE(live().workshop.locks.empty());
    EXPECT_EQ(panel->rowText(2), "[free]  CASCADE VCF  #3");
    EXPECT_EQ(undoSteps(), steps + 2);
    EXPECT_EQ(patchChanges, (std::vector<bool> { false, false }));
}

TEST_F(Refresh, PerformRowsShowTheChosenMacrosTargets)
{
    // Macro index 1 is the second macro, which is id 2 in the chooser below.
    ASSERT_TRUE(processor.mapPerformanceTarget(1, { vcfId, ModuleType::vcf, 0, 0.25f, 0.8f, 1.5f }, ""));
    ASSERT_TRUE(processor.mapPerformanceTarget(1, { lfoId, ModuleType::lfo, 0, 0.0f, 1.0f, 1.0f }, ""));
    panel->selectPage(4);
    EXPECT_EQ(panel->getNumRows(), 0); // macro 1 has none
    panel->mappingMacro.setSelectedId(2, juce::sendNotificationSync);
    ASSERT_EQ(panel->getNumRows(), 2);
    EXPECT_EQ(panel->rowText(0), "CASCADE VCF #3 / CUTOFF   25.0% > 80.0%   curve 1.50");
    EXPECT_EQ(panel->rowText(1), "ORBIT LFO #4 / RATE   0.0% > 100.0%   curve 1.00");
    // A row past the last target gives empty text instead of reading beyond the list.
    EXPECT_EQ(panel->rowText(2), "");
}
