// PERFORM: macro knobs and names, and the mapping editor's ADD, UPDATE and REMOVE TARGET.
#include "WorkshopFixture.h"

using namespace workshop_test;

namespace
{
// Opens the page that holds the mapping editor for every test here. The tests work the panel's own
// controls and then compare the undo count, the status text and the stored targets, so both the
// visible answer and the patch behind it are checked.
class Perform : public WorkshopFixture
{
protected:
    // The base SetUp has to run first, because it creates the panel that selectPage is called on.
    void SetUp() override
    {
        WorkshopFixture::SetUp();
        panel->selectPage(4);
    }
    // Chooses module item (1-based position in the module chooser) and parameter index.
    void choose(int moduleItem, int parameterIndex, double low, double high, double curve)
    {
        // The module goes first because its change handler updates the parameter chooser, so the
        // parameter has to be picked from the new module's list. Both choosers notify
        // synchronously, so the buttons already match the choice when this returns. Low, high and
        // curve are set silently and are read later by ADD or UPDATE.
        panel->mappingModule.setSelectedId(moduleItem, juce::sendNotificationSync);
        // Combo box ids start at 1, since JUCE uses 0 for no selection, so parameter index 0 is id
        // 1.
        panel->mappingParameter.setSelectedId(parameterIndex + 1, juce::sendNotificationSync);
        panel->mappingMinimum.setValue(low, juce::dontSendNotification);
        panel->mappingMaximum.setValue(high, juce::dontSendNotification);
        panel->mappingCurve.setValue(curve, juce::dontSendNotification);
    }
    // Reads a fresh snapshot on each call. The macro index is zero-based here, while the ids of
    // mappingMacro start at 1: id 3 in the chooser is targetsOf(2).
    std::vector<PerformanceTarget> targetsOf(std::size_t macro) { return processor.model.snapshot().workshop.macros[macro].targets; }
};

// Positions in the module chooser, not module ids. The MIDI module is not listed, so VCO is item
// 1, VCF item 2 and LFO item 3, although their ids are 2, 3 and 4.
constexpr int vcfItem = 2, lfoItem = 3;
constexpr const char* refused = "Mapping refused: macro host slot is already used, target invalid or eight targets reached.";
} // namespace

TEST_F(Perform, MacroDragIsOneStepAndOneHostGesture)
{
    const auto steps = undoSteps();
    // Macro sliders map to host slots from 56 upwards, so index 2 is slot 58 in the checks below.
    auto& knob = panel->macroSliders[2];
    // The drag callbacks are called directly because no mouse is involved. The value changes
    // between them must fold into one undo step and one begin/end pair at the host.
    knob.onDragStart();
    for (const double v : { 0.1, 0.6, 1.0 })
        knob.setValue(v, juce::sendNotificationSync);
    knob.onDragEnd();
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(host.begins[58], 1);
    EXPECT_EQ(host.ends[58], 1);
    EXPECT_FLOAT_EQ(processor.hostParameters[58]->getValue(), 1.0f);

    // Without a drag each change is its own step.
    knob.setValue(0.3, juce::sendNotificationSync);
    EXPECT_EQ(undoSteps(), steps + 2);

    // Typed text is read as a percentage with or without the sign: "40" gives 0.4 and "25%" gives
    // 0.25. Text without a number gives 0.
    const std::pair<const char*, double> typed[] = { { "40", 0.4 }, { "25%", 0.25 }, { "x", 0.0 } };
    for (const auto& [text, value] : typed)
        EXPECT_DOUBLE_EQ(knob.getValueFromText(text), value) << text;
    EXPECT_EQ(knob.getTextFromValue(0.5), "50.0%");
}

TEST_F(Perform, AddThenUpdateTheSelectedTarget)
{
    // The editor works in percent and the stored target in 0 to 1, so 25 and 80 become 0.25 and
    // 0.8. The curve is stored as entered.
    choose(vcfItem, 0, 25.0, 80.0, 1.5);
    EXPECT_TRUE(panel->addTargetButton.isEnabled());
    EXPECT_FALSE(panel->updateTargetButton.isEnabled());
    const auto steps = undoSteps();
    panel->addTargetButton.onClick();
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(panel->statusLabel.getText(), "Target added. Drag the macro to hear the group.");
    ASSERT_EQ(targetsOf(0).size(), 1u);
    EXPECT_FLOAT_EQ(targetsOf(0)[0].low, 0.25f);
    EXPECT_FLOAT_EQ(targetsOf(0)[0].high, 0.8f);
    EXPECT_FLOAT_EQ(targetsOf(0)[0].curve, 1.5f);
    // A successful ADD selects its new row. That is why the buttons swap: the chosen parameter is
    // now mapped, so ADD goes off and UPDATE comes on.
    EXPECT_EQ(panel->selectedMappingRow, 0);
    EXPECT_FALSE(panel->addTargetButton.isEnabled());
    EXPECT_TRUE(panel->updateTargetButton.isEnabled());

    // ADD of the same parameter is refused by the page.
    panel->saveMapping(false);
    // The test calls saveMapping directly because the ADD button is disabled by now. The method
    // has to refuse by itself, without an undo step.
    EXPECT_EQ(panel->statusLabel.getText(), "This parameter is already mapped. Select its row and use UPDATE TARGET.");
    EXPECT_EQ(undoSteps(), steps + 1);

    // MIN above MAX reverses the direction.
    panel->mappingMinimum.setValue(80.0, juce::dontSendNotification);
    // The pair is stored in the order given, not sorted: 80 and 20 become low 0.8 and high 0.2.
    panel->mappingMaximum.setValue(20.0, juce::dontSendNotification);
    panel->updateTargetButton.onClick();
    EXPECT_EQ(panel->statusLabel.getText(), "Selected target updated.");
    EXPECT_FLOAT_EQ(targetsOf(0)[0].low, 0.8f);
    EXPECT_FLOAT_EQ(targetsOf(0)[0].high, 0.2f);

    // UPDATE needs the target's row.
    panel->mappingMacro.setSelectedId(2, juce::sendNotificationSync);
    // Changing the macro drops the row selection, and -1 stands for no row. UPDATE and REMOVE both
    // depend on a selected row, so both go off.
    EXPECT_EQ(panel->selectedMappingRow, -1);
    EXPECT_FALSE(panel->updateTargetButton.isEnabled());
    EXPECT_FALSE(panel->removeTargetButton.isEnabled());
    const auto before = undoSteps();
    panel->saveMapping(true);
    EXPECT_EQ(panel->statusLabel.getText(), "Select the existing target in the list to update its range and curve.");
    EXPECT_EQ(undoSteps(), before);
}

TEST_F(Perform, AddingMovesATargetFromAnotherMacro)
{
    choose(lfoItem, 0, 0.0, 100.0, 1.0);
    panel->addTargetButton.onClick();
    // Id 3 is the third macro, index 2. The same LFO parameter is then added there while the first
    // macro still holds it.
    panel->mappingMacro.setSelectedId(3, juce::sendNotificationSync);
    choose(lfoItem, 0, 0.0, 100.0, 1.0);
    panel->addTargetButton.onClick();
    // A parameter belongs to one macro at a time, so the second ADD takes it away from the first
    // macro instead of mapping it twice.
    EXPECT_TRUE(targetsOf(0).empty());
    EXPECT_EQ(targetsOf(2).size(), 1u);
}

TEST_F(Perform, BoundMacroSlotOrNinthTargetIsRefused)
{
    // Slot 56 belongs to the first macro. Binding it straight to a VCO parameter leaves that macro
    // without a free slot, so the ADD below must fail.
    processor.assignHostControl(56, vcoId, 2);
    panel->refresh(true);
    choose(vcfItem, 0, 0.0, 100.0, 1.0);
    const auto steps = undoSteps();
    // Drops the entries made so far, so that the check below sees only what this ADD reports.
    patchChanges.clear();
    panel->addTargetButton.onClick();
    EXPECT_EQ(panel->statusLabel.getText(), refused);
    EXPECT_EQ(undoSteps(), steps);
    // The callback still arrives once, with false, although the mapping was refused and no undo
    // step was made.
    EXPECT_EQ(patchChanges, std::vector<bool> { false });

    // Eight targets on macro 2: ADD is disabled for a ninth.
    const std::pair<std::uint32_t, ModuleType> modules[] = { { vcoId, ModuleType::vco }, { vcfId, ModuleType::vcf } };
    // Counts accepted mappings only. The loop takes VCO parameters first and goes on to the VCF if
    // there are too few, and it stops at eight.
    int added = 0;
    for (const auto& [id, type] : modules)
        for (std::uint8_t p = 0; p < moduleSpec(type).parameters.size() && added < 8; ++p)
            if (processor.mapPerformanceTarget(1, { id, type, p, 0.0f, 1.0f, 1.0f }, ""))
                ++added;
    ASSERT_EQ(added, 8);
    panel->refresh(true);
    panel->mappingMacro.setSelectedId(2, juce::sendNotificationSync);
    // LFO parameter 1 is not among the eight mapped above, so ADD is disabled by the full list and
    // not by a duplicate.
    choose(lfoItem, 1, 0.0, 100.0, 1.0);
    EXPECT_FALSE(panel->addTargetButton.isEnabled());
}

TEST_F(Perform, RemoveTargetKeepsItsSoundAndUndoBringsItBack)
{
    choose(vcfItem, 0, 0.0, 100.0, 1.0);
    panel->addTargetButton.onClick();
    // Moves the first macro to a quarter of its travel, so that the parameter sits where the macro
    // put it before the target is removed.
    ASSERT_TRUE(processor.setPerformanceValue(56, 0.25f));
    // Read before the removal. Removing the target must leave the parameter at this value and not
    // return it to an earlier one.
    const float held = parameter(vcfId, 0);
    panel->refresh(true);
    panel->selectMapping(0);
    EXPECT_TRUE(panel->removeTargetButton.isEnabled());
    const auto steps = undoSteps();
    panel->removeTargetButton.onClick();
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_TRUE(targetsOf(0).empty());
    EXPECT_FLOAT_EQ(parameter(vcfId, 0), held);
    EXPECT_EQ(panel->selectedMappingRow, -1);
    ASSERT_TRUE(processor.undoProjectEdit());
    EXPECT_EQ(targetsOf(0).size(), 1u);
}

TEST_F(Perform, SelectingARowLoadsTheEditorsAndNameEnterIsOneStep)
{
    // The target is written through the processor and not through the editor, so the panel has to
    // be refreshed before its row can be clicked.
    ASSERT_TRUE(processor.mapPerformanceTarget(0, { lfoId, ModuleType::lfo, 1, 0.1f, 0.6f, 2.0f }, ""));
    panel->refresh(true);
    panel->rowClicked(0);
    // The row fills the editors with the reverse conversions: module id 4 shows as item 3,
    // parameter index 1 as id 2, and the range 0.1 to 0.6 as 10 to 60 percent.
    EXPECT_EQ(panel->mappingModule.getSelectedId(), lfoItem);
    EXPECT_EQ(panel->mappingParameter.getSelectedId(), 2);
    // A tolerance is needed because 0.1f is not exactly a tenth, so the percentage is slightly off
    // 10.
    EXPECT_NEAR(panel->mappingMinimum.getValue(), 10.0, 1e-4);
    EXPECT_NEAR(panel->mappingMaximum.getValue(), 60.0, 1e-4);
    EXPECT_DOUBLE_EQ(panel->mappingCurve.getValue(), 2.0);
    EXPECT_TRUE(panel->updateTargetButton.isEnabled());
    EXPECT_TRUE(panel->removeTargetButton.isEnabled());

    // Another module that offers the same parameter index keeps it selected.
    panel->mappingModule.setSelectedId(vcfItem, juce::sendNotificationSync);
    EXPECT_EQ(panel->mappingParameter.getSelectedId(), 2);
    // UPDATE needs the editors to match the selected row, and the module now differs. REMOVE
    // depends on the row alone and stays on.
    EXPECT_FALSE(panel->updateTargetButton.isEnabled());
    EXPECT_TRUE(panel->removeTargetButton.isEnabled());

    const auto steps = undoSteps();
    // Enter records a step even when the name was not edited.
    panel->macroNameEditors[0].onReturnKey();
    EXPECT_EQ(undoSteps(), steps + 1);
    panel->macroNameEditors[0].setText("Sweep", false);
    panel->macroNameEditors[0].onReturnKey();
    EXPECT_EQ(live().workshop.macros[0].name, "Sweep");
}
