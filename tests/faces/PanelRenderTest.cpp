// Every module type's real panel laid out and painted headlessly: controls and legends inside
// the panel, no two controls overlapping, header properties published. With FACES_SHEET set
// to a file path the faces are also written as one contact-sheet PNG, in the editor's look.
#include "canvas/ModulePanel.h"
#include "editor/ModuleBrowser.h"
#include "editor/MorvaLookAndFeel.h"
#include "canvas/RackCanvas.h"
#include "faces/FacePicture.h"
#include "faces/PanelFace.h"
#include "plugin/MorvaProcessor.h"
#include "support/DefaultPlacement.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace kelto::morva;

namespace
{
// Paints real module panels headlessly and inspects the result in two ways: through the bounds and
// properties a panel holds after painting, and through pixels of its image. The first test sweeps
// the module types and can collect the faces on a contact sheet; the others each look at one type
// in a chosen state. The fixture gives every test its own processor and rack canvas. Properties
// such as moduleTitleBounds are read only after a paint, so keep that order when adding checks.
ModulePlacement placementOf(int type)
{
    // The id is the type plus one, so type 0 does not get id 0, and type 84 becomes module 85.
    return test_support::defaultPlacement(static_cast<std::uint32_t>(type + 1), static_cast<ModuleType>(type), 0);
}

bool sameRgb(juce::Colour a, juce::Colour b, int tolerance = 3)
{
    // Compares channel by channel and leaves alpha out, so small blending differences do not fail
    // a colour check.
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
           && std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

// Where each face goes on the contact sheet: full size, left to right, rows wrapping at sheetWidth.
constexpr int sheetWidth = 3200;
constexpr int sheetGap = 12;
// Returns the top-left corner of each face in type order, and through height the sheet size needed
// to hold them.
std::vector<juce::Point<int>> sheetPositions(int& height)
{
    std::vector<juce::Point<int>> positions;
    int x = 0, y = 0;
    for (int type = 0; type < 97; ++type)
    {
        const int W = moduleSpec(static_cast<ModuleType>(type)).widthHp * 16;
        // The x > 0 test keeps a face wider than the sheet from leaving an empty row above it. At
        // x 3000 a 256 wide face would end at 3256, so it moves to the next row, 420 lower.
        if (x > 0 && x + W > sheetWidth)
        {
            x = 0;
            y += 408 + sheetGap;
        }
        positions.emplace_back(x, y);
        x += W + sheetGap;
    }
    // The last row adds its own height but no gap below.
    height = y + 408;
    return positions;
}

juce::Rectangle<int> parse(const juce::var& v)
{
    juce::StringArray parts;
    parts.addTokens(v.toString(), " ", "");
    // Text that is not four numbers gives a rectangle at -1, -1, which fails the callers' checks
    // for being inside the panel.
    if (parts.size() != 4)
        return { -1, -1, 0, 0 };
    return { parts[0].getIntValue(), parts[1].getIntValue(), parts[2].getIntValue(), parts[3].getIntValue() };
}

class PanelFaces : public ::testing::Test
{
protected:
    void SetUp() override { canvas = std::make_unique<RackCanvas>(processor); }
    // The canvas was built on the processor, so it goes first, while the processor still exists.
    void TearDown() override { canvas.reset(); }
    MorvaProcessor processor;
    MorvaLookAndFeel lookAndFeel; // the editor's, as every panel inherits it there
    std::unique_ptr<RackCanvas> canvas;
};
} // namespace

TEST_F(PanelFaces, EveryFacePaintsWithControlsAndLegendsInsideAndApart)
{
    const char* sheetPath = std::getenv("FACES_SHEET");
    int sheetHeight = 0;
    const auto positions = sheetPositions(sheetHeight);
    juce::Image sheet;
    if (sheetPath != nullptr)
        sheet = juce::Image(juce::Image::RGB, sheetWidth, sheetHeight, true);

    for (int type = 0; type < 97; ++type)
    {
        SCOPED_TRACE(type);
        // Scale 1 gives one image pixel per panel unit, which the sheet positions count on.
        auto [panel, image] = paintFacePicture(*canvas, processor, lookAndFeel, static_cast<ModuleType>(type), 1.0f);
        const int W = moduleSpec(static_cast<ModuleType>(type)).widthHp * 16;
        ASSERT_TRUE(image.isValid());

        const auto& props = panel->getProperties();
        EXPECT_TRUE(props.contains("moduleTitleBounds"));
        EXPECT_TRUE(props.contains("informationBounds"));
        const auto title = parse(props["moduleTitleBounds"]);
        EXPECT_GE(title.getX(), 0);

        const juce::Rectangle<int> area(0, 0, W, 408);
        std::vector<juce::Component*> controls;
        // Hidden or empty children take up no room, so they are left out of both the inside and
        // the overlap checks.
        for (auto* child : panel->getChildren())
            if (child->isVisible() && !child->getBounds().isEmpty())
                controls.push_back(child);
        for (auto* c : controls)
            EXPECT_TRUE(area.contains(c->getBounds())) << c->getName() << " " << c->getBounds().toString();
        for (std::size_t a = 0; a < controls.size(); ++a)
            for (std::size_t b = a + 1; b < controls.size(); ++b)
                EXPECT_FALSE(controls[a]->getBounds().intersects(controls[b]->getBounds()))
                    << controls[a]->getBounds().toString() << " / " << controls[b]->getBounds().toString();
        for (const auto& jack : panel->jacks)
            if (jack->getProperties().contains("legendBounds"))
            {
                const auto legend = parse(jack->getProperties()["legendBounds"]);
                EXPECT_TRUE(area.contains(legend)) << jack->port->label << " " << legend.toString();
            }

        if (sheet.isValid())
        {
            juce::Graphics g(sheet);
            g.drawImageAt(image, positions[static_cast<std::size_t>(type)].x, positions[static_cast<std::size_t>(type)].y);
        }
    }
    if (sheet.isValid())
    {
        juce::File file(juce::String::fromUTF8(sheetPath));
        file.getParentDirectory().createDirectory();
        // A JUCE file stream appends to an existing file, so an old sheet has to go before the new
        // one is written.
        file.deleteFile();
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        juce::PNGImageFormat png;
        ASSERT_TRUE(png.writeImageToStream(sheet, out));
    }
}

TEST_F(PanelFaces, OneLineHeaderPublishesItsProperties)
{
    auto vco = std::make_unique<RackCanvas::ModulePanel>(*canvas, processor, placementOf(1));
    vco->setBounds(0, 0, 256, 408);
    // The snapshot is taken for its side effect: painting fills in the properties read below.
    vco->createComponentSnapshot(vco->getLocalBounds(), true, 1.0f);
    const auto& props = vco->getProperties();
    EXPECT_EQ(props["moduleFunctionText"].toString(),
              juce::String(std::string(moduleFunctionLabel(ModuleType(1)))));
    // The trailing space ends the second number, so a title at y 50 would not match.
    EXPECT_TRUE(props["moduleTitleBounds"].toString().startsWith("16 5 "));
    EXPECT_FALSE(static_cast<bool>(props["moduleTitleStacked"]));
}

TEST_F(PanelFaces, CarouselWithoutAReadingShowsTheKnobWindowAndNoPlayingStep)
{
    // The engine holds no module 85: it answers with a reading that is not live.
    auto placement = placementOf(84);
    // A window of three starting at step 7 runs 7, 8 and wraps to 1, which is k 6, 7 and 0 in the
    // loop below.
    placement.parameters[25] = 7.0f; // FIRST
    placement.parameters[1] = 3.0f;  // LENGTH
    auto carousel = std::make_unique<RackCanvas::ModulePanel>(*canvas, processor, placement);
    const int W = 1152;
    carousel->setBounds(0, 0, W, 408);
    const auto image = carousel->createComponentSnapshot(carousel->getLocalBounds(), true, 1.0f);
    const juce::Colour included(0xFF68A184u), excluded(0xFF282622u);
    // (1152 - 32) / 8 gives 140 pixels a step, so the sampled lamps run from x 61 for the first to
    // x 1041 for the last.
    const float pitch = static_cast<float>(W - 32) / 8.0f;
    for (int k = 0; k < 8; ++k)
    {
        const int lampX = juce::roundToInt((static_cast<float>(k) + 0.5f) * pitch + 16.0f - 25.0f);
        const auto lamp = image.getPixelAt(lampX, 155);
        const bool inWindow = k == 6 || k == 7 || k == 0;
        // Only two colours are accepted, so a lamp marked as playing in some other colour would
        // fail too.
        EXPECT_TRUE(sameRgb(lamp, inWindow ? included : excluded)) << "step " << k + 1 << " lamp " << lamp.toString();
    }
}

// A picture's panel is no module of the rack: painted beside a playing LFO whose id is any the
// picture might take, it shows none of that LFO's lamps, as on a rack at rest.
TEST_F(PanelFaces, PictureShowsNoReadingOfAPlayingModule)
{
    // Taken before any audio is processed, as the picture to compare with.
    const auto atRest = paintFacePicture(*canvas, processor, lookAndFeel, ModuleType::lfo, 1.0f).image;
    processor.prepareToPlay(48000.0, 256);
    PatchSnapshot patch;
    // Eight LFOs take ids 1 to 8, 12 columns apart, so a picture panel using one of those ids
    // would meet a running module.
    for (std::uint32_t id = 1; id <= 8; ++id)
        patch.modules.push_back(test_support::defaultPlacement(id, ModuleType::lfo, static_cast<int>(id - 1) * 12));
    patch.columns = 120;
    patch.nextModuleId = 9;
    processor.applyPatchSnapshot(std::move(patch), GraphUpdateKind::fullReplacement, false);
    juce::AudioBuffer<float> buffer(2, 256);
    for (int block = 0; block < 40; ++block)
    {
        juce::MidiBuffer midi;
        buffer.clear();
        processor.processBlock(buffer, midi);
    }
    // Without a lit lamp the two pictures would match even if readings leaked through, so the test
    // stops here.
    ASSERT_GT(processor.engine->outputActivity(1, 0), 0.08f) << "the LFOs' lamps are lit";
    const auto playing = paintFacePicture(*canvas, processor, lookAndFeel, ModuleType::lfo, 1.0f).image;
    int differing = 0;
    for (int y = 0; y < atRest.getHeight(); ++y)
        for (int x = 0; x < atRest.getWidth(); ++x)
            differing += atRest.getPixelAt(x, y) != playing.getPixelAt(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
}
