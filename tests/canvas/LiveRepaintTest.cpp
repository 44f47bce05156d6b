// The editor's 83 ms tick repaints only what changed: nothing while the engine is idle, the live
// regions and jack lamps whose readings moved once it runs, and nothing of the rest of a panel.
#include "CanvasFixture.h"

#include "faces/DirectPanelPaint.h"
#include "faces/PanelFace.h"
#include "monitors/InformationDisplay.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>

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

    RackCanvas::ModulePanel& panelOf(std::uint32_t id) const
    {
        for (const auto& panel : canvas->panels)
            if (panel->placement.id == id)
                return *panel;
        throw std::logic_error("no such module");
    }

    // Pixels of b that differ from a. Along the edges of each rectangle of cuts a level of one is
    // allowed: where a clip cuts through a fully covered shape, JUCE's rasteriser blends the
    // pixels along the cut at coverage 255 of 256 instead of copying them.
    static int differingPixels(const juce::Image& a, const juce::Image& b, const juce::RectangleList<int>& cuts = {})
    {
        int count = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                bool onCut = false;
                for (const auto& r : cuts)
                    onCut = onCut || (r.contains(x, y) && !r.reduced(2).contains(x, y));
                const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
                const int gap = std::max({ std::abs(p.getAlpha() - q.getAlpha()), std::abs(p.getRed() - q.getRed()),
                                           std::abs(p.getGreen() - q.getGreen()), std::abs(p.getBlue() - q.getBlue()) });
                count += gap > (onCut ? 1 : 0) ? 1 : 0;
            }
        return count;
    }

    // True when area covers part of the panel of module id.
    bool touchesModule(const juce::RectangleList<int>& area, std::uint32_t id) const
    {
        return area.intersectsRectangle(panelOf(id).getBounds());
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
    // Only the LFO's live regions: its knobs, legends and the rest of its face stay as they are.
    const auto& lfo = panelOf(7);
    juce::RectangleList<int> live;
    for (const auto& part : liveFaceParts(panelOf(7)))
        live.add(part.bounds + lfo.getPosition());
    for (const auto& jack : lfo.jacks)
        live.add(jack->getBounds() + lfo.getPosition());
    for (const auto& r : running)
        if (lfo.getBounds().intersects(r))
        {
            EXPECT_TRUE(live.containsRectangle(r)) << r.toString();
        }
    for (const auto& knob : lfo.knobs)
        EXPECT_FALSE(running.intersectsRectangle(knob->getBounds() + lfo.getPosition())) << "a knob that did not turn";

    juce::MidiBuffer notes;
    notes.addEvent(juce::MidiMessage::noteOn(1, 60, 0.9f), 0);
    runBlock(notes);
    const auto played = canvas->repaintChangedReadings();
    EXPECT_TRUE(touchesModule(played, 1)) << "a note moves MIDI POLY CV's gate and readouts";
    for (const auto& r : played)
        EXPECT_TRUE(canvas->getLocalBounds().contains(r)) << r.toString();
}

// A lamp whose reading differs from what it shows: the tick repaints that lamp's pixels and
// nothing else, for a jack's lamp and for the activity light of an information display.
TEST_F(LiveRepaint, AChangedLampRepaintsOnlyThatLamp)
{
    ASSERT_TRUE(canvas->repaintChangedReadings().isEmpty());
    auto& lfo = panelOf(7);

    PortJack* lampJack = nullptr;
    for (auto& jack : lfo.jacks)
        if (jack->lamp().has_value())
            lampJack = jack.get();
    ASSERT_NE(lampJack, nullptr) << "the LFO's control outputs carry lamps";
    const auto jackLamp = lampJack->lampBounds() + lampJack->getPosition() + lfo.getPosition();
    EXPECT_FALSE(jackLamp.isEmpty());

    const auto lightBounds = informationLampBounds(lfo);
    ASSERT_TRUE(hasActivityLamp(lfo.placement.type));
    std::size_t light = lfo.shownLiveParts.size();
    for (std::size_t i = 0; i < lfo.shownLiveParts.size(); ++i)
        if (lfo.shownLiveParts[i].bounds == lightBounds)
            light = i;
    ASSERT_LT(light, lfo.shownLiveParts.size()) << "the activity light is a region of its own";

    struct Case
    {
        const char* lamp;
        std::function<void()> change;
        juce::Rectangle<int> expected;
    };
    const Case cases[] {
        { "jack lamp", [lampJack] { lampJack->shownLamp = PortJack::Lamp { juce::Colours::white, juce::Colours::white }; }, jackLamp },
        { "activity light", [&lfo, light] { lfo.shownLiveParts[light].state ^= 1u; }, lightBounds + lfo.getPosition() },
    };
    for (const auto& c : cases)
    {
        c.change();
        const auto repainted = canvas->repaintChangedReadings();
        ASSERT_EQ(repainted.getNumRectangles(), 1) << c.lamp;
        EXPECT_EQ(repainted.getRectangle(0), c.expected) << c.lamp;
        EXPECT_LT(c.expected.getWidth() * c.expected.getHeight(), 200) << c.lamp;
        EXPECT_TRUE(canvas->repaintChangedReadings().isEmpty()) << c.lamp << ": shown now";
    }
}

// What a tick repaints brings the picture up to date: its regions painted over the picture before
// give the pixels of the canvas painted afresh, ticks with the engine standing repaint nothing, and
// an activity light that came on shows as the face painted directly shows it.
TEST_F(LiveRepaint, RepaintedRegionsBringThePictureUpToDate)
{
    processor.prepareToPlay(48000.0, 256);
    auto& lfo = panelOf(7);
    ASSERT_FALSE(informationLampLit(lfo)) << "the engine has not run";
    auto picture = canvas->createComponentSnapshot(canvas->getLocalBounds(), true, 1.0f);
    juce::RectangleList<int> cuts; // of every tick so far: their edges stay as the cuts left them
    for (int tick = 0; tick < 3; ++tick)
    {
        SCOPED_TRACE(tick);
        juce::MidiBuffer notes;
        if (tick == 0)
            for (const int note : { 60, 64, 67 })
                notes.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
        runBlock(notes);
        for (int block = 1; block < 16; ++block)
            runBlock();
        const auto repainted = canvas->repaintChangedReadings();
        EXPECT_TRUE(touchesModule(repainted, 7)) << "the LFO moves";
        {
            juce::Graphics g(picture);
            g.reduceClipRegion(repainted);
            canvas->paintEntireComponent(g, true);
        }
        EXPECT_TRUE(canvas->repaintChangedReadings().isEmpty()) << "nothing moved since";
        const auto fresh = canvas->createComponentSnapshot(canvas->getLocalBounds(), true, 1.0f);
        for (const auto& r : repainted)
            cuts.addWithoutMerging(r);
        EXPECT_EQ(differingPixels(fresh, picture, cuts), 0);
    }

    ASSERT_TRUE(informationLampLit(lfo)) << "the LFO's output lights its screen";
    juce::Image direct(juce::Image::ARGB, lfo.getWidth(), lfo.getHeight(), true);
    {
        juce::Graphics g(direct);
        faces_test::paintPanelDirectly(lfo, g);
    }
    EXPECT_EQ(differingPixels(direct, lfo.createComponentSnapshot(lfo.getLocalBounds(), true, 1.0f)), 0);
}

// In a viewport that shows the top of the rack, the tick checks and repaints only what shows: the
// playing screens there, nothing below the view (the second row's LFO moves unseen).
TEST_F(LiveRepaint, OnlyWhatTheViewShowsIsRepainted)
{
    juce::Viewport view;
    view.setViewedComponent(canvas.get(), false);
    view.setBounds(0, 0, canvas->getWidth(), 300);
    view.setViewPosition(0, 0);
    const juce::Rectangle<int> shown { 0, 0, canvas->getWidth(), 300 };
    processor.prepareToPlay(48000.0, 256);
    juce::MidiBuffer notes;
    for (const int note : { 60, 64, 67 })
        notes.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
    runBlock(notes);
    juce::RectangleList<int> repainted;
    for (int tick = 0; tick < 3; ++tick)
    {
        for (int block = 0; block < 16; ++block)
            runBlock();
        repainted.add(canvas->repaintChangedReadings());
    }
    EXPECT_FALSE(repainted.isEmpty()) << "the notes move the screens in view";
    for (const auto& r : repainted)
        EXPECT_TRUE(shown.contains(r)) << r.toString();
    EXPECT_FALSE(shown.intersects(panelOf(7).getBounds()));
}
