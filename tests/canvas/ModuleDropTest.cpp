// Dropping library tiles onto the rack: placement rule, limits, preview and one undo step.
#include "CanvasFixture.h"

using namespace canvas_test;

namespace
{
// The description is the type's number after "module:", so type 1 gives "module:1". The pointer
// position is in canvas pixels, and there is no source component.
juce::DragAndDropTarget::SourceDetails drop(int type, juce::Point<int> at)
{
    return { juce::var("module:" + juce::String(type)), nullptr, at };
}
} // namespace

TEST(PlacementRule, RowsAndColumnsFromThePointer)
{
    const std::vector<ModulePlacement> none;
    struct Case { float x, y; int column, row; };
    // Columns are 16 pixels wide and start at x 28; rows are 408 high and start at y 28. A pointer
    // half-way between columns goes to the even one: x 52 is 1.5 columns in and gives 2, x 68 is
    // 2.5 and also gives 2, x 100 is 4.5 and gives 4. Points left of or above the rack clamp to 0,
    // and y 5000 clamps to the last of the two rows.
    const Case cases[] = {
        { 28 + 8, 100, 0, 0 }, { 28 + 24, 100, 2, 0 }, { 28 + 40, 100, 2, 0 }, { 36, 100, 0, 0 }, { 0, 100, 0, 0 },
        { 100, 20, 4, 0 },     { 100, 28 + 408 + 1, 4, 1 }, { 100, 5000, 4, 1 },
    };
    for (const auto& c : cases)
    {
        const auto at = placeModule({ c.x, c.y }, 8, 2, none);
        EXPECT_EQ(at.column, c.column) << c.x;
        EXPECT_EQ(at.row, c.row) << c.y;
    }
}

TEST(PlacementRule, PushesRightPastModulesOfTheSameRowOnly)
{
    const int vco = moduleSpec(ModuleType::vco).widthHp;
    ModulePlacement a, b, other;
    a.type = b.type = other.type = ModuleType::vco;
    a.xHp = 8;
    b.xHp = 8 + vco;
    // Stands right after b but in row 1. If rows were ignored, the new module would be pushed one
    // width further, to 8 + 3 * vco.
    other.xHp = 8 + 2 * vco;
    other.row = 1;
    // The pointer is at column 10 of row 0, which a covers. Moving past a lands on b, so the push
    // has to repeat until the space is free.
    const auto at = placeModule({ 28.0f + 10 * 16, 100 }, vco, 2, { a, b, other });
    EXPECT_EQ(at.column, 8 + 2 * vco);
}

TEST(DropDescription, ReadsTheTypeNumberLikeAtoi)
{
    EXPECT_EQ(moduleTypeOfDescription("module:11"), ModuleType { 11 });
    // A leading space is skipped and the number ends at the first character that is no digit.
    EXPECT_EQ(moduleTypeOfDescription("module: 7x"), ModuleType { 7 });
    // Text without digits reads as 0, which is a valid type and not a refusal.
    EXPECT_EQ(moduleTypeOfDescription("module:abc"), ModuleType { 0 });
    // One past the last type is the first number refused.
    EXPECT_FALSE(moduleTypeOfDescription("module:" + juce::String(static_cast<int>(moduleTypeCount))).has_value());
    EXPECT_FALSE(moduleTypeOfDescription("module:-1").has_value());
}

TEST_F(CanvasTest, DropAddsTheModuleAtTheSnappedPositionWithOneUndoStep)
{
    const auto before = processor.patchSnapshot();
    ASSERT_TRUE(canvas->isInterestedInDragSource(drop(1, {})));
    EXPECT_FALSE(canvas->isInterestedInDragSource({ juce::var("tile:1"), nullptr, {} }));
    // Row 1 holds modules from column 0; drop far right of the rack's edge.
    const int column = 70;
    // x is 28 + 70 * 16 = 1148, exactly column 70. y is 536, below the row border at 436, so the
    // module lands in row 1.
    canvas->itemDropped(drop(1, { 28 + column * 16, 28 + 408 + 100 }));
    const auto after = processor.patchSnapshot();
    ASSERT_EQ(after.modules.size(), before.modules.size() + 1);
    const auto& added = after.modules.back();
    EXPECT_EQ(added.id, before.nextModuleId);
    EXPECT_EQ(added.type, ModuleType::vco);
    EXPECT_EQ(added.xHp, column);
    EXPECT_EQ(added.row, 1);
    // The rack widens to the new module's right edge plus two spare columns.
    EXPECT_EQ(after.columns, column + moduleSpec(ModuleType::vco).widthHp + 2);
    const auto& spec = moduleSpec(ModuleType::vco);
    for (std::size_t i = 0; i < spec.parameters.size(); ++i)
        EXPECT_EQ(added.parameters[i], spec.parameters[i].defaultValue);
    EXPECT_EQ(processor.undoHistory.size(), 1u);
    EXPECT_EQ(canvas->panels.size(), after.modules.size());
    EXPECT_FALSE(canvas->dropPreviewActive);

    // A single undo must take back the whole drop, including the widened rack's module.
    ASSERT_TRUE(processor.undoProjectEdit());
    EXPECT_EQ(processor.patchSnapshot().modules.size(), before.modules.size());
}

TEST_F(CanvasTest, DropIsPushedPastOverlappingModules)
{
    PatchSnapshot patch;
    patch.columns = 84;
    // Ids 1 and 2 are taken below, so the counter must already stand at 3.
    patch.nextModuleId = 3;
    const int vco = moduleSpec(ModuleType::vco).widthHp;
    patch.modules = { module(1, ModuleType::vco, 8, 0), module(2, ModuleType::vco, 8 + vco, 0) };
    install(patch);
    // Column 10 overlaps the first module, and the push past it meets the second, so the drop ends
    // after both.
    canvas->itemDropped(drop(1, { 28 + 10 * 16, 200 }));
    EXPECT_EQ(processor.patchSnapshot().modules.back().xHp, 8 + 2 * vco);
}

TEST_F(CanvasTest, InstanceLimitRefusesTheDropWithARedPreview)
{
    const int citadel = static_cast<int>(ModuleType { 90 });
    // Two drops use up this type's limit. y 436 is the first pixel of row 1, and each accepted
    // drop adds one undo step.
    canvas->itemDropped(drop(citadel, { 28, 28 + 408 }));
    canvas->itemDropped(drop(citadel, { 28, 28 + 408 }));
    const auto modules = processor.patchSnapshot().modules.size();
    const auto steps = processor.undoHistory.size();
    EXPECT_EQ(steps, 2u);

    // A refused type still gets a preview while it hovers; only its colour and the drop's result
    // differ.
    canvas->itemDragEnter(drop(citadel, { 100, 100 }));
    EXPECT_TRUE(canvas->dropPreviewActive);
    EXPECT_FALSE(canvas->canAddModule(ModuleType { 90 }));
    // The same placement rule the drop uses tells where the preview must be, so the pixel read
    // below follows any push past other modules.
    const auto at = placeModule({ 100, 100 }, moduleSpec(ModuleType { 90 }).widthHp, canvas->patch.rows, canvas->patch.modules);
    juce::Image image(juce::Image::ARGB, canvas->getWidth(), canvas->getHeight(), true);
    {
        juce::Graphics g(image);
        canvas->paint(g);
    }
    // Two pixels right of the preview's left edge, since column 0 starts at x 28, and well inside
    // the row's height.
    const auto edge = image.getPixelAt(at.column * 16 + 30, at.row * 408 + 200);
    EXPECT_GT(edge.getRed(), 200);
    EXPECT_LT(edge.getGreen(), 140);

    // The refused drop must leave modules and undo history alone but still end the preview.
    canvas->itemDropped(drop(citadel, { 100, 100 }));
    EXPECT_EQ(processor.patchSnapshot().modules.size(), modules);
    EXPECT_EQ(processor.undoHistory.size(), steps);
    EXPECT_FALSE(canvas->dropPreviewActive);
}

TEST_F(CanvasTest, FullRackRefusesEveryType)
{
    PatchSnapshot patch;
    patch.columns = 84;
    patch.rows = 8;
    patch.nextModuleId = 65;
    // Eight modules to a row, ten columns apart, over eight rows: i = 63 goes to column 70 of row
    // 7.
    for (std::uint32_t i = 0; i < 64; ++i)
        patch.modules.push_back(module(i + 1, ModuleType::lfo, static_cast<int>(i % 8) * 10, static_cast<int>(i / 8)));
    install(patch);
    // Makes sure the install kept all 64 modules; otherwise the refusal below would prove nothing.
    ASSERT_EQ(canvas->patch.modules.size(), 64u);
    canvas->itemDropped(drop(0, { 100, 100 }));
    EXPECT_EQ(processor.patchSnapshot().modules.size(), 64u);
    EXPECT_TRUE(processor.undoHistory.empty());
}

TEST_F(CanvasTest, AllowedPreviewIsGreenAndExitClearsIt)
{
    canvas->itemDragEnter(drop(1, { 600, 600 }));
    // The move has to replace the position stored on entry: x 600 rounds to column 36, x 620 is
    // exactly column 37.
    canvas->itemDragMove(drop(1, { 620, 600 }));
    EXPECT_EQ(canvas->dragPosition, juce::Point<float>(620, 600));
    const auto at = placeModule(canvas->dragPosition, moduleSpec(ModuleType::vco).widthHp, 2, canvas->patch.modules);
    juce::Image image(juce::Image::ARGB, canvas->getWidth(), canvas->getHeight(), true);
    {
        juce::Graphics g(image);
        canvas->paint(g);
    }
    const auto edge = image.getPixelAt(at.column * 16 + 30, at.row * 408 + 200);
    EXPECT_GT(edge.getGreen(), 180);
    // Leaving must clear the remembered type as well as the preview flag.
    canvas->itemDragExit(drop(1, {}));
    EXPECT_FALSE(canvas->dropPreviewActive);
    EXPECT_FALSE(canvas->dragModuleType.has_value());
}
