// Cable gestures on jacks with synthetic mouse events: the release rules, moving the newest cable,
// stacking on a double press, unplugging, Escape; each completed gesture is one undo step.
#include "CanvasFixture.h"

#include "canvas/PortJack.h"

using namespace canvas_test;

namespace
{
class CablePatching : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        PatchSnapshot patch;
        patch.modules = { module(1, ModuleType::vco, 0, 0), module(2, ModuleType::vcf, 20, 0), module(3, ModuleType::vca, 40, 0) };
        patch.nextModuleId = 4;
        patch.nextCableId = 10;
        // Three cables from the VCO's first output, the newest last.
        patch.cables = { cable(4, 1, 0, 2, 0, 1), cable(7, 1, 0, 3, 0, 2), cable(9, 1, 0, 3, 1, 5) };
        install(patch);
    }

    static CablePlacement cable(std::uint32_t id, std::uint32_t s, std::uint8_t sp, std::uint32_t t, std::uint8_t tp, std::uint8_t colour)
    {
        return { id, s, sp, t, tp, colour };
    }

    PortJack& jack(std::uint32_t moduleId, std::uint8_t direction, std::uint8_t port)
    {
        for (const auto& panel : canvas->panels)
            if (panel->placement.id == moduleId)
                for (const auto& j : panel->jacks)
                    if (j->key.direction == direction && j->key.port == port)
                        return *j;
        ADD_FAILURE() << "no jack";
        return *canvas->panels.front()->jacks.front();
    }

    // Press on `from` (at its centre), drag and release at `releaseInTarget` in `to`'s coordinates.
    void drag(PortJack& from, PortJack& to, int clicks = 1, std::optional<juce::Point<float>> releaseInTarget = {})
    {
        const auto left = juce::ModifierKeys::leftButtonModifier;
        const auto press = from.getLocalBounds().toFloat().getCentre();
        const auto release = from.getLocalPoint(&to, releaseInTarget.value_or(to.getLocalBounds().toFloat().getCentre()));
        auto* canvasPtr = canvas.get();
        from.mouseDown(mouseEvent(from, press, left, clicks));
        from.mouseDrag(mouseEvent(from, release, left, clicks));
        from.mouseUp(mouseEvent(from, release, {}, clicks));
        ASSERT_FALSE(canvasPtr->cableDrag.has_value());
    }

    std::vector<CablePlacement> modelCables() { return processor.patchSnapshot().cables; }
};
} // namespace

TEST_F(CablePatching, SinglePressOnAnOutputMovesOnlyTheNewestCable)
{
    // The plug at the pressed output moves to another output; its input end stays.
    drag(jack(1, portDirectionOutput, 0), jack(2, portDirectionOutput, 0));
    const auto cables = modelCables();
    ASSERT_EQ(cables.size(), 3u);
    EXPECT_EQ(cables[0].id, 4u);
    EXPECT_EQ(cables[1].id, 7u);
    const auto& moved = cables.back();
    EXPECT_EQ(moved.id, 9u);
    EXPECT_EQ(moved.colour, 5);
    EXPECT_EQ(moved.source, 2u);
    EXPECT_EQ(moved.target, 3u);
    EXPECT_EQ(moved.targetPort, 1);
    EXPECT_EQ(processor.undoHistory.size(), 1u);
    EXPECT_EQ(canvas->patch.cables.size(), 3u);
}

TEST_F(CablePatching, PressOnAConnectedInputMovesItsPlugToAnotherInput)
{
    drag(jack(3, portDirectionInput, 1), jack(2, portDirectionInput, 1));
    const auto cables = modelCables();
    ASSERT_EQ(cables.size(), 3u);
    EXPECT_EQ(cables.back().id, 9u);
    EXPECT_EQ(cables.back().source, 1u); // the output end stayed, the input end moved
    EXPECT_EQ(cables.back().target, 2u);
    EXPECT_EQ(cables.back().targetPort, 1);
}

TEST_F(CablePatching, DoublePressStacksANewCable)
{
    drag(jack(1, portDirectionOutput, 0), jack(2, portDirectionInput, 0), 2);
    const auto cables = modelCables();
    ASSERT_EQ(cables.size(), 4u);
    EXPECT_EQ(cables.back().id, 10u);
    EXPECT_EQ(cables.back().colour, 10 % 6);
    EXPECT_EQ(cables.back().target, 2u);
    EXPECT_EQ(cables[0].target, 2u); // the first cable into that input stays beside it
    EXPECT_EQ(processor.patchSnapshot().nextCableId, 11u);
    EXPECT_EQ(processor.undoHistory.size(), 1u);
}

TEST_F(CablePatching, DragFromAnInputToAnOutputMakesTheOutputTheSource)
{
    drag(jack(2, portDirectionInput, 1), jack(3, portDirectionOutput, 0));
    const auto cables = modelCables();
    ASSERT_EQ(cables.size(), 4u);
    EXPECT_EQ(cables.back().source, 3u);
    EXPECT_EQ(cables.back().sourcePort, 0);
    EXPECT_EQ(cables.back().target, 2u);
    EXPECT_EQ(cables.back().targetPort, 1);
}

TEST_F(CablePatching, ReleasesThatChangeNothing)
{
    struct Case
    {
        const char* what;
        std::uint32_t toModule;
        std::uint8_t toDirection;
    };
    const Case cases[] = { { "same module", 1, portDirectionInput }, { "same direction", 2, portDirectionOutput } };
    for (const auto& c : cases)
    {
        drag(jack(2, portDirectionInput, 1), jack(c.toModule, c.toDirection, 0));
        EXPECT_EQ(modelCables().size(), 3u) << c.what;
        EXPECT_TRUE(processor.undoHistory.empty()) << c.what;
    }
    // Far from every jack.
    auto& from = jack(2, portDirectionInput, 1);
    from.mouseDown(mouseEvent(from, { 13, 13 }, juce::ModifierKeys::leftButtonModifier));
    from.mouseUp(mouseEvent(from, { 13, 300 }, {}));
    EXPECT_EQ(modelCables().size(), 3u);
    EXPECT_TRUE(processor.undoHistory.empty());
}

TEST_F(CablePatching, ReleaseNeedsThreePixelsFromThePress)
{
    auto& to = jack(3, portDirectionOutput, 0);
    for (const auto& [distance, connects] : { std::pair { 2.9f, false }, std::pair { 3.0f, true } })
    {
        auto& from = jack(2, portDirectionInput, 1);
        const auto release = from.getLocalPoint(&to, to.getLocalBounds().toFloat().getCentre());
        from.mouseDown(mouseEvent(from, release.translated(-distance, 0.0f), juce::ModifierKeys::leftButtonModifier, 2));
        from.mouseUp(mouseEvent(from, release, {}, 2));
        EXPECT_EQ(modelCables().size(), connects ? 4u : 3u) << distance;
    }
}

TEST_F(CablePatching, TargetJacksGrowByFivePixels)
{
    auto& to = jack(3, portDirectionOutput, 0);
    const float w = static_cast<float>(to.getWidth()), h = static_cast<float>(to.getHeight());
    const std::pair<juce::Point<float>, bool> cases[] = {
        { { -5.0f, h / 2 }, true }, { { w / 2, -5.0f }, true }, { { w + 5.0f, h / 2 }, false }, { { w / 2, h + 5.0f }, false },
    };
    std::size_t expected = 3;
    for (const auto& [point, hit] : cases)
    {
        drag(jack(2, portDirectionInput, 1), to, 2, point);
        expected += hit ? 1 : 0;
        EXPECT_EQ(modelCables().size(), expected) << point.x << ", " << point.y;
    }
}

TEST_F(CablePatching, FullPatchRefusesNewCablesButStillMovesOne)
{
    auto patch = processor.patchSnapshot();
    while (patch.cables.size() < patchMaxCables)
        patch.cables.push_back(cable(patch.nextCableId++, 1, 1, 2, 2, 0));
    install(patch);
    drag(jack(1, portDirectionOutput, 0), jack(2, portDirectionInput, 1), 2);
    EXPECT_EQ(modelCables().size(), patchMaxCables);
    EXPECT_TRUE(processor.undoHistory.empty());
    drag(jack(3, portDirectionInput, 1), jack(2, portDirectionInput, 1));
    EXPECT_EQ(modelCables().back().id, 9u);
    EXPECT_EQ(modelCables().back().target, 2u);
    EXPECT_EQ(processor.undoHistory.size(), 1u);
}

TEST_F(CablePatching, DroppingAPickedUpCableBackWhereItWasChangesNothing)
{
    drag(jack(3, portDirectionInput, 1), jack(1, portDirectionOutput, 0));
    EXPECT_EQ(modelCables().back().id, 9u);
    EXPECT_TRUE(processor.undoHistory.empty());
}

TEST_F(CablePatching, PopupClickUnplugsWithOneUndoStep)
{
    auto popup = juce::ModifierKeys::rightButtonModifier;
    auto& input = jack(3, portDirectionInput, 1);
    input.mouseDown(mouseEvent(input, { 5, 5 }, popup));
    EXPECT_EQ(modelCables().size(), 2u);
    EXPECT_EQ(processor.undoHistory.size(), 1u);
    EXPECT_FALSE(canvas->cableDrag.has_value());

    // An input without cables still records its step; an output without cables records none.
    auto& empty = jack(2, portDirectionInput, 2);
    empty.mouseDown(mouseEvent(empty, { 5, 5 }, popup));
    EXPECT_EQ(processor.undoHistory.size(), 2u);
    auto& quiet = jack(3, portDirectionOutput, 0);
    quiet.mouseDown(mouseEvent(quiet, { 5, 5 }, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ(processor.undoHistory.size(), 2u);

    auto& output = jack(1, portDirectionOutput, 0);
    output.mouseDown(mouseEvent(output, { 5, 5 }, popup));
    EXPECT_TRUE(modelCables().empty());
    EXPECT_EQ(processor.undoHistory.size(), 3u);
    ASSERT_TRUE(processor.undoProjectEdit());
    EXPECT_EQ(modelCables().size(), 2u);
}

TEST_F(CablePatching, EscapeCancelsTheDragAndTheReleaseDoesNothing)
{
    auto& from = jack(2, portDirectionInput, 1);
    auto& to = jack(3, portDirectionOutput, 0);
    const auto release = from.getLocalPoint(&to, to.getLocalBounds().toFloat().getCentre());
    from.mouseDown(mouseEvent(from, { 13, 13 }, juce::ModifierKeys::leftButtonModifier, 2));
    from.mouseDrag(mouseEvent(from, release, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_TRUE(canvas->cableDrag->moved);
    EXPECT_TRUE(from.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(canvas->cableDrag.has_value());
    from.mouseUp(mouseEvent(from, release, {}, 2));
    EXPECT_EQ(modelCables().size(), 3u);
    EXPECT_TRUE(processor.undoHistory.empty());
}

TEST_F(CablePatching, TooltipCountsTheJacksCables)
{
    const auto text = jack(2, portDirectionInput, 0).getTooltip();
    EXPECT_TRUE(text.contains("\n1 cables. Drag a connected plug")) << text;
    EXPECT_TRUE(text.endsWith("\nRight-click to unplug. Escape cancels a drag."));
}
