// The canvas meters the modules whose panels show in its viewport: a panel scrolled out of view
// goes unmetered at the next tick, and one scrolled back into view is metered again.
#include "CanvasFixture.h"

#include "engine/RackEngine.h"

using namespace canvas_test;

namespace
{
class PanelMetering : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        canvas->refreshFromModel();
        ASSERT_EQ(canvas->panels.size(), 8u) << "the default patch";
        processor.prepareToPlay(48000.0, 256);
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        processor.processBlock(buffer, midi); // the engine takes the patch
    }

    // For each panel, whether its module is metered and whether it shows in the view.
    void expectMeteredAsShown(const juce::Viewport& view) const
    {
        const auto shown = view.getViewArea();
        int inView = 0;
        for (const auto& panel : canvas->panels)
        {
            const bool showing = panel->getBounds().intersects(shown);
            inView += showing ? 1 : 0;
            EXPECT_EQ(processor.engine->moduleMetered(panel->placement.id), showing)
                << panel->placement.id << " at " << panel->getBounds().toString();
        }
        EXPECT_GT(inView, 0);
        EXPECT_LT(inView, 8) << "the view shows part of the rack";
    }
};
} // namespace

TEST_F(PanelMetering, PanelsOutOfViewGoUnmeteredAndComeBackMeteredWhenScrolledIntoView)
{
    for (const auto& panel : canvas->panels)
        EXPECT_TRUE(processor.engine->moduleMetered(panel->placement.id)) << "until the first tick";

    juce::Viewport view;
    view.setViewedComponent(canvas.get(), false);
    view.setBounds(0, 0, canvas->getWidth(), 300);
    view.setViewPosition(0, 0);
    (void) canvas->repaintChangedReadings();
    expectMeteredAsShown(view);
    EXPECT_FALSE(processor.engine->moduleMetered(7)) << "the LFO in the second row";

    view.setViewPosition(0, canvas->getHeight() - 300);
    (void) canvas->repaintChangedReadings();
    expectMeteredAsShown(view);
    EXPECT_TRUE(processor.engine->moduleMetered(7));

    // A new canvas (the editor opened again) meters every module until its first tick.
    view.setViewedComponent(nullptr, false);
    canvas.reset();
    canvas = std::make_unique<RackCanvas>(processor);
    for (std::uint32_t id = 1; id <= 8; ++id)
        EXPECT_TRUE(processor.engine->moduleMetered(id)) << id;
}
