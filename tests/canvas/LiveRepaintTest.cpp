// The editor's 83 ms tick repaints only what changed: nothing while the engine is idle, the panels
// and jacks whose readings moved once it runs.
#include "CanvasFixture.h"

using namespace canvas_test;

namespace
{
class LiveRepaint : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        canvas->refreshFromModel();
        ASSERT_EQ(canvas->panels.size(), 8u) << "the default patch";
        // The window shows every panel once.
        ASSERT_TRUE(canvas->createComponentSnapshot(canvas->getLocalBounds(), true, 1.0f).isValid());
    }

    void runBlock(const juce::MidiBuffer& midi = {})
    {
        juce::AudioBuffer<float> buffer(2, 256);
        buffer.clear();
        auto events = midi;
        processor.processBlock(buffer, events);
    }

    // True when area covers part of the panel of module id.
    bool touchesModule(const juce::RectangleList<int>& area, std::uint32_t id) const
    {
        for (const auto& panel : canvas->panels)
            if (panel->placement.id == id)
                return area.intersectsRectangle(panel->getBounds());
        return false;
    }
};
} // namespace

TEST_F(LiveRepaint, IdleTicksRepaintNothing)
{
    for (int tick = 0; tick < 4; ++tick)
        EXPECT_TRUE(canvas->repaintChangedReadings().isEmpty()) << "tick " << tick;
}

TEST_F(LiveRepaint, ChangedReadingsRepaintTheirPanelsOnly)
{
    processor.prepareToPlay(48000.0, 256);
    runBlock();
    static_cast<void>(canvas->repaintChangedReadings());
    runBlock();
    const auto running = canvas->repaintChangedReadings();
    EXPECT_TRUE(touchesModule(running, 7)) << "the free-running LFO moves";
    EXPECT_FALSE(touchesModule(running, 1)) << "MIDI POLY CV is still without notes";

    juce::MidiBuffer notes;
    notes.addEvent(juce::MidiMessage::noteOn(1, 60, 0.9f), 0);
    runBlock(notes);
    const auto played = canvas->repaintChangedReadings();
    EXPECT_TRUE(touchesModule(played, 1)) << "a note moves MIDI POLY CV's gate and readouts";
    for (const auto& r : played)
        EXPECT_TRUE(canvas->getLocalBounds().contains(r)) << r.toString();
}
