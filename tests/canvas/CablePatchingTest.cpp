// Cable gestures on jacks with synthetic mouse events: the release rules, moving the newest cable,
// stacking on a double press, unplugging, Escape; each completed gesture is one undo step. The
// engine hears every gesture: measured at the rack's output. The canvas draws the drag over the jacks.
#include "CanvasFixture.h"

#include "canvas/CableCurve.h"
#include "canvas/PortJack.h"
#include "support/ModuleRig.h"
#include "support/RackHarness.h"

#include <cmath>

using namespace canvas_test;
namespace measure = kelto::morva::test;

namespace
{
// Plays mouse gestures into jacks by calling their handlers directly, then checks the outcome in
// three places: the processor's patch and undo history, the audio it renders, and pixels of the
// canvas. JackGestures finds jacks and plays press, drag and release; CablePatching adds a patch
// with three cables on one output, CableSound two oscillators an octave apart, and DragDrawing
// reads pixels on the CablePatching patch. Installing a patch clears the undo history, so step
// counts start at zero.
CablePlacement cable(std::uint32_t id, std::uint32_t s, std::uint8_t sp, std::uint32_t t, std::uint8_t tp, std::uint8_t colour = 0)
{
    return { id, s, sp, t, tp, colour };
}

class JackGestures : public CanvasTest
{
protected:
    // Searches the canvas's live panels on each call. A miss records a failure that does not stop
    // the test, then falls back to the first jack so that the reference still binds; that needs a
    // panel with a jack.
    PortJack& jack(std::uint32_t moduleId, std::uint8_t direction, std::uint8_t port)
    {
        for (const auto& panel : canvas->panels)
            if (panel->placement.id == moduleId)
                for (const auto& j : panel->jacks)
                    if (j->key.direction == direction && j->key.portIndex == port)
                        return *j;
        ADD_FAILURE() << "no jack";
        return *canvas->panels.front()->jacks.front();
    }

    // Press on `from` (at its centre), drag and release at `releaseInTarget` in `to`'s coordinates.
    void drag(PortJack& from, PortJack& to, int clicks = 1, std::optional<juce::Point<float>> releaseInTarget = {})
    {
        const auto left = juce::ModifierKeys::leftButtonModifier;
        const auto press = from.getLocalBounds().toFloat().getCentre();
        // JUCE reports drag and release positions in the coordinates of the component that was
        // pressed, so the target point is converted from `to` into `from`.
        const auto release = from.getLocalPoint(&to, releaseInTarget.value_or(to.getLocalBounds().toFloat().getCentre()));
        auto* canvasPtr = canvas.get();
        from.mouseDown(mouseEvent(from, press, left, clicks));
        from.mouseDrag(mouseEvent(from, release, left, clicks));
        from.mouseUp(mouseEvent(from, release, {}, clicks));
        // A completed gesture leaves no drag open. A fatal assertion in a helper returns from the
        // helper alone, so the calling test runs on after a failure here.
        ASSERT_FALSE(canvasPtr->cableDrag.has_value());
    }

    // Sends the press without a release, because unplugging happens on the way down.
    static void popup(PortJack& target)
    {
        target.mouseDown(mouseEvent(target, { 5, 5 }, juce::ModifierKeys::rightButtonModifier));
    }

    std::vector<CablePlacement> modelCables() { return processor.patchSnapshot().cables; }
};

class CablePatching : public JackGestures
{
protected:
    void SetUp() override
    {
        // The base creates the canvas, which install() refreshes, so it has to run first.
        JackGestures::SetUp();
        PatchSnapshot patch;
        patch.modules = { module(1, ModuleType::vco, 0, 0), module(2, ModuleType::vcf, 20, 0), module(3, ModuleType::vca, 40, 0) };
        patch.nextModuleId = 4;
        patch.nextCableId = 10;
        // Three cables from the VCO's first output, the newest last.
        patch.cables = { cable(4, 1, 0, 2, 0, 1), cable(7, 1, 0, 3, 0, 2), cable(9, 1, 0, 3, 1, 5) };
        install(patch);
    }
};
} // namespace

// Output 0 of module 1 carries cables 4, 7 and 9, and a single press picks up the last of them.
// Cable 9 goes from source 1 to source 2 and keeps its id, colour 5 and target, input 1 of module
// 3.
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

// A click count of 2 starts a new cable even though the output already carries three; with a count
// of 1 the same drag would pick up cable 9.
TEST_F(CablePatching, DoublePressStacksANewCable)
{
    drag(jack(1, portDirectionOutput, 0), jack(2, portDirectionInput, 0), 2);
    const auto cables = modelCables();
    ASSERT_EQ(cables.size(), 4u);
    EXPECT_EQ(cables.back().id, 10u);
    // The colour index is the new id modulo 6, here 10 % 6 = 4.
    EXPECT_EQ(cables.back().colour, 10 % 6);
    EXPECT_EQ(cables.back().target, 2u);
    EXPECT_EQ(cables[0].target, 2u); // the first cable into that input stays beside it
    EXPECT_EQ(processor.patchSnapshot().nextCableId, 11u);
    EXPECT_EQ(processor.undoHistory.size(), 1u);
}

// Input 1 of module 2 has no cable, so a single press is enough to start one. The ends are stored
// by direction and not by drag order: the output released on becomes the source.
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

// The press is placed the given distance to the left of the release point. The limit is inclusive:
// 2.9 pixels leave three cables, 3.0 pixels make the fourth. The refused distance runs first, so
// its count is still 3.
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
    // The grown area includes its left and top edges and excludes its right and bottom ones, as
    // JUCE rectangles do. For a jack of width w, x = -5 hits and x = w + 5 misses.
    const std::pair<juce::Point<float>, bool> cases[] = {
        { { -5.0f, h / 2 }, true }, { { w / 2, -5.0f }, true }, { { w + 5.0f, h / 2 }, false }, { { w / 2, h + 5.0f }, false },
    };
    std::size_t expected = 3;
    for (const auto& [point, hit] : cases)
    {
        // The double press matters from the second case on: the first hit leaves a cable in this
        // input, which a single press would pick up. The count runs 4, 5, 5, 5, so a second cable
        // between the same two jacks is accepted.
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
    // Cable 9 had the fillers behind it in the list and is last now: a moved cable goes to the
    // end. A move keeps the count, so the limit does not block it.
    EXPECT_EQ(modelCables().back().id, 9u);
    EXPECT_EQ(modelCables().back().target, 2u);
    EXPECT_EQ(processor.undoHistory.size(), 1u);
}

TEST_F(CablePatching, DroppingAPickedUpCableBackWhereItWasChangesNothing)
{
    // Cable 9 is held by its input plug, and the release falls on the output where its other end
    // sits. It stays last in the list and no undo step is recorded.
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
    // Cables 4 and 7 go together in one step, so the single undo below brings back both. Cable 9
    // stays unplugged, as its removal is an earlier step.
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
    // The button is still down when Escape is pressed, so a release follows. It lands on an output
    // that would take the cable, and must find no drag to finish.
    from.mouseUp(mouseEvent(from, release, {}, 2));
    EXPECT_EQ(modelCables().size(), 3u);
    EXPECT_TRUE(processor.undoHistory.empty());
}

TEST_F(CablePatching, TooltipCountsTheJacksCables)
{
    const auto text = jack(2, portDirectionInput, 0).getTooltip();
    // The number is this jack's own count: cable 4 alone ends here. The wording keeps the plural
    // for one cable.
    EXPECT_TRUE(text.contains("\n1 cables. Drag a connected plug")) << text;
    EXPECT_TRUE(text.endsWith("\nRight-click to unplug. Escape cancels a drag."));
}

// ---- What the engine hears ----

namespace
{
constexpr std::uint32_t lowVco = 1;  // middle C
constexpr std::uint32_t highVco = 2; // an octave above
constexpr std::uint32_t mainOut = 3;
constexpr double sampleRate = 48000.0;
const double lowHz = 261.6255798;
const double highHz = 2.0 * lowHz;

class CableSound : public JackGestures
{
protected:
    void SetUp() override
    {
        JackGestures::SetUp();
        start({});
    }

    // Begins from a known set of cables; tests may call it again to replace the patch. The last
    // render is thrown away: it lets the engine run on the new patch before a gesture changes it.
    void start(std::vector<CablePlacement> cables)
    {
        PatchSnapshot patch;
        auto high = module(highVco, ModuleType::vco, 12, 0);
        high.parameters[0] = 12.0f; // COARSE
        patch.modules = { module(lowVco, ModuleType::vco, 0, 0), high, module(mainOut, ModuleType::audioOutput, 24, 0) };
        patch.nextModuleId = 4;
        patch.nextCableId = 20;
        patch.cables = std::move(cables);
        install(patch);
        processor.prepareToPlay(sampleRate, 512);
        listen();
    }

    // Renders a settling block, then half a second; returns the left channel (right in `right`).
    std::vector<float> listen(std::vector<float>* right = nullptr)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        std::vector<float> left;
        // 48 blocks of 512 samples, less the first, leave 47 * 512 = 24064 samples, or 0.501 s at
        // 48 kHz.
        for (int block = 0; block < 48; ++block)
        {
            buffer.clear();
            processor.processBlock(buffer, midi);
            if (block == 0)
                continue;
            left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 512);
            if (right != nullptr)
                right->insert(right->end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + 512);
        }
        return left;
    }

    // Compares with exact zero: a faint remainder of a disconnected cable counts as sound.
    static bool silent(const std::vector<float>& y) { return measure::peak(y) == 0.0f; }

    static void expectTone(const std::vector<float>& y, double hz)
    {
        ASSERT_TRUE(measure::allFinite(y));
        // The level check keeps the frequency from being read off near silence. One percent of
        // 261.63 Hz is about 2.6 Hz, far less than the octave between the VCOs, so a tone from the
        // wrong one fails.
        EXPECT_GT(measure::rms(y), 0.1);
        EXPECT_NEAR(measure::zeroCrossingFrequency(y, sampleRate), hz, 0.01 * hz);
    }

    PortJack& sine(std::uint32_t vco) { return jack(vco, portDirectionOutput, 0); }
    PortJack& outLeft() { return jack(mainOut, portDirectionInput, 0); }
    PortJack& outRight() { return jack(mainOut, portDirectionInput, 1); }
};
} // namespace

TEST_F(CableSound, NewCableSoundsAtTheVcosPitchAndUnpluggingSilencesIt)
{
    for (const bool ringFull : { false, true })
    {
        SCOPED_TRACE(ringFull ? "command ring full: whole patch republished" : "command ring");
        start({});
        EXPECT_TRUE(silent(listen()));
        if (ringFull)
        {
            PatchCommand ignored;
            ignored.kind = 200;
            // Fills the ring until enqueue refuses. No audio is rendered before the drag, so the
            // ring is still full when the cable is made, and the change has to reach the engine as
            // a whole patch.
            while (processor.engine->enqueue(ignored))
            {
            }
        }
        drag(sine(lowVco), outLeft());
        expectTone(listen(), lowHz);
        EXPECT_EQ(processor.engine->activeCableCount(), 1u);

        popup(outLeft());
        EXPECT_TRUE(silent(listen()));
        EXPECT_EQ(processor.engine->activeCableCount(), 0u);
    }
}

TEST_F(CableSound, MovedCableIsRepointedInTheEngineNotDoubled)
{
    start({ cable(5, lowVco, 0, mainOut, 0) });
    expectTone(listen(), lowHz);

    drag(sine(lowVco), sine(highVco)); // picks up the plug at the low VCO, plugs it into the high one
    const auto y = listen();
    expectTone(y, highHz);
    // A connection left behind would sound about as strong as the new one, as two stacked cables
    // do, so the low tone has to stay under a thousandth of the high one.
    EXPECT_LT(measure::componentAt(y, lowHz, sampleRate), 0.001 * measure::componentAt(y, highHz, sampleRate));
    EXPECT_EQ(processor.engine->activeCableCount(), 1u);

    // And back: the same cable id keeps being re-pointed.
    drag(sine(highVco), sine(lowVco));
    expectTone(listen(), lowHz);
    EXPECT_EQ(processor.engine->activeCableCount(), 1u);
}

TEST_F(CableSound, StackedCableSoundsBesideTheFirstAndAnInputUnplugRemovesBoth)
{
    start({ cable(5, lowVco, 0, mainOut, 0) });
    drag(sine(highVco), outLeft(), 2);
    auto y = listen();
    ASSERT_TRUE(measure::allFinite(y));
    // Two tones together have no single zero-crossing frequency, so each is measured at its own
    // pitch. A ratio within 5 percent of 1 shows that the input adds both cables at the same gain.
    const double low = measure::componentAt(y, lowHz, sampleRate), high = measure::componentAt(y, highHz, sampleRate);
    EXPECT_GT(low, 0.05);
    EXPECT_NEAR(high / low, 1.0, 0.05);
    EXPECT_EQ(processor.engine->activeCableCount(), 2u);

    popup(outLeft());
    EXPECT_TRUE(silent(listen()));
    EXPECT_EQ(processor.engine->activeCableCount(), 0u);
}

TEST_F(CableSound, OutputUnplugDisconnectsEveryCableOfTheOutput)
{
    // Cable 5 is alone on the left, while cables 6 and 7 share the right. Unplugging the low VCO's
    // output therefore silences the left and leaves cable 7's high tone on the right.
    start({ cable(5, lowVco, 0, mainOut, 0), cable(6, lowVco, 0, mainOut, 1), cable(7, highVco, 0, mainOut, 1) });
    popup(sine(lowVco));
    std::vector<float> right;
    const auto left = listen(&right);
    EXPECT_TRUE(silent(left));
    expectTone(right, highHz);
    EXPECT_EQ(processor.engine->activeCableCount(), 1u);
}

// ---- The drag as the canvas draws it ----

namespace
{
class DragDrawing : public CablePatching
{
protected:
    // The canvas painted around one point (the whole canvas is slow to paint).
    juce::Colour pixel(juce::Point<int> p)
    {
        return canvas->createComponentSnapshot({ p.x, p.y, 1, 1 }, true, 1.0f).getPixelAt(0, 0);
    }

    // Presses on `from` and moves the pointer to the centre of `over` without releasing.
    void hover(PortJack& from, PortJack& over, int clicks)
    {
        const auto left = juce::ModifierKeys::leftButtonModifier;
        from.mouseDown(mouseEvent(from, from.getLocalBounds().toFloat().getCentre(), left, clicks));
        from.mouseDrag(mouseEvent(from, from.getLocalPoint(&over, over.getLocalBounds().toFloat().getCentre()), left, clicks));
    }

    static int channelDistance(juce::Colour a, juce::Colour b)
    {
        return std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                          std::abs(a.getBlue() - b.getBlue()) });
    }

    juce::Point<int> centreOf(PortJack& j) { return canvas->getLocalPoint(&j, j.getLocalBounds().getCentre()); }
};
} // namespace

TEST_F(DragDrawing, HoverDiscIsGreenOnAValidJackAndRedOnAnInvalidOne)
{
    struct Case
    {
        const char* what;
        std::uint32_t module;
        std::uint8_t direction;
        bool valid;
    };
    const Case cases[] = { { "input of another module", 2, portDirectionInput, true },
                           { "same direction", 2, portDirectionOutput, false },
                           { "same module", 1, portDirectionInput, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto& over = jack(c.module, c.direction, 2);
        // Inside the disc's top edge, above the plug and its shadow: the jack under a 0x47 wash of the disc colour.
        const auto p = centreOf(over).translated(0, -8);
        // Read before the drag opens, since the disc covers this pixel afterwards.
        const auto under = pixel(p);
        hover(jack(1, portDirectionOutput, 1), over, 2); // a new cable from an output without cables
        const auto seen = pixel(p);
        // 0x47 is 71, so the wash is 71 / 255 = 0.278. A green channel of 23 becomes 23 + 0.278 *
        // (229 - 23), about 80, under the valid disc and about 45 under the invalid one, a gap
        // that the limits of 5 and 15 can tell apart.
        const float wash = 0x47 / 255.0f;
        const auto expected = under.interpolatedWith(juce::Colour(c.valid ? 0xFF72E59Au : 0xFFEF665Fu), wash);
        const auto other = under.interpolatedWith(juce::Colour(c.valid ? 0xFFEF665Fu : 0xFF72E59Au), wash);
        EXPECT_LE(channelDistance(seen, expected), 5);
        EXPECT_GT(channelDistance(seen, other), 15);
        // Escape goes to the hovered jack, not the pressed one, and still ends the drag because
        // the drag belongs to the canvas. Otherwise the next case would start with a drag still
        // open.
        EXPECT_TRUE(over.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    }
}

TEST_F(DragDrawing, TheCableBeingMovedIsLeftOutOnceThePointerMoves)
{
    // The newest cable (id 9) runs from the VCO's first output to the VCA's second input.
    auto& vcaIn = jack(3, portDirectionInput, 1);
    const auto from = centreOf(jack(1, portDirectionOutput, 0)).toFloat();
    const auto to = centreOf(vcaIn).toFloat();
    // A point on the sagging curve's lowest stretch, away from the other cables.
    const auto onCable = cableCurve(from, to).getPointAlongPath(cableCurve(from, to).getLength() * 0.5f).toInt();
    // Confirms that the sampled point hits cable 9 and not a neighbour; the two reference pixels
    // depend on it.
    ASSERT_EQ(canvas->cableAt(onCable.toFloat()), std::optional<std::uint32_t>(9u));

    const auto withCable = pixel(onCable);
    // Removes cable 9 from the canvas's copy alone to get the bare background; the refresh then
    // restores it from the processor.
    canvas->patch.cables.pop_back();
    const auto withoutCable = pixel(onCable);
    canvas->refreshFromModel();
    // If both colours were equal, the comparisons below would pass whatever was drawn.
    ASSERT_NE(withCable, withoutCable);

    // Press on the VCA's input picks up cable 9; while the pointer has not moved 3 pixels it is drawn.
    vcaIn.mouseDown(mouseEvent(vcaIn, { 13, 13 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(pixel(onCable), withCable);
    // Far off to the side: the original cable is gone from its place.
    vcaIn.mouseDrag(mouseEvent(vcaIn, { 13, -300 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(pixel(onCable), withoutCable);
    EXPECT_TRUE(vcaIn.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
}

TEST_F(CablePatching, StatusLineIsToldOnlyWhenADropStacksOntoAnOccupiedInput)
{
    std::vector<juce::String> told;
    canvas->onStatusMessage = [&told](const juce::String& message) { told.push_back(message); };
    const auto vcf = juce::String(std::string(moduleSpec(ModuleType::vcf).name));
    const auto vcfInput = juce::String(std::string(moduleSpec(ModuleType::vcf).ports[0].label));
    // The label above is taken by position in the port list, so these checks make sure that entry
    // 0 is input 0, the jack the drags below use.
    ASSERT_EQ(moduleSpec(ModuleType::vcf).ports[0].direction, portDirectionInput);
    ASSERT_EQ(moduleSpec(ModuleType::vcf).ports[0].index, 0);

    // A new cable onto the VCF's first input, which cable 4 already feeds: told.
    drag(jack(1, portDirectionOutput, 1), jack(2, portDirectionInput, 0));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], vcf + " " + vcfInput + " now sums 2 cables");
    // Its source moved to another output: the input sums as before, nothing is told.
    drag(jack(1, portDirectionOutput, 1), jack(3, portDirectionOutput, 0));
    EXPECT_EQ(told.size(), 1u);
    // A cable moved off the VCA's first input onto the VCF's: told, with three now.
    drag(jack(3, portDirectionInput, 0), jack(2, portDirectionInput, 0));
    ASSERT_EQ(told.size(), 2u);
    // Cables 4, 10 and now 7 meet in this input. The move also leaves the VCA's first input empty
    // for the last case.
    EXPECT_EQ(told[1], vcf + " " + vcfInput + " now sums 3 cables");
    // A cable onto an empty input: nothing.
    drag(jack(1, portDirectionOutput, 2), jack(3, portDirectionInput, 0));
    EXPECT_EQ(told.size(), 2u);
}
