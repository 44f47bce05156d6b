// The zoom bar's FIT WIDTH and KNOB WHEEL buttons on a real processor and editor: fitting racks of
// every width, the smallest zoom, the knob wheel choice remembered outside the patch, and the wheel
// over the editor's knobs following it.
#include "canvas/ModulePanel.h"
#include "editor/EditorOnRack.h"
#include "support/DefaultPlacement.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kelto::morva;

namespace
{
class RackView : public test::EditorOnRack
{
protected:
    static void click(juce::Button& button)
    {
        button.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }

    // A new window on the processor, its view preferences kept in file.
    void reopen(const juce::File& file)
    {
        editor.reset();
        editor = std::make_unique<MorvaEditor>(processor, file);
    }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        return block;
    }

    // The knob wheel button's caption, the viewport's flag and the choice in file agree.
    void expectKnobWheel(bool on, const juce::File& file)
    {
        EXPECT_EQ(editor->knobWheelButton.getButtonText(), on ? "KNOB WHEEL ON" : "KNOB WHEEL OFF");
        EXPECT_EQ(editor->knobWheelButton.getToggleState(), on);
        EXPECT_EQ(editor->rackViewport.knobsTurnWithWheel, on);
        EXPECT_EQ(readKnobWheelPreference(file), on);
    }

    test_support::TemporaryFolder folder { "view-preferences" };
};
} // namespace

// The window opens zoomed to show the rack no smaller than 75 %; FIT WIDTH then goes on down to
// 50 %, and says why when even that is too wide.
TEST_F(RackView, FitWidthFitsRacksDownTo50PercentAndSaysWhenOneIsTooWide)
{
    struct Case
    {
        int width, height, columns;
        float zoom;
        const char* status; // what the status line then says ("-": as it was)
    };
    const Case cases[] = {
        { 1320, 820, 56, (1076.0f - 13.0f) / 952.0f, "-" },
        { 1320, 820, 102, (1076.0f - 13.0f) / (102.0f * 16.0f + 56.0f), "-" },
        { 920, 620, 56, (676.0f - 13.0f) / 952.0f, "-" },
        { 1320, 820, 240, 0.5f, "Rack is 240 HP: too wide to fit at 50%" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.columns) + " HP in " + juce::String(c.width) + " x " + juce::String(c.height));
        editor->setSize(c.width, c.height);
        install(c.columns, 2, {});
        editor->rackViewport.fitRack(); // as the window opens
        editor->rackViewport.setViewPosition(40, 0);
        editor->showStatusMessage("-"); // held past the ticks of the click
        click(editor->fitWidthButton);
        EXPECT_NEAR(editor->rackViewport.getZoom(), c.zoom, 1.0e-5f);
        EXPECT_EQ(editor->zoomResetButton.getButtonText(), juce::String(juce::roundToInt(c.zoom * 100.0f)) + "%");
        EXPECT_EQ(editor->rackViewport.getViewPositionX(), 0);
        EXPECT_EQ(editor->statusLabel.getText(), juce::String(c.status));
    }
    EXPECT_TRUE(processor.undoHistory.empty());
}

// 64 modules of 12 HP in four rows show whole in a 1920 x 1040 window (a 1920 x 1080 screen less a
// title bar) at the smallest zoom, which the zoom-out button reaches.
TEST_F(RackView, SixtyFourModulesInFourRowsFitAFullHdWindowAtTheSmallestZoom)
{
    std::vector<ModulePlacement> modules;
    for (std::uint32_t i = 0; i < 64; ++i)
        modules.push_back(test_support::defaultPlacement(i + 1, ModuleType::lfo, static_cast<int>(i % 16) * 12,
                                                         static_cast<int>(i / 16)));
    editor->setSize(1920, 1040);
    install(16 * 12 + 2, 4, modules);
    ASSERT_EQ(editor->rackCanvas.panels.size(), 64u);
    for (int press = 0; press < 8; ++press)
        click(editor->zoomOutButton);
    EXPECT_FLOAT_EQ(editor->rackViewport.getZoom(), 0.5f);
    EXPECT_FALSE(editor->zoomOutButton.isEnabled());
    const auto* holder = editor->rackViewport.getViewedComponent();
    ASSERT_NE(holder, nullptr);
    EXPECT_LE(holder->getWidth(), editor->rackViewport.getViewWidth());
    EXPECT_LE(holder->getHeight(), editor->rackViewport.getViewHeight());
}

// The choice is written at once to the preferences file, not to the patch, and the next window
// starts with it.
TEST_F(RackView, KnobWheelChoiceIsRememberedOutsideThePatchForTheNextWindow)
{
    ASSERT_TRUE(folder.get().isDirectory());
    const auto file = folder.getChildFile("view.settings");
    reopen(file);
    expectKnobWheel(false, file);
    EXPECT_FALSE(file.exists()) << "opening a window writes nothing";
    const auto before = state();

    click(editor->knobWheelButton);
    expectKnobWheel(true, file);
    EXPECT_EQ(state(), before) << "not in the plug-in state";
    EXPECT_TRUE(processor.undoHistory.empty());

    reopen(file);
    expectKnobWheel(true, file);
    click(editor->knobWheelButton);
    reopen(file);
    expectKnobWheel(false, file);
}

TEST_F(RackView, AKnobWheelChoiceThatCannotBeSavedSaysSoAndStillApplies)
{
    const auto plain = folder.getChildFile("plain");
    ASSERT_TRUE(plain.create());
    const auto file = plain.getChildFile("view.settings"); // inside a file: cannot be written
    reopen(file);
    click(editor->knobWheelButton);
    EXPECT_TRUE(editor->rackViewport.knobsTurnWithWheel);
    EXPECT_EQ(editor->statusLabel.getText(), "The knob wheel choice could not be saved to " + file.getFullPathName() + ".");
}

// Over a knob of the rack, the wheel scrolls the rack until KNOB WHEEL is switched on; then it turns the knob.
TEST_F(RackView, TheWheelOverAKnobFollowsTheKnobWheelButton)
{
    reopen(folder.getChildFile("view.settings"));
    editor->zoomReset(); // the default patch's two rows scroll at 100 %
    auto& knob = *editor->rackCanvas.panels[1]->knobs.front();
    const auto centre = knob.getLookAndFeel().getSliderLayout(knob).sliderBounds.getCentre().toFloat();
    const auto wheelOnKnob = [&] {
        const auto now = juce::Time::getCurrentTime();
        knob.mouseWheelMove(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 1.0f, 0.0f, 0.0f,
                                             0.0f, 0.0f, &knob, &knob, now, centre, now, 1, false),
                            { 0.0f, -0.5f, false, false, false });
    };
    const auto value = knob.getValue();
    wheelOnKnob();
    EXPECT_EQ(knob.getValue(), value);
    EXPECT_GT(editor->rackViewport.getViewPositionY(), 0) << "the rack scrolled";
    EXPECT_TRUE(processor.undoHistory.empty());

    click(editor->knobWheelButton);
    const auto view = editor->rackViewport.getViewPosition();
    wheelOnKnob();
    EXPECT_NE(knob.getValue(), value);
    EXPECT_EQ(editor->rackViewport.getViewPosition(), view);
    EXPECT_EQ(processor.undoHistory.size(), 1u);
}

TEST(ViewPreferences, TheUsersFileSitsInTheConfigFolderBesideTheStandalonesSettings)
{
    const auto file = userViewPreferencesFile();
    EXPECT_EQ(file.getFileName(), "Kelto Redivad Morva.view.settings");
    EXPECT_EQ(file.getParentDirectory(), juce::File("~/.config"));
}
