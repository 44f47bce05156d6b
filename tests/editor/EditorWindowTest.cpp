// The editor window built on a real processor and painted headlessly.
#include "canvas/ModulePanel.h"
#include "editor/MorvaEditor.h"
#include "plugin/MorvaProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

using namespace kelto::morva;

namespace
{
// Builds the editor on a real processor without a screen and checks its layout, painting, periodic
// tick, zoom, shortcuts, mouse handling and closing. Tests call timerCallback, resized, paint and
// the mouse methods directly, so they need not wait for the system to deliver them. Button clicks
// are the exception, since they arrive through the message loop. Most expected numbers are pixels
// at scale 1, in the coordinates of the component's parent.
class EditorWindow : public ::testing::Test
{
protected:
    void SetUp() override { editor = std::make_unique<MorvaEditor>(processor, juce::File()); } // no view preferences
    void TearDown() override { editor.reset(); }

    MorvaProcessor processor;
    std::unique_ptr<MorvaEditor> editor;
};

// One window size with the bounds expected of each area. workshopPanel is compared only when
// workshop is true, so the other rows leave it empty.
struct LayoutCase
{
    int width, height;
    bool workshop;
    juce::Rectangle<int> strip, library, zoomBar, viewport, workshopPanel;
};
} // namespace

TEST_F(EditorWindow, OpensAt1320By820WithTheDefaultLayout)
{
    EXPECT_EQ(editor->getWidth(), 1320);
    EXPECT_EQ(editor->getHeight(), 820);
    EXPECT_EQ(editor->titleLabel.getText(), "KELTO REDIVAD MORVA");
    // The heights add up from the top: header 54, strip 44 and zoom bar 36 put the rack at 134,
    // leaving 820 - 134 = 686. The library takes 244 of the width, leaving 1076.
    EXPECT_EQ(editor->actionStrip.getBounds(), juce::Rectangle<int>(0, 54, 1320, 44));
    EXPECT_EQ(editor->moduleBrowser.getBounds(), juce::Rectangle<int>(0, 98, 244, 722));
    EXPECT_EQ(editor->zoomBar.getBounds(), juce::Rectangle<int>(244, 98, 1076, 36));
    EXPECT_EQ(editor->rackViewport.getBounds(), juce::Rectangle<int>(244, 134, 1076, 686));
    // Wide header, right to left: status 130, gap 8, BROWSE 74, gap 6, PATCH 118 ...
    EXPECT_EQ(editor->statusLabel.getBounds(), juce::Rectangle<int>(1310 - 130, 7, 130, 40));
    // 130 + 8 = 138 is taken to the right of BROWSE. Its own 74 and a gap of 6 make that 218 for
    // PATCH, which therefore starts at 1310 - 218 - 118 = 974.
    EXPECT_EQ(editor->browseButton.getBounds(), juce::Rectangle<int>(1310 - 138 - 74, 7, 74, 40));
    EXPECT_EQ(editor->patchButton.getBounds(), juce::Rectangle<int>(1310 - 218 - 118, 7, 118, 40));
    EXPECT_EQ(editor->titleLabel.getBounds(), juce::Rectangle<int>(10, 7, 270, 40));
    // These buttons are children of the strip and the zoom bar, so their bounds count from those
    // bars and not from the window.
    EXPECT_EQ(editor->autoPatchButton.getBounds(), juce::Rectangle<int>(10, 6, 108, 32));
    EXPECT_EQ(editor->zoomLabel.getBounds(), juce::Rectangle<int>(8, 4, 84, 28));
    EXPECT_EQ(editor->zoomOutButton.getBounds(), juce::Rectangle<int>(92, 4, 36, 28));
}

// 1320 x 820 (and the Standalone's keyboard strip below it) fits a 1920 x 1080 screen; the rack
// opens zoomed out so far that both rows of the default patch show, and no further.
TEST_F(EditorWindow, FirstWindowShowsTheWholeDefaultPatch)
{
    const auto& viewport = editor->rackViewport;
    const float zoom = viewport.getZoom();
    EXPECT_GE(zoom, 0.75f);
    EXPECT_LT(zoom, 1.0f);
    const auto& canvas = editor->rackCanvas;
    EXPECT_LE(std::ceil(zoom * static_cast<float>(canvas.getWidth())), static_cast<float>(viewport.getViewWidth()));
    EXPECT_LE(std::ceil(zoom * static_cast<float>(canvas.getHeight())), static_cast<float>(viewport.getViewHeight()));
    // A zoom only 0.02 higher would make the canvas taller than the view, so the height sets the
    // limit and little room is wasted.
    EXPECT_GT((zoom + 0.02f) * static_cast<float>(canvas.getHeight()), static_cast<float>(viewport.getViewHeight()))
        << "no smaller than it must be";
    EXPECT_EQ(viewport.getViewPosition(), juce::Point<int>());
    EXPECT_EQ(editor->zoomResetButton.getButtonText(), juce::String(juce::roundToInt(zoom * 100.0f)) + "%");
}

TEST_F(EditorWindow, LayoutTableAcrossWindowSizes)
{
    // 1300 is the narrowest width with a one-row header; at 1299 the header is 86 high and
    // everything below moves down by 32. With the workshop open the panel takes 410 from the
    // bottom, but at height 600 it shrinks to 310, so the library keeps 192. The 40 and 100 high
    // windows check that areas without room end at zero size and not below it.
    const LayoutCase cases[] = {
        { 1300, 820, false, { 0, 54, 1300, 44 }, { 0, 98, 244, 722 }, { 244, 98, 1056, 36 }, { 244, 134, 1056, 686 }, {} },
        { 1299, 820, false, { 0, 86, 1299, 44 }, { 0, 130, 244, 690 }, { 244, 130, 1055, 36 }, { 244, 166, 1055, 654 }, {} },
        { 1320, 40, false, { 0, 40, 1320, 0 }, { 0, 40, 244, 0 }, { 244, 40, 1076, 0 }, { 244, 40, 1076, 0 }, {} },
        { 1320, 820, true, { 0, 54, 1320, 44 }, { 0, 98, 244, 312 }, { 244, 98, 1076, 36 }, { 244, 134, 1076, 276 },
          { 0, 410, 1320, 410 } },
        { 1320, 1000, true, { 0, 54, 1320, 44 }, { 0, 98, 244, 492 }, { 244, 98, 1076, 36 }, { 244, 134, 1076, 456 },
          { 0, 590, 1320, 410 } },
        { 1320, 600, true, { 0, 54, 1320, 44 }, { 0, 98, 244, 192 }, { 244, 98, 1076, 36 }, { 244, 134, 1076, 156 },
          { 0, 290, 1320, 310 } },
        { 200, 100, false, { 0, 86, 200, 14 }, { 0, 100, 200, 0 }, { 200, 100, 0, 0 }, { 200, 100, 0, 0 }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height) + (c.workshop ? " workshop" : ""));
        editor->workshopPanel->setVisible(c.workshop);
        // The limits are lowered first; otherwise the smallest cases would be held at the editor's
        // usual minimum size.
        editor->setResizeLimits(100, 20, 8192, 4320);
        editor->setSize(c.width, c.height);
        // setSize calls resized only when the size really changes, so the direct call makes sure
        // the layout also reflects the workshop's visibility.
        editor->resized();
        EXPECT_EQ(editor->actionStrip.getBounds(), c.strip);
        EXPECT_EQ(editor->moduleBrowser.getBounds(), c.library);
        EXPECT_EQ(editor->zoomBar.getBounds(), c.zoomBar);
        EXPECT_EQ(editor->rackViewport.getBounds(), c.viewport);
        if (c.workshop)
        {
            EXPECT_EQ(editor->workshopPanel->getBounds(), c.workshopPanel);
        }
        // Covers every direct child, including the header controls that the table leaves out.
        for (auto* child : editor->getChildren())
        {
            EXPECT_GE(child->getWidth(), 0);
            EXPECT_GE(child->getHeight(), 0);
        }
    }
}

TEST_F(EditorWindow, TwoRowHeaderBelow1300PlacesTheButtonsInASecondRow)
{
    editor->setSize(1299, 820);
    EXPECT_EQ(editor->titleLabel.getBounds(), juce::Rectangle<int>(10, 7, 270, 28));
    // The status line takes what the title leaves in the first row: it starts at 10 + 270 = 280
    // and is 1299 - 20 - 270 = 1009 wide.
    EXPECT_EQ(editor->statusLabel.getBounds(), juce::Rectangle<int>(280, 7, 1299 - 20 - 270, 28));
    EXPECT_EQ(editor->undoButton.getBounds(), juce::Rectangle<int>(10, 40, 82, 32));
    EXPECT_EQ(editor->redoButton.getBounds(), juce::Rectangle<int>(97, 40, 82, 32));
    EXPECT_EQ(editor->patchButton.getBounds().getWidth(), 118);
}

TEST_F(EditorWindow, SeparatorLineSitsOnTheLastHeaderRow)
{
    // The header is 54 or 86 high, so its last pixel row is 53 or 85, just above the action strip.
    for (const auto& [width, lineY] : { std::pair { 1300, 53 }, std::pair { 1299, 85 } })
    {
        editor->setSize(width, 820);
        juce::Image image(juce::Image::ARGB, width, 820, true);
        juce::Graphics g(image);
        // Calls only the editor's own paint, so no child component can cover the pixels being
        // read.
        editor->paint(g);
        EXPECT_EQ(image.getPixelAt(5, lineY).getARGB(), 0xFF6F5134u) << width;
        EXPECT_NE(image.getPixelAt(5, lineY + 1).getARGB(), 0xFF6F5134u) << width;
    }
}

TEST_F(EditorWindow, StatusLineNamesModulesCablesAndRackSize)
{
    EXPECT_EQ(editor->statusLabel.getText(), "8 MODULES  |  8 CABLES  |  56 HP x 2");
    // A patch built by hand shows that the line comes from the patch alone, and that having no
    // cables still prints a count.
    PatchSnapshot grown;
    grown.columns = 63;
    grown.rows = 3;
    grown.modules.resize(12);
    EXPECT_EQ(statusLineText(grown), "12 MODULES  |  0 CABLES  |  63 HP x 3");
}

TEST_F(EditorWindow, StartsWithDisabledHistoryButtonsDefaultHintAndSelfPlayingMode)
{
    EXPECT_FALSE(editor->undoButton.isEnabled());
    EXPECT_FALSE(editor->redoButton.isEnabled());
    EXPECT_EQ(editor->hintLabel.getText(), defaultHintText);
    EXPECT_TRUE(editor->hintLabel.getTooltip().isEmpty());
    EXPECT_EQ(editor->inspireModeBox.getSelectedId(), 2);
    EXPECT_EQ(editor->zoomResetButton.getButtonText(), "77%") << "zoomed out to show both rows";
    EXPECT_EQ(editor->cablesButton.getButtonText(), "CABLES FULL");
}

TEST_F(EditorWindow, TickFollowsPatchEditsHistoryAndHeldStatus)
{
    const auto module = processor.patchSnapshot().modules.front();
    auto& panel = *editor->rackCanvas.panels.front();
    ASSERT_FALSE(panel.knobs.empty());
    const auto p = panel.knobParameters.front();
    const auto* spec = parameterSpec(module.type, p);
    // The snapshot has to be remembered before the parameter changes, or the undo step would hold
    // the new value.
    processor.rememberProjectEdit(processor.projectHistorySnapshot());
    processor.setModuleParameter(module.id, p, spec->maximum);
    // Kept to compare addresses after the tick. A rebuilt panel would also leave the references
    // above dangling, so the in-place refresh matters for the lines that follow.
    auto* before = &panel;
    editor->timerCallback();
    EXPECT_EQ(editor->rackCanvas.panels.front().get(), before) << "refresh in place";
    EXPECT_DOUBLE_EQ(panel.knobs.front()->getValue(), static_cast<double>(spec->maximum));
    EXPECT_TRUE(editor->undoButton.isEnabled());
    EXPECT_FALSE(editor->redoButton.isEnabled());

    editor->undoButton.triggerClick();
    // triggerClick only posts the click, so the message loop has to run before its effect can be
    // seen.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    editor->timerCallback();
    EXPECT_FALSE(editor->undoButton.isEnabled());
    EXPECT_TRUE(editor->redoButton.isEnabled());

    editor->statusLabel.setText("SAVED  x.kmmpatch", juce::dontSendNotification);
    // While this time lies in the future the tick leaves the status text alone. Setting it to 0
    // ends the hold, and the next tick writes the patch summary again.
    editor->statusHoldUntilMs = juce::Time::getMillisecondCounterHiRes() + 5000.0;
    editor->timerCallback();
    EXPECT_EQ(editor->statusLabel.getText(), "SAVED  x.kmmpatch");
    editor->statusHoldUntilMs = 0.0;
    editor->timerCallback();
    EXPECT_EQ(editor->statusLabel.getText(), "8 MODULES  |  8 CABLES  |  56 HP x 2");
}

TEST_F(EditorWindow, ZoomButtonsStepThroughPresetsAndShowTheCaption)
{
    // The window opens at the fitted zoom, so each sequence starts from a reset to 100% to make
    // the next preset known.
    editor->zoomReset();
    editor->zoomIn();
    EXPECT_FLOAT_EQ(editor->rackViewport.getZoom(), 1.25f);
    EXPECT_EQ(editor->zoomResetButton.getButtonText(), "125%");
    editor->zoomReset();
    editor->zoomOut();
    EXPECT_FLOAT_EQ(editor->rackViewport.getZoom(), 0.9f);
    EXPECT_EQ(editor->zoomResetButton.getButtonText(), "90%");
    // Enough presses to arrive at 50%, the lowest zoom, where the button is disabled. The nine
    // presses below do the same for 200%.
    for (int i = 0; i < 4; ++i)
        editor->zoomOut();
    EXPECT_FLOAT_EQ(editor->rackViewport.getZoom(), 0.5f);
    EXPECT_EQ(editor->zoomResetButton.getButtonText(), "50%");
    EXPECT_FALSE(editor->zoomOutButton.isEnabled());
    for (int i = 0; i < 9; ++i)
        editor->zoomIn();
    EXPECT_FLOAT_EQ(editor->rackViewport.getZoom(), 2.0f);
    EXPECT_FALSE(editor->zoomInButton.isEnabled());
    EXPECT_EQ(editor->zoomResetButton.getButtonText(), "200%");

    const auto command = juce::ModifierKeys::commandModifier;
    EXPECT_TRUE(editor->keyPressed(juce::KeyPress('0', command, 0)));
    EXPECT_FLOAT_EQ(editor->rackViewport.getZoom(), 1.0f);
    // Plus shares its key with = on many keyboards, so command with shift and = has to zoom in
    // too.
    EXPECT_TRUE(editor->keyPressed(juce::KeyPress('=', command | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FLOAT_EQ(editor->rackViewport.getZoom(), 1.25f);
    // An added alt, or no command at all, leaves the key unhandled.
    EXPECT_FALSE(editor->keyPressed(juce::KeyPress('+', command | juce::ModifierKeys::altModifier, 0)));
    EXPECT_FALSE(editor->keyPressed(juce::KeyPress('-', {}, 0)));
}

TEST_F(EditorWindow, CablesButtonTogglesTheCanvasDisplayWithoutAnUndoStep)
{
    editor->cablesButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_TRUE(editor->rackCanvas.cablesDimmed);
    EXPECT_EQ(editor->cablesButton.getButtonText(), "CABLES DIM");
    editor->cablesButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_FALSE(editor->rackCanvas.cablesDimmed);
    EXPECT_EQ(editor->cablesButton.getButtonText(), "CABLES FULL");
    // Dimming is a matter of display and not of the patch, so neither click may add an undo step.
    EXPECT_TRUE(processor.undoHistory.empty());
}

TEST_F(EditorWindow, ClosingTheWindowEndsAnOpenHostGesture)
{
    // Counts gesture ends. The two empty methods are there because JUCE declares them pure
    // virtual.
    struct Listener : juce::AudioProcessorListener
    {
        int ends = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }
    } listener;
    processor.addListener(&listener);
    // Puts parameter 3 in the state of a knob still being held: the processor's own flag and the
    // host parameter's gesture are both open.
    processor.hostGestureOpen[3] = 1;
    processor.hostParameters[3]->beginChangeGesture();
    editor.reset();
    // Exactly one end must reach the host, with the flag cleared and no request left pending for
    // later.
    EXPECT_EQ(listener.ends, 1);
    EXPECT_EQ(processor.hostGestureOpen[3], 0u);
    EXPECT_FALSE(processor.endHostGesturesRequested.load());
    // The listener is local to this test while the processor outlives the test body, so it must be
    // removed here.
    processor.removeListener(&listener);
}

// Renders the whole window with the default patch; writes a PNG when MORVA_SNAPSHOT_PNG names a file.
TEST_F(EditorWindow, PaintsTheWholeWindowHeadlessly)
{
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ(image.getWidth(), 1320);
    ASSERT_EQ(image.getHeight(), 820);
    // Library background, and wood in the rack margin.
    EXPECT_EQ(image.getPixelAt(2, 400).getARGB(), 0xFF161819u);
    // Ten pixels inside the rack viewport, which begins at 244, 134. Wood has no single colour, so
    // the check asks only for clearly more red than blue.
    const auto wood = image.getPixelAt(244 + 10, 134 + 10);
    EXPECT_GT(wood.getRed(), wood.getBlue() + 30);
    if (const char* path = std::getenv("MORVA_SNAPSHOT_PNG"))
    {
        juce::File file(juce::File::getCurrentWorkingDirectory().getChildFile(path));
        file.getParentDirectory().createDirectory();
        // A JUCE file stream appends to a file that exists, so an old picture has to go first.
        file.deleteFile();
        juce::FileOutputStream stream(file);
        ASSERT_TRUE(stream.openedOk());
        juce::PNGImageFormat png;
        ASSERT_TRUE(png.writeImageToStream(image, stream));
    }
}

// The README's picture is what the window paints with the default patch (ctest names the source tree).
TEST_F(EditorWindow, ReadmePictureShowsTheWindowAsItPaints)
{
    const char* root = std::getenv("MORVA_SOURCE_DIR");
    if (root == nullptr)
        GTEST_SKIP() << "MORVA_SOURCE_DIR names the source tree when ctest runs this test";
    const auto picture = juce::File(juce::String::fromUTF8(root)).getChildFile("docs/editor.png");
    const auto expected = juce::ImageFileFormat::loadFrom(picture);
    ASSERT_TRUE(expected.isValid()) << picture.getFullPathName();
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    // The sizes must match before the pixels are compared one by one.
    ASSERT_EQ(expected.getBounds(), image.getBounds());
    // Differences are counted and checked once, since a separate check for each of the 1320 * 820
    // pixels could print over a million failures.
    int differing = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            differing += expected.getPixelAt(x, y).getARGB() != image.getPixelAt(x, y).getARGB() ? 1 : 0;
    EXPECT_EQ(differing, 0) << "docs/editor.png is stale: refresh it with scripts/snapshot.sh docs/editor.png";
}

TEST_F(EditorWindow, LibraryTileStartsOneDragAfterSixPixels)
{
    auto& tile = *editor->moduleBrowser.tiles[1];
    // Builds a drag that was pressed at 20, 20 on the tile and is now dy below that point, so dy
    // is the distance travelled.
    auto drag = [&tile](float dy) {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { 20.0f, 20.0f + dy },
                                juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &tile, &tile, now,
                                { 20.0f, 20.0f }, now, 1, true);
    };
    tile.mouseDrag(drag(5.0f));
    EXPECT_FALSE(tile.dragStarted);
    // Five pixels may still be a click; the sixth starts the drag. Releasing clears the flag, so
    // the next press can start a drag of its own.
    tile.mouseDrag(drag(6.0f));
    EXPECT_TRUE(tile.dragStarted);
    tile.mouseUp(drag(6.0f));
    EXPECT_FALSE(tile.dragStarted);
}
