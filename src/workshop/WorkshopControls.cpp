// The workshop pages' controls as the constructor makes them (captions, items, names, ranges,
// initial values, callbacks) and the layout of the current page inside the content component.
#include "workshop/PatchWorkshopPanel.h"

#include "editor/EditorFont.h"

#include <algorithm>

namespace kelto::morva
{

namespace
{
// Rows, gaps and slots always take from what is left; sizes never go negative.
juce::Rectangle<int> row(juce::Rectangle<int>& area, int h) { return area.removeFromTop(std::clamp(h, 0, area.getHeight())); }
// Cuts a strip off the top and throws it away.
void gap(juce::Rectangle<int>& area, int g) { row(area, g); }
// A request wider than the rest gets the rest: 190 asked of 100 gives 100, and the next slot gets
// 0. Narrow panels therefore shrink the rightmost controls instead of overlapping them.
juce::Rectangle<int> slot(juce::Rectangle<int>& r, int w) { return r.removeFromLeft(std::clamp(w, 0, r.getWidth())); }
// Leaves 3 pixels free on each side, so neighbours in a row stand 6 apart. A 4 pixel slot would
// give -2, hence the floor at 0.
void inset(juce::Component& c, juce::Rectangle<int> s) { c.setBounds(s.getX() + 3, s.getY(), std::max(s.getWidth() - 6, 0), s.getHeight()); }

// "<value x 100 with one decimal><suffix>"; text back: the leading number x 0.01 (0 without one).
void percentText(juce::Slider& slider, const juce::String& suffix)
{
    // The suffix is captured by value because the slider keeps this function after the call has
    // returned. With "%" as suffix, 0.253 reads "25.3%".
    slider.textFromValueFunction = [suffix](double v) { return juce::String(v * 100.0, 1) + suffix; };
    slider.valueFromTextFunction = [](const juce::String& text) { return text.trimStart().getDoubleValue() * 0.01; };
    // The range and value were set before these functions, so the box still shows text made
    // without them until it is rebuilt here.
    slider.updateText();
}

// The false leaves the text box editable, so exact values can be typed.
void textBoxRight(juce::Slider& slider) { slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 104, 24); }
} // namespace

// Fills the choices silently and gives each widget to control() with its page and a spoken name.
// The module rows with their locks are not made here; they are drawn by the shared workshopList.
void PatchWorkshopPanel::buildInspireLabControls()
{
    const char* goals[] = { "ANY CHARACTER", "BASS", "PAD", "MELODY", "PERCUSSION", "AMBIENT TEXTURE", "GENERATIVE RHYTHM" };
    // Ids run from 1 because a JUCE combo box uses id 0 for "nothing selected".
    for (int i = 0; i < 7; ++i)
        inspireGoal.addItem(goals[i], i + 1);
    inspireGoal.setSelectedId(1, juce::dontSendNotification);
    control(inspireGoal, inspireLabPage, "Inspire goal");

    inspireMode.addItem("SELF-PLAYING", 1);
    inspireMode.addItem("MIDI KEYBOARD", 2);
    inspireMode.setSelectedId(1, juce::dontSendNotification);
    control(inspireMode, inspireLabPage, "Inspire mode");

    inspireComplexity.addItem("SIMPLE", 1);
    inspireComplexity.addItem("BALANCED", 2);
    inspireComplexity.addItem("RICH", 3);
    inspireComplexity.setSelectedId(2, juce::dontSendNotification);
    control(inspireComplexity, inspireLabPage, "Inspire complexity");

    // Sixteen hex digits are the most a 64-bit number can take.
    seedEditor.setInputRestrictions(16, "0123456789abcdefABCDEF");
    seedEditor.setTextToShowWhenEmpty("Random seed (hex)", juce::Colour(0xffa9b7acu));
    control(seedEditor, inspireLabPage, "Variation seed");

    newPatchButton.onClick = [this] { newPatch(); };
    control(newPatchButton, inspireLabPage, "New inspiration patch");

    const char* kinds[] = { "NEW TIMBRE", "NEW FILTER", "NEW MODULATION", "NEW MELODY", "NEW RHYTHM", "SUBTLE VARIATION" };
    // labVariation receives the position in kinds, so reordering the captions also changes which
    // number each button sends. k is captured by value and stays fixed per button.
    for (int k = 0; k < 6; ++k)
    {
        auto& b = variationButtons[static_cast<std::size_t>(k)];
        b.setButtonText(kinds[k]);
        b.onClick = [this, k] { labVariation(k); };
        control(b, inspireLabPage, kinds[k]);
    }
    label(inspireLabPage, "PARTIAL VARIATIONS: preserve cables and locked modules. Click a module below to lock / unlock it.");
    label(inspireLabPage, "NEW PATCH replaces the whole rack; Undo restores it. Locks apply to partial variations only.");
}

// The page has only two buttons and a caption of its own; the findings appear as rows of
// workshopList.
void PatchWorkshopPanel::buildDoctorControls()
{
    checkNowButton.onClick = [this] { checkNow(); };
    control(checkNowButton, patchDoctorPage, "Check patch");
    autoPatchButton.onClick = [this] { autoPatchNow(); };
    control(autoPatchButton, patchDoctorPage, "Complete safe wiring");
    label(patchDoctorPage, "Select a finding to highlight its module. Live zero readings can be normal between notes.");
}

// The lesson text is read-only and gets its content at run time, when refresh() calls lesson() on
// this page.
void PatchWorkshopPanel::buildLearnControls()
{
    lessonText.setReadOnly(true);
    lessonText.setMultiLine(true, true);
    lessonText.setFont(editorFont(14.0f));
    lessonText.setScrollbarsShown(true);
    control(lessonText, learnPage, "Interactive patch lesson");

    // currentLesson is read when the button is clicked, not when it is built. No limit is applied
    // to the result, so handling a number before the first or past the last lesson rests with
    // lesson().
    previousLessonButton.onClick = [this] { lesson(currentLesson - 1); };
    control(previousLessonButton, learnPage, "Previous lesson");
    nextLessonButton.onClick = [this] { lesson(currentLesson + 1); };
    control(nextLessonButton, learnPage, "Next lesson");

    liveLabel.setFont(editorFont(12.0f));
    // A scale of 1 stops JUCE from squeezing long text to fit the label.
    liveLabel.setMinimumHorizontalScale(1.0f);
    control(liveLabel, learnPage, "Live lesson voltage");
}

// Builds a name field and three buttons per scene, then the morph widgets. The scene choices,
// enable button, CV source and depth end in applyMorphSettings, while morphSlider plays a host
// control directly and changes no workshop setting.
void PatchWorkshopPanel::buildScenesControls()
{
    for (int i = 0; i < static_cast<int>(workshopSceneCount); ++i)
    {
        // Three forms of one index: i for the callbacks, k for the arrays, and n, counted from 1,
        // for the texts.
        const auto k = static_cast<std::size_t>(i);
        const juce::String n(i + 1);
        // Typing a name saves nothing by itself; storeScene reads the field when STORE is pressed.
        sceneNameEditors[k].setInputRestrictions(48);
        sceneNameEditors[k].setText("Scene " + n, juce::dontSendNotification);
        control(sceneNameEditors[k], scenesPage, "Scene name " + n);
        sceneStoreButtons[k].setButtonText("STORE");
        sceneStoreButtons[k].onClick = [this, i] { storeScene(i); };
        control(sceneStoreButtons[k], scenesPage, "Store scene " + n);
        sceneRecallButtons[k].setButtonText("RECALL");
        sceneRecallButtons[k].onClick = [this, i] { recallScene(i); };
        control(sceneRecallButtons[k], scenesPage, "Recall scene " + n);
        sceneClearButtons[k].setButtonText("CLEAR");
        sceneClearButtons[k].onClick = [this, i] { clearScene(i); };
        control(sceneClearButtons[k], scenesPage, "Clear scene " + n);
    }

    // The id is the scene index plus one. applyMorphSettings subtracts that one and refresh() adds
    // it back, so all three places must agree.
    for (int i = 1; i <= 4; ++i)
    {
        morphSceneA.addItem("A: SCENE " + juce::String(i), i);
        morphSceneB.addItem("B: SCENE " + juce::String(i), i);
    }
    // Selected before onChange is set and without notification, so building the panel writes
    // nothing to the patch.
    morphSceneA.setSelectedId(1, juce::dontSendNotification);
    morphSceneB.setSelectedId(2, juce::dontSendNotification);
    morphSceneA.onChange = [this] { applyMorphSettings(); };
    morphSceneB.onChange = [this] { applyMorphSettings(); };
    control(morphSceneA, scenesPage, "Morph scene A");
    control(morphSceneB, scenesPage, "Morph scene B");

    morphEnableButton.onClick = [this] { applyMorphSettings(); };
    control(morphEnableButton, scenesPage, "Enable scene morph");

    sceneSummary.setReadOnly(true);
    sceneSummary.setMultiLine(true, true);
    sceneSummary.setFont(editorFont(13.0f));
    control(sceneSummary, scenesPage, "Scene captured controls");

    // An interval of 0 makes the slider continuous, with no steps.
    morphSlider.setRange(0.0, 1.0, 0.0);
    morphSlider.setValue(0.0, juce::dontSendNotification);
    textBoxRight(morphSlider);
    percentText(morphSlider, "% A > B");
    // Slots count from 0, so 55 is the DAW Rack Control 56 named in the caption. refresh() reads
    // the slider back through morphHostControlSlot, which has to be the same slot. Start and end
    // bracket the value changes of one drag.
    morphSlider.onDragStart = [this] { beginSliderGesture(55); };
    morphSlider.onDragEnd = [this] { endSliderGesture(55); };
    morphSlider.onValueChange = [this] { performanceValueChanged(55, morphSlider.getValue()); };
    control(morphSlider, scenesPage, "Scene morph");

    // The box is still empty here; refresh() fills it from the CV outputs in the patch.
    morphCvSource.onChange = [this] { applyMorphSettings(); };
    control(morphCvSource, scenesPage, "Morph CV source");

    // Negative depth turns the CV around. By the caption's formula, 5 V at depth -2 adds 5 / 10 x
    // -2 = -1.
    morphDepth.setRange(-2.0, 2.0, 0.01);
    morphDepth.setValue(1.0, juce::dontSendNotification);
    textBoxRight(morphDepth);
    // Committing on release gives one workshop update per drag instead of one per mouse step.
    morphDepth.onDragEnd = [this] { applyMorphSettings(); };
    morphDepth.onValueChange = [this] { morphDepthChanged(); };
    control(morphDepth, scenesPage, "Morph CV depth");

    label(scenesPage, "MORPH: same wiring, continuous controls only. CV adds voltage / 10 x depth. Disable morph to edit "
                      "captured knobs.");
    label(scenesPage, "Scene morph uses DAW Rack Control 56. Each recall / store / clear is one Undo step.");
}

// Builds the macro knobs with their names, then the editor that ties module parameters to a macro.
// The knobs play host controls, while the editor's widgets only take effect through the add,
// update and remove buttons.
void PatchWorkshopPanel::buildPerformControls()
{
    for (int i = 0; i < static_cast<int>(workshopMacroCount); ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        const juce::String n(i + 1);
        auto& knob = macroSliders[k];
        knob.setSliderStyle(juce::Slider::RotaryVerticalDrag);
        knob.setRange(0.0, 1.0, 0.0);
        knob.setValue(0.0, juce::dontSendNotification);
        knob.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 80, 24);
        percentText(knob, "%");
        // Macro 1 uses slot 56 and macro 8 slot 63, right after the morph slot. These must match
        // firstMacroHostControlSlot, from which refresh() and the scenes read the macro values.
        const std::size_t hostSlot = 56 + k;
        knob.onDragStart = [this, hostSlot] { beginSliderGesture(hostSlot); };
        knob.onDragEnd = [this, hostSlot] { endSliderGesture(hostSlot); };
        // knob refers to an element of macroSliders, not to a loop local, so capturing it by
        // reference holds as long as that array stays in place.
        knob.onValueChange = [this, hostSlot, &knob] { performanceValueChanged(hostSlot, knob.getValue()); };
        control(knob, performPage, "Performance macro " + n);

        auto& name = macroNameEditors[k];
        name.setInputRestrictions(48);
        name.setText("Macro " + n, juce::dontSendNotification);
        name.setTooltip("Name this macro, then press Enter to save");
        // Return is what commits the name. Text left uncommitted is replaced by the stored name at
        // the next full refresh that finds the field without focus.
        name.onReturnKey = [this, i] { commitMacroName(i); };
        control(name, performPage, "Macro name " + n);
    }

    // Ids 1 to 8 become macro indexes 0 to 7 in chosenMacro().
    for (int i = 1; i <= 8; ++i)
        mappingMacro.addItem("MACRO " + juce::String(i), i);
    mappingMacro.setSelectedId(1, juce::dontSendNotification);
    mappingMacro.onChange = [this] { mappingMacroChanged(); };
    control(mappingMacro, performPage, "Macro mapping selection");

    // The parameter list is rebuilt first, so the button states are worked out from the new
    // module's parameters and not the former one's.
    mappingModule.onChange = [this] {
        populateParameters();
        updateMappingActions();
    };
    control(mappingModule, performPage, "Mapping module");
    mappingParameter.onChange = [this] { updateMappingActions(); };
    control(mappingParameter, performPage, "Mapping parameter");

    // These two sliders work in percent while the targets hold fractions: rowText shows a stored
    // low of 0.25 as 25.0%.
    const std::pair<juce::Slider*, const char*> ranges[] = { { &mappingMinimum, "Mapping minimum percent" },
                                                            { &mappingMaximum, "Mapping maximum percent" } };
    for (const auto& [slider, name] : ranges)
    {
        slider->setRange(0.0, 100.0, 0.1);
        textBoxRight(*slider);
    }
    mappingMinimum.setValue(0.0, juce::dontSendNotification);
    mappingMinimum.setTextValueSuffix("% MIN");
    control(mappingMinimum, performPage, ranges[0].second);
    // Needs the range from the loop above: a JUCE slider starts with 0 to 10 and would cut 100
    // down to 10.
    mappingMaximum.setValue(100.0, juce::dontSendNotification);
    mappingMaximum.setTextValueSuffix("% MAX");
    control(mappingMaximum, performPage, ranges[1].second);
    mappingCurve.setRange(0.25, 4.0, 0.01);
    mappingCurve.setValue(1.0, juce::dontSendNotification);
    textBoxRight(mappingCurve);
    mappingCurve.setTextValueSuffix(" CURVE");
    control(mappingCurve, performPage, "Mapping curve");

    addTargetButton.setTooltip("Add the chosen module parameter as a new target. Existing targets are kept.");
    // The argument chooses the action: false adds a target, true changes the selected one.
    addTargetButton.onClick = [this] { saveMapping(false); };
    control(addTargetButton, performPage, "Add macro target");
    updateTargetButton.setTooltip("Select a target in the list, then update its MIN, MAX and CURVE settings.");
    updateTargetButton.onClick = [this] { saveMapping(true); };
    control(updateTargetButton, performPage, "Update macro target");
    removeTargetButton.setTooltip("Remove the selected target and retain its current sound.");
    removeTargetButton.onClick = [this] { removeTarget(); };
    control(removeTargetButton, performPage, "Remove macro target");

    label(performPage, "8 macros x 8 targets. MIN > MAX reverses direction. Existing target DAW mapping transfers to the "
                       "selected macro.");
}

// Cuts strips from the top of its own copy of the area and gives the remainder to the page's last
// component. Only the current page is placed, so a page change needs a new layout.
void PatchWorkshopPanel::layoutPage(juce::Rectangle<int> area)
{
    const int W = area.getWidth();
    switch (currentPage)
    {
    case inspireLabPage:
    {
        auto r = row(area, 32);
        // The widths add up to 840. At a width of 700 the first four take 690 and the last button
        // is left with a 10 pixel slot, 4 after the inset.
        const std::pair<juce::Component*, int> first[] = {
            { &inspireGoal, 190 }, { &inspireMode, 170 }, { &inspireComplexity, 140 }, { &seedEditor, 190 }, { &newPatchButton, 150 },
        };
        for (const auto& [c, w] : first)
            inset(*c, slot(r, w));
        gap(area, 6);
        r = row(area, 32);
        // The six buttons share the width but stop at 160 each: 900 gives 150, 1200 gives 160.
        const int sixth = std::min(160, W / 6);
        for (auto& b : variationButtons)
            inset(b, slot(r, sixth));
        gap(area, 6);
        // Captions are addressed by number, in the order of the label() calls in the build
        // methods: 0 and 1 here, 2 for the doctor, 3 and 4 for scenes, 5 for perform. Adding a
        // caption in between shifts the later numbers.
        captions[0]->setBounds(row(area, 22));
        gap(area, 6);
        captions[1]->setBounds(row(area, 22));
        gap(area, 6);
        // The same list component also serves the doctor and perform pages, so its bounds are set
        // again on each of them.
        workshopList.setBounds(area);
        break;
    }
    case patchDoctorPage:
    {
        auto r = row(area, 32);
        inset(checkNowButton, slot(r, 130));
        inset(autoPatchButton, slot(r, 130));
        // Takes what the two buttons leave of the row.
        captions[2]->setBounds(r);
        gap(area, 6);
        workshopList.setBounds(area);
        break;
    }
    case learnPage:
    {
        auto r = row(area, 32);
        inset(previousLessonButton, slot(r, 120));
        inset(nextLessonButton, slot(r, 120));
        liveLabel.setBounds(r);
        gap(area, 6);
        lessonText.setBounds(area);
        break;
    }
    case scenesPage:
    {
        // Whole pixels only: a width of 1003 gives 250 per column and leaves 3 unused.
        const int Q = W / 4;
        auto r = row(area, 32);
        // slot() eats up the row, so the columns are kept to line the buttons up under their
        // scene's name.
        std::array<juce::Rectangle<int>, workshopSceneCount> columns;
        for (std::size_t i = 0; i < workshopSceneCount; ++i)
        {
            columns[i] = slot(r, Q);
            inset(sceneNameEditors[i], columns[i]);
        }
        gap(area, 6);
        r = row(area, 30);
        for (std::size_t i = 0; i < workshopSceneCount; ++i)
        {
            // Joins the column's x and width with the button row's y and height. CLEAR takes the
            // rest: a 250 pixel column leaves 250 - 72 - 76 = 102.
            auto column = juce::Rectangle<int>(columns[i].getX(), r.getY(), columns[i].getWidth(), r.getHeight());
            inset(sceneStoreButtons[i], slot(column, 72));
            inset(sceneRecallButtons[i], slot(column, 76));
            inset(sceneClearButtons[i], column);
        }
        gap(area, 6);
        r = row(area, 32);
        inset(morphSceneA, slot(r, 160));
        inset(morphSceneB, slot(r, 160));
        inset(morphEnableButton, slot(r, 165));
        // The slider gets what remains after 485 pixels of scene choices and enable button.
        morphSlider.setBounds(r);
        gap(area, 6);
        r = row(area, 32);
        inset(morphCvSource, slot(r, 480));
        morphDepth.setBounds(r);
        gap(area, 6);
        captions[3]->setBounds(row(area, 24));
        gap(area, 6);
        captions[4]->setBounds(row(area, 24));
        gap(area, 6);
        sceneSummary.setBounds(area);
        // Under 48 pixels the summary is hidden rather than shown as a sliver.
        sceneSummary.setVisible(area.getHeight() >= 48);
        break;
    }
    case performPage:
    {
        // Names and knobs share this width, which keeps each name above its own knob.
        const int E = W / 8;
        auto r = row(area, 26);
        for (auto& name : macroNameEditors)
            inset(name, slot(r, E));
        gap(area, 6);
        r = row(area, 104);
        for (auto& knob : macroSliders)
            inset(knob, slot(r, E));
        gap(area, 6);
        r = row(area, 30);
        const std::pair<juce::Component*, int> third[] = {
            { &mappingMacro, 125 }, { &mappingModule, 235 }, { &mappingParameter, 200 }, { &addTargetButton, 132 },
            { &updateTargetButton, 132 },
        };
        for (const auto& [c, w] : third)
            inset(*c, slot(r, w));
        gap(area, 6);
        r = row(area, 30);
        // These four slots need 762 pixels; on a narrower panel REMOVE is the first to shrink.
        const std::pair<juce::Component*, int> fourth[] = {
            { &mappingMinimum, 210 }, { &mappingMaximum, 210 }, { &mappingCurve, 210 }, { &removeTargetButton, 132 },
        };
        for (const auto& [c, w] : fourth)
            inset(*c, slot(r, w));
        gap(area, 6);
        captions[5]->setBounds(row(area, 22));
        gap(area, 6);
        workshopList.setBounds(area);
        break;
    }
    default:
        break;
    }
}

} // namespace kelto::morva
