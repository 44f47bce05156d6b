// The rack canvas: panels of the default patch, refresh in place and rebuild, painting, drop.
#include "CanvasFixture.h"

#include <algorithm>
#include <cstdlib>

using namespace canvas_test;

TEST_F(CanvasTest, DefaultPatchHasEightPanelsAtTheirGridPositionsWithKnobsAndJacks)
{
    const auto patch = processor.patchSnapshot();
    // Both sizes are asserted, not just expected, because the loop below indexes the two lists
    // together.
    ASSERT_EQ(patch.modules.size(), 8u);
    ASSERT_EQ(canvas->panels.size(), 8u);
    // A column is 16 pixels wide and a row 408 high. The added 56 is a margin of 28 on either
    // side, so the canvas measures 952 by 872.
    EXPECT_EQ(canvas->getWidth(), 56 * 16 + 56);
    EXPECT_EQ(canvas->getHeight(), 2 * 408 + 56);
    for (std::size_t i = 0; i < patch.modules.size(); ++i)
    {
        const auto& m = patch.modules[i];
        auto& panel = *canvas->panels[i];
        const auto& spec = moduleSpec(m.type);
        SCOPED_TRACE(std::string(spec.name));
        EXPECT_EQ(panel.placement.id, m.id);
        EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(28 + m.xHp * 16, 28 + m.row * 408, spec.widthHp * 16, 408));
        // A parameter may have no knob, so knob j need not belong to parameter j: knobParameters
        // gives the parameter index behind a knob.
        std::size_t knobCount = 0;
        for (std::size_t p = 0; p < spec.parameters.size(); ++p)
            knobCount += parameterHasKnob(m.type, p) ? 1u : 0u;
        EXPECT_EQ(panel.knobs.size(), knobCount);
        EXPECT_EQ(panel.knobParameters.size(), knobCount);
        EXPECT_EQ(panel.jacks.size(), spec.ports.size());
        for (std::size_t j = 0; j < panel.knobs.size(); ++j)
        {
            EXPECT_EQ(panel.knobs[j]->getParentComponent(), &panel);
            EXPECT_FALSE(panel.knobs[j]->getBounds().isEmpty());
            EXPECT_DOUBLE_EQ(panel.knobs[j]->getValue(), m.parameters[panel.knobParameters[j]]);
        }
        for (const auto& jack : panel.jacks)
        {
            EXPECT_TRUE(panel.getLocalBounds().contains(jack->getBounds()));
            EXPECT_EQ(jack->key.moduleId, m.id);
        }
        EXPECT_EQ(panel.removeButton.getBounds(), juce::Rectangle<int>(spec.widthHp * 16 - 36, 5, 20, 20));
        EXPECT_EQ(panel.getTooltip(), juce::String(std::string(spec.description)));
        EXPECT_FALSE(panel.grainPads[0].isShowing());
        EXPECT_EQ(panel.sequencerKnobs[0], nullptr);
    }
}

TEST_F(CanvasTest, JackTooltipsNameKindDirectionAndCableCount)
{
    const auto patch = processor.patchSnapshot();
    const auto& cable = patch.cables.front();
    for (const auto& panel : canvas->panels)
        for (const auto& jack : panel->jacks)
            if (jack->key == JackKey { cable.source, cable.sourcePort, portDirectionOutput })
            {
                const auto line = juce::String(std::string(jack->port->label)) + " | "
                                  + juce::String(std::string(signalKindName(jack->port->kind))) + " OUTPUT";
                // The qualified call skips the jack's own getTooltip and reads the stored line.
                // The virtual calls below return that line with the cable count and the mouse
                // hints added.
                EXPECT_EQ(jack->juce::SettableTooltipClient::getTooltip(), line);
                EXPECT_TRUE(jack->getTooltip().startsWith(line + "\n"));
                EXPECT_TRUE(jack->getTooltip().contains(" cables. Drag a connected plug to move it."));
                EXPECT_TRUE(jack->getTooltip().endsWith("\nRight-click to unplug. Escape cancels a drag."));
                return;
            }
    FAIL() << "source jack of the first cable not found";
}

TEST_F(CanvasTest, RefreshUpdatesInPlaceOrRebuildsWhenModulesChange)
{
    auto* first = canvas->panels.front().get();
    const auto id = first->placement.id;
    const auto p = first->knobParameters.front();
    const auto* spec = parameterSpec(first->placement.type, p);
    // The value goes straight to the processor, so the refresh has to bring it to the knob. The
    // unchanged panel address afterwards shows that the panel was reused.
    processor.setModuleParameter(id, p, spec->maximum);
    canvas->refreshFromModel();
    EXPECT_EQ(canvas->panels.front().get(), first);
    EXPECT_DOUBLE_EQ(first->knobs.front()->getValue(), static_cast<double>(spec->maximum));
    EXPECT_TRUE(processor.undoHistory.empty()) << "refresh edits nothing";

    // A different set of modules rebuilds the panels, so first may dangle after the next refresh
    // and is not used again.
    processor.removeModule(canvas->panels.back()->placement.id);
    canvas->refreshFromModel();
    EXPECT_EQ(canvas->panels.size(), 7u);
}

TEST_F(CanvasTest, RemoveButtonRemovesTheModuleWithOneUndoStep)
{
    const auto id = canvas->panels[1]->placement.id;
    // triggerClick posts the click as a message, so the handler runs in the dispatch loop on the
    // next line and not here. The id is copied beforehand because the click removes the panel.
    canvas->panels[1]->removeButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
    EXPECT_EQ(canvas->panels.size(), 7u);
    EXPECT_EQ(processor.undoHistory.size(), 1u);
    for (const auto& panel : canvas->panels)
        EXPECT_NE(panel->placement.id, id);
    ASSERT_TRUE(processor.undoProjectEdit());
    canvas->refreshFromModel();
    EXPECT_EQ(canvas->panels.size(), 8u);
}

TEST_F(CanvasTest, PaintsWoodRailsPanelsAndCablesWithoutADisplay)
{
    const auto image = canvas->createComponentSnapshot(canvas->getLocalBounds(), true, 1.0f);
    // The right margin is 28 pixels wide, so width - 29 is the last column inside the rack, and y
    // 200 lies in its first row.
    const auto well = image.getPixelAt(canvas->getWidth() - 29, 200);
    EXPECT_LT(well.getBrightness(), 0.1f) << "empty well right of the last module";
    const auto margin = image.getPixelAt(5, 5);
    EXPECT_GT(margin.getRed(), margin.getBlue() + 30) << "wood";
    auto& panel = *canvas->panels.front();
    const auto face = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    // The whole canvas and the panel alone must give the same colour at the same point of the
    // panel; wood or rails showing through would change it.
    EXPECT_EQ(image.getPixelAt(panel.getX() + 4, panel.getY() + 200).getARGB(), face.getPixelAt(4, 200).getARGB())
        << "the panel paints over the rack";
    // A cable starts at its source jack's centre.
    const auto& cable = canvas->patch.cables.front();
    const auto start = canvas->jackCentre({ cable.source, cable.sourcePort, portDirectionOutput });
    EXPECT_NE(start, juce::Point<float>());
    EXPECT_TRUE(canvas->cableAt(start).has_value());
}

// Small repaints of the wood, rails and bolts, with and without cables over them, show what a
// paint of the whole canvas shows there (a level of one allowed along each cut).
TEST_F(CanvasTest, ARackPaintedInPiecesShowsWhatAWholePaintShows)
{
    canvas->refreshFromModel();
    const auto whole = canvas->createComponentSnapshot(canvas->getLocalBounds(), true, 1.0f);
    const int w = canvas->getWidth();
    const juce::Rectangle<int> pieces[] { { 0, 0, 60, 60 }, { 3, 100, 22, 45 }, { 30, 30, 200, 20 },
                                          { w - 60, 405, 60, 55 }, { 300, 410, 90, 8 }, { 0, 790, 24, 40 } };
    // Starts fully transparent and gets one paint, clipped to the six pieces together, so a pixel
    // that the paint leaves out inside a piece shows up as a difference.
    juce::Image pieced(juce::Image::ARGB, whole.getWidth(), whole.getHeight(), true);
    {
        // The inner scope ends the Graphics before the pixels are read, so no drawing can still be
        // pending.
        juce::Graphics g(pieced);
        juce::RectangleList<int> clip;
        for (const auto& piece : pieces)
            clip.add(piece);
        g.reduceClipRegion(clip);
        canvas->paintEntireComponent(g, true);
    }
    for (const auto& piece : pieces)
    {
        int differing = 0;
        for (int y = piece.getY(); y < piece.getBottom(); ++y)
            for (int x = piece.getX(); x < piece.getRight(); ++x)
            {
                const auto a = whole.getPixelAt(x, y), b = pieced.getPixelAt(x, y);
                const int gap = std::max({ std::abs(a.getAlpha() - b.getAlpha()), std::abs(a.getRed() - b.getRed()),
                                           std::abs(a.getGreen() - b.getGreen()), std::abs(a.getBlue() - b.getBlue()) });
                // Pixels two or more in from a piece's edge must match exactly; nearer the edge a
                // gap of one is allowed. In the piece at 30, 30 of 200 by 20, a gap of 1 passes at
                // x 31 but counts at x 32, y 40.
                differing += gap > (piece.reduced(2).contains(x, y) ? 0 : 1) ? 1 : 0;
            }
        EXPECT_EQ(differing, 0) << piece.toString();
    }
}

TEST_F(CanvasTest, EmptyPatchSizesTheCanvasToTheRack)
{
    // Without panels the size has to come from the rack itself: 30 columns and 1 row would give
    // 536 by 464.
    PatchSnapshot empty;
    empty.columns = 30;
    empty.rows = 1;
    install(empty);
    EXPECT_TRUE(canvas->panels.empty());
    const auto installed = processor.patchSnapshot(); // the model may widen a narrow rack
    EXPECT_EQ(canvas->getWidth(), installed.columns * 16 + 56);
    EXPECT_EQ(canvas->getHeight(), installed.rows * 408 + 56);
}

TEST_F(CanvasTest, PopupPressOnACableDisconnectsItWithOneUndoStep)
{
    const auto cables = canvas->patch.cables.size();
    // This refers into the list that the press below shortens, so both ends of the cable are
    // worked out before it.
    const auto& cable = canvas->patch.cables.back();
    const auto start = canvas->jackCentre({ cable.source, cable.sourcePort, portDirectionOutput });
    const auto end = canvas->jackCentre({ cable.target, cable.targetPort, portDirectionInput });
    // Find a point on the cable away from the panels' jacks.
    juce::Point<float> onCable = start;
    // Tries points on the straight line between the jacks, from 30% to about 70% of the way. The
    // drawn cable may leave that line, so several are tested. If none hits, the source jack's
    // centre remains the point to press.
    for (float t = 0.3f; t < 0.7f; t += 0.05f)
    {
        const auto candidate = start + (end - start) * t;
        if (canvas->cableAt(candidate))
        {
            onCable = candidate;
            break;
        }
    }
    ASSERT_TRUE(canvas->cableAt(onCable).has_value());
    // Calling the canvas's handler directly skips the hit test among child components, so a panel
    // lying over the cable cannot take the press.
    canvas->mouseDown(mouseEvent(*canvas, onCable, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(canvas->patch.cables.size(), cables - 1);
    EXPECT_EQ(processor.undoHistory.size(), 1u);
    canvas->mouseDown(mouseEvent(*canvas, { 3.0f, 3.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(processor.undoHistory.size(), 1u) << "a press away from every cable records nothing";
}

TEST_F(CanvasTest, RefreshShowsCarouselButtonsFromTheirParameters)
{
    PatchSnapshot patch;
    patch.nextModuleId = 2;
    patch.modules = { module(1, ModuleType { 84 }, 0, 0) };
    patch.modules[0].parameters[7] = 1.0f;
    // 0.49 is not zero yet has to count as off, so the button must compare with a threshold
    // instead of testing for zero.
    patch.modules[0].parameters[16] = 0.49f;
    install(patch);
    canvas->refreshFromModel();
    auto& panel = *canvas->panels.front();
    EXPECT_EQ(panel.runButton.getButtonText(), "RUNNING");
    EXPECT_TRUE(panel.runButton.getToggleState());
    EXPECT_EQ(panel.gateButtons[0].getButtonText(), "REST");
    EXPECT_FALSE(panel.gateButtons[0].getToggleState());
}

TEST_F(CanvasTest, FixedMacroAndSceneOwnedKnobsAreDisabledWithTheirTooltip)
{
    auto& panel = *canvas->panels[1];
    const auto id = panel.placement.id;
    const auto p = panel.knobParameters.front();
    {
        // The model is edited without the processor's setters, so the test takes the lock and
        // bumps the revision itself. The scope releases the lock before the refresh, which has to
        // read the same model.
        std::scoped_lock lock(processor.model.mutex);
        PerformanceTarget target;
        target.module = id;
        target.type = panel.placement.type;
        target.parameter = p;
        // Equal low and high leave the macro nothing to move between, which makes the range fixed
        // and disables the knob.
        target.low = target.high = 0.5f;
        processor.model.current.workshop.macros[2].targets.push_back(target);
        processor.model.bumpRevision();
    }
    canvas->refreshFromModel();
    EXPECT_FALSE(panel.knobs.front()->isEnabled());
    EXPECT_TRUE(panel.knobs.front()->getTooltip().endsWith(" | Fixed macro range. Edit the mapping in Workshop."));
    // The mapping is tied to one parameter, so the next knob of the same panel stays usable.
    EXPECT_TRUE(panel.knobs[1]->isEnabled());
}

TEST_F(CanvasTest, RemoveButtonPressedWithTheMouseSurvivesDeletingItsOwnPanel)
{
    // This reference is dead once mouseUp returns. A mouse release runs the click inside mouseUp,
    // where triggerClick would delay it, so the button's own code is still on the stack when its
    // panel goes.
    auto& button = canvas->panels[2]->removeButton;
    const auto id = canvas->panels[2]->placement.id;
    const auto left = juce::ModifierKeys::leftButtonModifier;
    button.mouseDown(mouseEvent(button, { 10, 10 }, left));
    button.mouseUp(mouseEvent(button, { 10, 10 }, {})); // deletes the button inside its click
    ASSERT_EQ(canvas->panels.size(), 7u);
    for (const auto& panel : canvas->panels)
        EXPECT_NE(panel->placement.id, id);
    EXPECT_EQ(processor.undoHistory.size(), 1u);
}

TEST_F(CanvasTest, DraggingFromAnOutputToAnotherModulesInputAddsOneCable)
{
    PortJack* from = nullptr;
    PortJack* to = nullptr;
    for (const auto& jack : canvas->panels[0]->jacks)
        if (jack->key.direction == portDirectionOutput && from == nullptr)
            from = jack.get();
    // A free input is chosen so that the new cable has no old one to replace and the count must
    // rise by exactly one.
    for (const auto& jack : canvas->panels[1]->jacks)
        if (jack->key.direction == portDirectionInput && jack->cableCount() == 0 && to == nullptr)
            to = jack.get();
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    const auto cables = canvas->patch.cables.size();
    const auto nextId = canvas->patch.nextCableId;
    const auto left = juce::ModifierKeys::leftButtonModifier;
    // Mouse events go to the jack where the press began, so the target's centre is converted into
    // that jack's coordinates.
    const auto target = from->getLocalPoint(to, to->getLocalBounds().toFloat().getCentre());
    from->mouseDown(mouseEvent(*from, { 5, 5 }, left, 2)); // a double press always starts a new cable
    from->mouseDrag(mouseEvent(*from, target, left));
    ASSERT_TRUE(canvas->cableDrag.has_value());
    EXPECT_TRUE(canvas->cableDrag->moved);
    from->mouseUp(mouseEvent(*from, target, {}));
    ASSERT_EQ(canvas->patch.cables.size(), cables + 1);
    const auto& added = canvas->patch.cables.back();
    EXPECT_EQ(added.id, nextId);
    // Colours repeat after six ids: cable 8 gets colour 2.
    EXPECT_EQ(added.colour, nextId % 6);
    EXPECT_EQ(added.target, to->key.moduleId);
    EXPECT_EQ(added.targetPort, to->key.portIndex);
    EXPECT_EQ(processor.undoHistory.size(), 1u);
    EXPECT_FALSE(canvas->cableDrag.has_value());
}

TEST_F(CanvasTest, EscapeOnAJackCancelsTheCableDrag)
{
    auto& jack = *canvas->panels[1]->jacks.front();
    // The press alone opens a drag, before any movement.
    jack.mouseDown(mouseEvent(jack, { 5, 5 }, juce::ModifierKeys::leftButtonModifier));
    ASSERT_TRUE(canvas->cableDrag.has_value());
    EXPECT_TRUE(jack.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(canvas->cableDrag.has_value());
    EXPECT_FALSE(jack.dragging);
    // An ordinary key is reported as unhandled, so it can go on to other components.
    EXPECT_FALSE(jack.keyPressed(juce::KeyPress('a')));
}
