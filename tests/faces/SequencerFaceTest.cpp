// MATRIX SEQUENCER face: cell colours by gate, skip, window, mute and playhead, and the painted grid.
#include "../canvas/CanvasFixture.h"

#include "faces/SequencerFace.h"

using namespace canvas_test;

namespace
{
// Checks the matrix cell colours twice: first by calling the colour function with hand-made steps
// and tracks, then by running the sequencer and sampling the painted grid. cellColour reduces a
// call to a plain ARGB value, dropping the lit result, and gated() supplies a step with its gate
// on. The painted test needs audio blocks processed before the snapshot, since its playhead comes
// from the engine.
juce::uint32 cellColour(const SequencerStep& step, const SequencerTrackSettings& track, int s, bool playhead = false,
                        bool selected = false)
{
    bool lit = false;
    return sequencerCellColour(step, track, s, playhead, selected, lit).getARGB();
}

SequencerStep gated()
{
    SequencerStep s;
    s.gate = 1;
    return s;
}
} // namespace

TEST(SequencerFaceCells, ColourFollowsGateSkipWindowAndPlayhead)
{
    const SequencerTrackSettings track;
    SequencerStep skipped;
    skipped.skip = 1;
    EXPECT_EQ(cellColour(gated(), track, 3), 0xFF6EE69Au);
    EXPECT_EQ(cellColour({}, track, 3), 0xFF172A25u);
    EXPECT_EQ(cellColour(skipped, track, 3), 0xFF6A332Fu);
    // The playhead replaces the usual colour but still tells a gated step from an empty one.
    EXPECT_EQ(cellColour(gated(), track, 3, true), 0xFFFFC75Eu);
    EXPECT_EQ(cellColour({}, track, 3, true), 0xFF66512Bu);

    SequencerTrackSettings window;
    window.start = 12;
    window.length = 6;
    for (int s = 0; s < 16; ++s)
    {
        // Six steps from 12 run to 17 and wrap at 16, so 12 to 15 and then 0 and 1 are inside.
        // Gated and skipped cells both darken outside.
        const bool inside = s >= 12 || s <= 1;
        EXPECT_EQ(cellColour(gated(), window, s), inside ? 0xFF6EE69Au : 0xFF304B3Au) << s;
        EXPECT_EQ(cellColour(skipped, window, s), inside ? 0xFF6A332Fu : 0xFF0D1715u) << s;
    }

    SequencerTrackSettings muted;
    muted.mute = 1;
    const auto dim = juce::Colour(cellColour(gated(), muted, 3));
    // Muting must take away at least 30 % of the saturation as well as some brightness; selection
    // or the playhead cancels the dimming, as the next checks show.
    EXPECT_LT(dim.getSaturation(), juce::Colour(0xFF6EE69Au).getSaturation() * 0.7f);
    EXPECT_LT(dim.getBrightness(), juce::Colour(0xFF6EE69Au).getBrightness());
    EXPECT_EQ(cellColour(gated(), muted, 3, false, true), 0xFF6EE69Au) << "the selected cell keeps full colour";
    EXPECT_EQ(cellColour(gated(), muted, 3, true), 0xFFFFC75Eu) << "the playhead keeps full colour";
}

TEST_F(CanvasTest, SequencerFacePaintsGatesAndThePlayhead)
{
    PatchSnapshot patch;
    patch.columns = 110;
    patch.rows = 1;
    patch.modules.push_back(module(1, ModuleType::matrixSequencer, 0, 0));
    patch.nextModuleId = 2;
    install(std::move(patch));
    auto& panel = *canvas->panels.front();
    // The sample points below are fixed pixels, so the panel width is confirmed first.
    ASSERT_EQ(panel.getWidth(), 1664);

    processor.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 40; ++i)
        processor.processBlock(buffer, midi);
    const auto playhead = processor.engine->sequencerPlayhead(1, 0);
    // A value of 16 or more would match no cell in the loop, and the playhead branch would go
    // untested.
    ASSERT_LT(playhead, 16u) << "the sequencer runs";

    // The matrix alone: no child control lies over it.
    const auto image = panel.createComponentSnapshot({ 0, 60, 290, 260 }, false);
    // Cells are 15 pixels apart from (31, 68), and 7 more reaches the middle. The snapshot starts
    // at y 60, hence the subtraction: track 5, step 7 is read at (143, 90).
    auto centre = [&image](int t, int s) { return image.getPixelAt(31 + 15 * s + 7, 68 + 15 * t + 7 - 60); };
    for (int s = 0; s < 16; ++s)
    {
        const auto c = centre(0, s);
        SCOPED_TRACE(s);
        // Tested first because the playhead may stand on any step; its colour has more red than
        // green whether the step is gated or not. Otherwise every fourth step is gated and bright
        // green, and the rest are dark.
        if (static_cast<std::uint32_t>(s) == playhead)
            EXPECT_GT(c.getRed(), c.getGreen());
        else if (s % 4 == 0)
            EXPECT_GT(c.getGreen(), 0xA0);
        else
            EXPECT_LT(c.getGreen(), 0x50);
    }
    const auto empty = centre(5, 7);
    EXPECT_LT(empty.getGreen(), 0x50);
    EXPECT_LT(empty.getRed(), 0x40);
}
