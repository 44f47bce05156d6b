// A double-click on a library tile adds its module at the first free place of the rack, as a drop
// there would (one undo step), and the status line says where it went or why it was not added.
#include "editor/EditorOnRack.h"
#include "support/DefaultPlacement.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kelto::morva;
using test_support::defaultPlacement;

namespace
{
// Sends a synthetic double-click to a library tile of an editor over a freshly installed rack,
// then compares the status text, the processor's patch snapshot and its undo history with what
// that rack should allow. One test walks through free places until a row is full and the next is
// used. The other sets up refusals and requires that patch and history stay untouched.
juce::String nameOf(ModuleType type) { return juce::String(std::string(moduleSpec(type).name)); }

class LibraryDoubleClick : public test::EditorOnRack
{
protected:
    // A left double-click on the type's tile, as the tile receives it.
    juce::String doubleClick(ModuleType type)
    {
        // Tiles are indexed by the type's numeric value, which holds only while the browser keeps
        // them in catalog order.
        auto& tile = *editor->moduleBrowser.tiles[static_cast<std::size_t>(type)];
        const auto centre = tile.getLocalBounds().toFloat().getCentre();
        const auto now = juce::Time::getCurrentTime();
        // Calling the handler directly with a click count of 2 needs no window or system event.
        // The label is read straight afterwards, so the handler has to set its text before it
        // returns.
        tile.mouseDoubleClick(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), centre,
                                               juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                               0.0f, 0.0f, 0.0f, 0.0f, &tile, &tile, now, centre, now, 2, false));
        return editor->statusLabel.getText();
    }
};
} // namespace

TEST_F(LibraryDoubleClick, AddsAtTheFirstFreePlaceWithOneUndoStepEachAndSaysWhere)
{
    // Row 0: VCO 0..16 and CASCADE VCF 26..44 of a 56 HP rack; row 1 empty. A VCA is 10 HP wide.
    install(56, 2, { defaultPlacement(1, ModuleType::vco, 0, 0), defaultPlacement(2, ModuleType::vcf, 26, 0) });
    const auto vca = nameOf(ModuleType::vca);
    struct Step
    {
        int column, row;
    };
    // The gap 16..26 is exactly one VCA wide, so the first goes there. The second takes 44..54,
    // which leaves 2 HP at the end of row 0, so the third starts row 1.
    const Step steps[] = { { 16, 0 }, { 44, 0 }, { 0, 1 } };
    for (std::size_t i = 0; i < std::size(steps); ++i)
    {
        const auto& step = steps[i];
        // The status counts rows from 1 while the patch counts from 0, so row 1 of the patch reads
        // "row 2".
        EXPECT_EQ(doubleClick(ModuleType::vca), vca + " added: row " + juce::String(step.row + 1) + ", " + juce::String(step.column) + " HP");
        const auto patch = processor.patchSnapshot();
        ASSERT_EQ(patch.modules.size(), 3 + i);
        EXPECT_EQ(patch.modules.back().type, ModuleType::vca);
        EXPECT_EQ(patch.modules.back().xHp, step.column);
        EXPECT_EQ(patch.modules.back().row, step.row);
        EXPECT_EQ(patch.columns, 56) << "a free place needs no wider rack";
        EXPECT_EQ(processor.undoHistory.size(), i + 1);
        EXPECT_EQ(editor->rackCanvas.panels.size(), 3 + i);
    }
    editor->timerCallback();
    EXPECT_EQ(editor->statusLabel.getText(), vca + " added: row 2, 0 HP") << "held past the next tick";

    // Two modules and three additions make five; a single undo must take away just the last one.
    ASSERT_TRUE(processor.undoProjectEdit());
    EXPECT_EQ(processor.patchSnapshot().modules.size(), 4u);
}

TEST_F(LibraryDoubleClick, ARackWithoutRoomOrAtALimitAddsNothingAndSaysWhy)
{
    std::vector<ModulePlacement> full;
    // Eight modules in each of eight rows, 8 HP apart: i = 63 lands at column 56 of row 7. In a
    // rack of 240 columns this leaves wide space, so only the module count can refuse the next
    // one.
    for (std::uint32_t i = 0; i < 64; ++i)
        full.push_back(defaultPlacement(i + 1, ModuleType::noise, static_cast<int>(i % 8) * 8, static_cast<int>(i / 8)));
    std::vector<ModulePlacement> voices;
    for (std::uint32_t i = 0; i < 8; ++i)
        voices.push_back(defaultPlacement(i + 1, ModuleType::spectrumVoice, static_cast<int>(i) * 30, 0));

    struct Case
    {
        const char* what;
        int columns, rows;
        std::vector<ModulePlacement> modules;
        ModuleType type;
        juce::String status;
    };
    // In the first case the VCO covers 0..16 and the VCF 20..38 of 42 HP, leaving two gaps of 4 HP
    // for a module that needs 10.
    const Case cases[] = {
        { "no room", 42, 1, { defaultPlacement(1, ModuleType::vco, 0, 0), defaultPlacement(2, ModuleType::vcf, 20, 0) },
          ModuleType::vca, "Rack full: no room for " + nameOf(ModuleType::vca) },
        { "64 modules", 240, 8, full, ModuleType::vca, "Rack full: 64 modules" },
        { "type limit", 240, 1, voices, ModuleType::spectrumVoice, nameOf(ModuleType::spectrumVoice) + " limit: 8 per rack" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        install(c.columns, c.rows, c.modules);
        EXPECT_EQ(doubleClick(c.type), c.status);
        EXPECT_EQ(processor.patchSnapshot().modules.size(), c.modules.size());
        EXPECT_TRUE(processor.undoHistory.empty());
    }
}
