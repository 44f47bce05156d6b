// Parameter knobs: one undo step and one host gesture per drag, wheel step, reset or typed value;
// logarithmic ranges; mouse handling of RackKnob, RackButton and the viewport's wheel and zoom.
#include "CanvasFixture.h"

#include "canvas/RackKnob.h"
#include "canvas/RackViewport.h"

#include <cmath>

using namespace canvas_test;

namespace
{
// Ties the first knob of one panel to a host control slot, so that a single edit can be counted in
// the undo history and in the host listener at once. The tests derived from it make one edit and
// then compare absolute counts, which is why SetUp has to leave both at zero.
class BoundKnob : public CanvasTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, because the canvas and processor used below must exist before
        // a panel can be picked.
        CanvasTest::SetUp();
        panel = canvas->panels[1].get(); // the VCO
        knob = dynamic_cast<RackKnob*>(panel->knobs.front().get());
        ASSERT_NE(knob, nullptr);
        // knobs and knobParameters run in parallel: entry i of one belongs to entry i of the
        // other, so front() here names the parameter that the knob above turns.
        parameter = panel->knobParameters.front();
        processor.assignHostControl(slot, panel->placement.id, parameter);
        ASSERT_EQ(processor.hostControlFor(panel->placement.id, parameter), std::optional<std::size_t>(slot));
        // Cleared after the assignment, not before it, so that nothing the setup did to the
        // history or the listener is counted as part of the edit under test.
        processor.undoHistory.clear();
        listener = {};
        // A fixed size gives the literal mouse positions in the tests a meaning: { 30, 30 } lies
        // inside the 60 by 80 knob and { 1, 1 } in its corner.
        knob->setBounds(0, 0, 60, 80);
    }

    // Compares totals since SetUp, not differences, so it fits a test that has made exactly one
    // edit. A begin without its end shows up twice: in the end count and as a slot whose open
    // count is not back at 0.
    void expectOneStepAndOneGesture(const char* what)
    {
        EXPECT_EQ(processor.undoHistory.size(), 1u) << what;
        EXPECT_EQ(listener.begins[slot], 1) << what;
        EXPECT_EQ(listener.ends[slot], 1) << what;
        EXPECT_EQ(processor.hostGestureOpen[slot], 0u) << what;
    }

    // Reads the processor's patch and not the knob, so a knob that moved without passing its value
    // on would be noticed. The float is copied out within the expression, so no pointer into the
    // snapshot is kept. The module must still be in the patch, as the result of findModule is not
    // checked.
    float modelValue() { return processor.patchSnapshot().findModule(panel->placement.id)->parameters[parameter]; }
    // The slider part of the layout leaves out the text box, so this is the middle of the turning
    // area and not of the whole component.
    juce::Point<float> knobCentre() const { return knob->getLookAndFeel().getSliderLayout(*knob).sliderBounds.getCentre().toFloat(); }

    // The same index is used for the assignment, the listener's counters and hostGestureOpen; they
    // have to agree for the counts to mean anything.
    static constexpr std::size_t slot = 5;
    RackCanvas::ModulePanel* panel = nullptr;
    RackKnob* knob = nullptr;
    std::uint8_t parameter = 0;
};

// JUCE's Slider gives no public access to its text box, so it is found as the first child that is
// a Label. A slider without a text box yields nullptr, which the caller has to check.
juce::Label* textBoxOf(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}
} // namespace

TEST_F(BoundKnob, MouseDragIsOneUndoStepAndOneHostGesture)
{
    const auto before = modelValue();
    const auto left = juce::ModifierKeys::leftButtonModifier;
    knob->mouseDown(mouseEvent(*knob, { 30, 30 }, left));
    // Ten moves of 6 pixels take the pointer from y = 30 up to y = -30. The value may change on
    // each of them, yet press and release enclose a single edit, so the ten changes must merge
    // into one step.
    for (int i = 1; i <= 10; ++i)
        knob->mouseDrag(mouseEvent(*knob, { 30.0f, 30.0f - 6.0f * static_cast<float>(i) }, left));
    knob->mouseUp(mouseEvent(*knob, { 30, -30 }, {}));
    EXPECT_NE(modelValue(), before);
    expectOneStepAndOneGesture("drag");
}

TEST_F(BoundKnob, WheelStepIsOneUndoStepAndOneHostGesture)
{
    // The permission to turn knobs by wheel belongs to the viewport, so one has to be built around
    // the canvas and its flag set before the wheel event is sent.
    RackViewport viewport(*canvas);
    viewport.knobsTurnWithWheel = true;
    const auto before = modelValue();
    juce::MouseWheelDetails wheel { 0.0f, 0.5f, false, false, false };
    knob->mouseWheelMove(mouseEvent(*knob, knobCentre(), {}), wheel);
    EXPECT_NE(modelValue(), before);
    expectOneStepAndOneGesture("wheel");
}

// The wheel over a knob's centre turns it only when the viewport lets knobs take the wheel and Shift
// is not held; otherwise the event passes up to the viewport, which scrolls the rack (Shift: only
// sideways, so not at all where the whole width shows).
TEST_F(BoundKnob, WheelOverAKnobScrollsTheRackUnlessKnobsTakeTheWheel)
{
    struct Case
    {
        bool knobsTurn;
        juce::ModifierKeys mods;
        int viewportWidth; // 500: the rack scrolls both ways; 1200: only up and down
        bool turns;
        juce::Point<int> viewMoves; // sign of the view position's change
    };
    const auto shift = juce::ModifierKeys::shiftModifier;
    // Without Shift the wheel moves the view in y, with Shift in x. The third row is the one case
    // that turns the knob, and there the view must stay put; the fourth shows that Shift wins over
    // the permission.
    const Case cases[] = {
        { false, {}, 500, false, { 0, 1 } },    { false, shift, 500, false, { 1, 0 } },
        { true, {}, 500, true, { 0, 0 } },      { true, shift, 500, false, { 1, 0 } },
        { false, shift, 1200, false, { 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String("knobs turn ") + (c.knobsTurn ? "on" : "off") + (c.mods.isShiftDown() ? ", Shift" : "")
                     + ", width " + juce::String(c.viewportWidth));
        // A new viewport for each case keeps scroll position and flag from leaking into the next
        // one. The knob is shared, so its value is read again per case instead of being compared
        // with a fixed number.
        RackViewport viewport(*canvas);
        viewport.setBounds(0, 0, c.viewportWidth, 300);
        // Starting away from the top left corner leaves room to move either way. Where the whole
        // width shows, x cannot stay at 100, which is why the position is read back below before
        // the wheel turns.
        viewport.setViewPosition(100, 100);
        viewport.knobsTurnWithWheel = c.knobsTurn;
        processor.undoHistory.clear();
        const auto value = knob->getValue();
        const auto view = viewport.getViewPosition();
        // A negative deltaY scrolls down, so the view's y grows and the expected sign is +1.
        knob->mouseWheelMove(mouseEvent(*knob, knobCentre(), c.mods), { 0.0f, -0.5f, false, false, false });
        EXPECT_EQ(knob->getValue() != value, c.turns);
        EXPECT_EQ(processor.undoHistory.size(), c.turns ? 1u : 0u);
        const auto moved = viewport.getViewPosition() - view;
        // Just the direction is compared, since the distance per wheel step is the viewport's own
        // matter. A move of (0, 37), for example, becomes (0, 1).
        EXPECT_EQ(juce::Point<int>(moved.x > 0 ? 1 : moved.x < 0 ? -1 : 0, moved.y > 0 ? 1 : moved.y < 0 ? -1 : 0), c.viewMoves);
    }
}

TEST_F(BoundKnob, TypedValueIsOneUndoStepAndOneHostGesture)
{
    auto* box = textBoxOf(*knob);
    ASSERT_NE(box, nullptr);
    const auto* spec = parameterSpec(panel->placement.type, parameter);
    // A quarter of the way up the range: for 0 to 8 the target would be 2.
    const double target = spec->minimum + 0.25 * (spec->maximum - spec->minimum);
    // The synchronous notification makes the label report its new text within this call, so the
    // model can be read on the next line. Three decimals can be off by 0.0005 at most, which the
    // tolerance of 0.001 covers.
    box->setText(juce::String(target, 3), juce::sendNotificationSync);
    EXPECT_NEAR(modelValue(), target, 1.0e-3);
    expectOneStepAndOneGesture("typed value");
}

TEST_F(BoundKnob, DoubleClickResetIsOneUndoStepAndOneHostGesture)
{
    const auto* spec = parameterSpec(panel->placement.type, parameter);
    // Moves the knob away from its default without telling listeners, so that this preparation is
    // not counted and the reset has a visible distance to go.
    knob->setValue(spec->maximum, juce::dontSendNotification);
    knob->mouseDoubleClick(mouseEvent(*knob, { 30, 30 }, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_FLOAT_EQ(modelValue(), spec->defaultValue);
    expectOneStepAndOneGesture("double-click");
}

TEST_F(BoundKnob, NestedGesturesOnOneSlotGiveOneHostGesture)
{
    // Calls the callbacks directly to act as two overlapping edits. The open count goes 1, 2 and
    // the host hears one begin; then 1, 0 and it hears one end. The third end finds 0 and must
    // neither go lower nor send another end.
    knob->onDragStart();
    knob->onDragStart();
    EXPECT_EQ(listener.begins[slot], 1);
    knob->onDragEnd();
    EXPECT_EQ(listener.ends[slot], 0);
    knob->onDragEnd();
    knob->onDragEnd(); // never below 0
    EXPECT_EQ(listener.ends[slot], 1);
    EXPECT_EQ(processor.hostGestureOpen[slot], 0u);
}

TEST_F(BoundKnob, RightMiddleAndCornerWheelDoNotMoveTheKnob)
{
    const auto value = knob->getValue();
    int menus = 0;
    knob->onRightClick = [&menus] { ++menus; };
    knob->mouseDown(mouseEvent(*knob, { 30, 30 }, juce::ModifierKeys::rightButtonModifier));
    // Ctrl with the left button counts as a right click as well, hence two menus from two presses.
    knob->mouseDown(mouseEvent(*knob, { 30, 30 }, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ(menus, 2);
    knob->mouseDown(mouseEvent(*knob, { 30, 30 }, juce::ModifierKeys::middleButtonModifier));
    EXPECT_TRUE(knob->middleButtonPressed);
    // A 70 pixel drag would turn the knob clearly if the middle button were treated like the left
    // one. The release that follows carries no button at all, and still has to clear the flag.
    knob->mouseDrag(mouseEvent(*knob, { 30, -40 }, juce::ModifierKeys::middleButtonModifier));
    knob->mouseUp(mouseEvent(*knob, { 30, -40 }, {}));
    EXPECT_FALSE(knob->middleButtonPressed);
    // The point is inside the component but outside the round turning area, so the wheel must not
    // take hold there.
    knob->mouseWheelMove(mouseEvent(*knob, { 1, 1 }, {}), { 0.0f, 0.5f, false, false, false });
    knob->mouseDoubleClick(mouseEvent(*knob, { 30, 30 }, juce::ModifierKeys::rightButtonModifier, 2));
    EXPECT_EQ(knob->getValue(), value);
    EXPECT_TRUE(processor.undoHistory.empty());
}

TEST_F(CanvasTest, KnobsShowDecimalsTooltipsAndColoursFromTheCatalog)
{
    for (const auto& panel : canvas->panels)
        for (std::size_t j = 0; j < panel->knobs.size(); ++j)
        {
            const auto& s = panel->spec->parameters[panel->knobParameters[j]];
            // The larger the range, the fewer decimals: a maximum of 100 or more gives 1, from 10
            // up to 100 gives 2, and below 10 gives 3. So 99.5 shows 2 decimals and 1.0 shows 3.
            const int decimals = s.maximum >= 100.0f ? 1 : s.maximum >= 10.0f ? 2 : 3;
            auto& knob = *panel->knobs[j];
            // Knobs in seconds, with their own text function or with a step size are left out,
            // because their number format does not follow the rule above; JUCE itself derives the
            // decimals from a step size.
            if (s.unit != "s" && knob.textFromValueFunction == nullptr && knob.getInterval() == 0.0) // named texts set their own
            {
                EXPECT_EQ(knob.getNumDecimalPlacesToDisplay(), decimals) << s.label;
            }
            // Builds the expected tooltip as label, bar and unit. Without a unit the bar has to go
            // too, so the label stands alone.
            juce::String tip(std::string(s.label));
            if (!s.unit.empty())
                tip << " | " << juce::String(std::string(s.unit));
            EXPECT_EQ(knob.getTooltip(), tip);
            EXPECT_TRUE(knob.isEnabled());
        }
}

TEST_F(CanvasTest, LogarithmicParametersMoveGeometrically)
{
    int checked = 0;
    for (const auto& spec : moduleCatalog())
        for (std::size_t i = 0; i < spec.parameters.size(); ++i)
        {
            const auto& s = spec.parameters[i];
            // The cap on checked stops the work after 41 knobs, as every one of them needs a whole
            // panel to be built.
            if (s.logarithmic == 0 || !parameterHasKnob(spec.type, i) || checked > 40)
                continue;
            RackCanvas::ModulePanel panel(*canvas, processor, module(99, spec.type, 0, 0));
            // Not every parameter has a knob, so a parameter's index is not its knob's index. The
            // position found in knobParameters is what selects the knob.
            const auto at = std::find(panel.knobParameters.begin(), panel.knobParameters.end(), static_cast<std::uint8_t>(i));
            ASSERT_NE(at, panel.knobParameters.end());
            auto& knob = *panel.knobs[static_cast<std::size_t>(at - panel.knobParameters.begin())];
            SCOPED_TRACE(std::string(spec.name) + " " + std::string(s.label));
            if (s.minimum > 0.0f)
            {
                // Halfway along a logarithmic knob lies the geometric mean: a range of 20 to 20000
                // gives sqrt(400000), about 632, where a linear knob would give 10010. The reverse
                // mapping and both ends are checked as well.
                EXPECT_NEAR(knob.proportionOfLengthToValue(0.5), std::sqrt(double(s.minimum) * s.maximum), 1.0e-3 * s.maximum);
                EXPECT_NEAR(knob.valueToProportionOfLength(std::sqrt(double(s.minimum) * s.maximum)), 0.5, 1.0e-6);
                EXPECT_DOUBLE_EQ(knob.proportionOfLengthToValue(0.0), s.minimum);
                EXPECT_DOUBLE_EQ(knob.proportionOfLengthToValue(1.0), s.maximum);
            }
            else
                EXPECT_NEAR(knob.proportionOfLengthToValue(0.5), 0.5 * (s.minimum + s.maximum), 1.0e-6 * s.maximum);
            ++checked;
        }
    // Without this the test would pass even if the catalog marked no parameter as logarithmic.
    EXPECT_GT(checked, 0);
}

TEST_F(CanvasTest, BuildingPanelsForEveryTypeEditsNothing)
{
    // The revision is taken before any panel exists; if setting up a knob sent its starting value
    // back as an edit, the comparison at the end would show it.
    const auto revision = processor.model.revision.load();
    std::size_t knobs = 0;
    for (const auto& spec : moduleCatalog())
    {
        RackCanvas::ModulePanel panel(*canvas, processor, module(99, spec.type, 0, 0));
        // Sixteen pixels per HP, so a 10 HP module is laid out 160 pixels wide.
        panel.setBounds(0, 0, spec.widthHp * 16, 408);
        knobs += panel.knobs.size();
        EXPECT_EQ(panel.jacks.size(), spec.ports.size());
        EXPECT_EQ(panel.prismWaves != nullptr, static_cast<int>(spec.type) == 25);
    }
    // The total over the whole catalog. Adding a module type or giving a parameter a knob changes
    // it, and the number here must then follow.
    EXPECT_EQ(knobs, 794u);
    EXPECT_EQ(processor.model.revision.load(), revision);
    EXPECT_TRUE(processor.undoHistory.empty());
}

TEST(RackButtonMouse, RightClickActionRunsOnPressInsteadOfClick)
{
    RackButton button("B");
    button.setBounds(0, 0, 40, 20);
    int clicks = 0, menus = 0;
    button.onClick = [&clicks] { ++clicks; };
    button.onRightClick = [&menus] { ++menus; };
    button.mouseDown(mouseEvent(button, { 5, 5 }, juce::ModifierKeys::rightButtonModifier));
    // The release must not turn into a click after the press has already run the menu action.
    button.mouseUp(mouseEvent(button, { 5, 5 }, {}));
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(clicks, 0);
    button.mouseDown(mouseEvent(button, { 5, 5 }, juce::ModifierKeys::middleButtonModifier));
    // A middle press has no action of its own but is still marked as consumed, so its release is
    // swallowed. The flag has to drop on that release, or it would carry over to the next press.
    EXPECT_TRUE(button.pressConsumed);
    button.mouseUp(mouseEvent(button, { 5, 5 }, {}));
    EXPECT_FALSE(button.pressConsumed);
    EXPECT_EQ(clicks, 0);
}

TEST_F(CanvasTest, ViewportZoomClampsAnchorsAndIgnoresNonFiniteValues)
{
    RackViewport viewport(*canvas);
    viewport.setBounds(0, 0, 500, 300);
    int changes = 0;
    viewport.onZoomChanged = [&changes] { ++changes; };
    viewport.setZoom(std::nanf(""), {});
    viewport.setZoom(INFINITY, {});
    EXPECT_EQ(changes, 0);
    // So close to the current zoom of 1 that it counts as no change, and the callback stays
    // silent.
    viewport.setZoom(1.000005f, {});
    EXPECT_EQ(changes, 0);
    viewport.setZoom(5.0f, {});
    EXPECT_FLOAT_EQ(viewport.getZoom(), 2.0f);
    viewport.setZoom(0.1f, {});
    EXPECT_FLOAT_EQ(viewport.getZoom(), 0.5f);
    viewport.setZoom(1.0f, {});
    viewport.setViewPosition(300, 0);
    // The anchor is a point of the viewport that must keep its rack point. At zoom 1 it shows (300
    // + 100, 0 + 50) = (400, 50), which zoom 2 puts at (800, 100); less the anchor, the view
    // starts at (700, 50).
    viewport.setZoom(2.0f, { 100, 50 });
    EXPECT_EQ(viewport.getViewPosition(), juce::Point<int>(700, 50));
    // The canvas keeps its unscaled width while its parent takes the zoomed size, rounded up so
    // that a fraction of a pixel at the edge is not cut off.
    EXPECT_EQ(canvas->getParentComponent()->getWidth(), static_cast<int>(std::ceil(2.0f * static_cast<float>(canvas->getWidth()))));

    // Command+wheel over the viewport steps through the presets; over a knob it reaches the viewport.
    viewport.setZoom(1.0f, {});
    const auto command = juce::ModifierKeys::commandModifier;
    viewport.mouseWheelMove(mouseEvent(viewport, { 50, 50 }, command), { 0.0f, 1.0f, false, false, false });
    EXPECT_FLOAT_EQ(viewport.getZoom(), 1.25f);
    auto& knob = *canvas->panels[1]->knobs.front();
    const auto value = knob.getValue();
    knob.mouseWheelMove(mouseEvent(knob, { 10, 10 }, command), { 0.0f, -1.0f, false, false, false });
    EXPECT_FLOAT_EQ(viewport.getZoom(), 1.0f);
    EXPECT_EQ(knob.getValue(), value);
}

// Command+wheel zooms about the pointer: the rack point under it stays there, whether the wheel
// turns over the viewport or over a knob.
TEST_F(CanvasTest, WheelZoomKeepsTheRackPointUnderThePointer)
{
    RackViewport viewport(*canvas);
    viewport.setBounds(0, 0, 500, 300);
    const juce::Point<int> pointer { 250, 150 };
    // A knob far enough inside the rack that the view can put its centre under the pointer.
    juce::Slider* knob = nullptr;
    juce::Point<float> knobCentre;
    for (const auto& panel : canvas->panels)
        for (const auto& k : panel->knobs)
        {
            const auto centre = k->getLocalBounds().getCentre().toFloat();
            const auto onCanvas = canvas->getLocalPoint(k.get(), centre);
            // At least 300 across and 200 down leaves room at zoom 0.9 too: 300 * 0.9 - 250 = 20
            // and 200 * 0.9 - 150 = 30, so the view is not stopped at the rack's top or left edge.
            // The null test keeps the first match.
            if (knob == nullptr && onCanvas.x >= 300.0f && onCanvas.y >= 200.0f && onCanvas.x <= 600.0f)
            {
                knob = k.get();
                knobCentre = centre;
            }
        }
    ASSERT_NE(knob, nullptr);
    const auto command = juce::ModifierKeys::commandModifier;
    struct Case
    {
        bool overKnob;
        float deltaY;
        float zoom;
    };
    for (const auto& c : { Case { false, 1.0f, 1.25f }, Case { false, -1.0f, 0.9f }, Case { true, 1.0f, 1.25f },
                           Case { true, -1.0f, 0.9f } })
    {
        SCOPED_TRACE(juce::String(c.overKnob ? "over a knob, " : "over the viewport, ") + juce::String(c.deltaY));
        // Back to zoom 1 first, since the expected values are one preset up or down from there.
        viewport.setZoom(1.0f, {});
        // With the pointer at (250, 150), a knob centred at (400, 260) on the canvas needs the
        // view at (150, 110) to lie under it.
        if (c.overKnob)
            viewport.setViewPosition(canvas->getLocalPoint(knob, knobCentre).roundToInt() - pointer);
        else
            viewport.setViewPosition(200, 200);
        const auto before = canvas->getLocalPoint(&viewport, pointer.toFloat());
        const juce::MouseWheelDetails wheel { 0.0f, c.deltaY, false, false, false };
        // The event's position has to be in the knob's own coordinates, so the pointer is
        // converted from the viewport's.
        if (c.overKnob)
            knob->mouseWheelMove(mouseEvent(*knob, knob->getLocalPoint(&viewport, pointer.toFloat()), command), wheel);
        else
            viewport.mouseWheelMove(mouseEvent(viewport, pointer.toFloat(), command), wheel);
        EXPECT_FLOAT_EQ(viewport.getZoom(), c.zoom);
        const auto after = canvas->getLocalPoint(&viewport, pointer.toFloat());
        // View positions are whole pixels, so the point may shift by a rounding error; at zoom 0.9
        // half a pixel is about 0.56 canvas units.
        EXPECT_NEAR(after.x, before.x, 1.0f);
        EXPECT_NEAR(after.y, before.y, 1.0f);
    }
}

TEST(ZoomSteps, PresetStepsWithMargin)
{
    EXPECT_FLOAT_EQ(zoomStepUp(1.0f), 1.25f);
    EXPECT_FLOAT_EQ(zoomStepDown(1.0f), 0.9f);
    // From between two presets a step goes to the nearest one in that direction, not one further.
    EXPECT_FLOAT_EQ(zoomStepUp(0.95f), 1.0f);
    EXPECT_FLOAT_EQ(zoomStepDown(0.95f), 0.9f);
    // Just short of 1.25 counts as 1.25. Otherwise a step up would end at 1.25 and seem to do
    // nothing.
    EXPECT_FLOAT_EQ(zoomStepUp(1.249996f), 1.5f);
    EXPECT_FLOAT_EQ(zoomStepDown(1.249996f), 1.0f);
    EXPECT_FLOAT_EQ(zoomStepDown(0.75f), 0.6f);
    EXPECT_FLOAT_EQ(zoomStepDown(0.6f), 0.5f);
    // At either end of the list a further step stays where it is.
    EXPECT_FLOAT_EQ(zoomStepDown(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(zoomStepUp(0.5f), 0.6f);
    EXPECT_FLOAT_EQ(zoomStepUp(2.0f), 2.0f);
}
