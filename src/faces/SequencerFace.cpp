/*
 * Paints the step sequencer's panel at fixed coordinates: section frames, status lamps, source
 * switch, the 16 by 16 step grid, knob captions and the jack area. Note and track data come from
 * the selected pattern of the panel's bank, or of a shared default bank when the panel has none,
 * and the playheads come from the engine. paintSequencerFace draws everything, while
 * paintSequencerMatrix draws the grid alone through the same paintMatrix, so the two cannot drift
 * apart. Cell colours are decided in sequencerCellColour, apart from the drawing. Painting changes
 * no pattern data, and later steps draw over earlier ones.
 */
#include "faces/SequencerFace.h"

#include "engine/RackEngine.h"
#include "faces/FaceDesign.h"
#include "faces/FaceDrawing.h"
#include "plugin/MorvaProcessor.h"

#include <algorithm>

namespace kelto::morva
{
namespace
{
using Panel = RackCanvas::ModulePanel;

// Also marks a track's start step, in the grid and in the window bars.
constexpr std::uint32_t playheadColour = 0xFFFFC75E;
constexpr std::uint32_t stepAccent = 0xFF62CBE5;
constexpr std::uint32_t trackAccent = 0xFF6EE69A;
constexpr std::uint32_t modulationAccent = 0xFFD9B65D;
constexpr std::uint32_t patchAccent = 0xFFB58AD6;

// Replaces the colour's alpha with a value from 0 to 255. The cast selects the byte overload of
// withAlpha; the float overload expects 0 to 1.
juce::Colour alpha(juce::Colour c, int a) { return c.withAlpha(static_cast<juce::uint8>(a)); }
// The mask drops any alpha already present, so both the 0xFF accents above and the bare 24-bit
// values of signalKindRgb can be passed.
juce::Colour rgbAlpha(std::uint32_t rgb, int a) { return juce::Colour((static_cast<std::uint32_t>(a) << 24) | (rgb & 0xFFFFFFu)); }
juce::Font font() { return faceLegendFont(); }
juce::String twoDigits(int n) { return juce::String(n).paddedLeft('0', 2); }

// Returns a reference, never a copy. The default bank is built once, on first use, and shared by
// the panels that have no bank, so callers must treat it as read-only.
const SequencerBank& bankOf(const Panel& panel)
{
    static const SequencerBank defaultBank = makeDefaultSequencerBank();
    return panel.placement.sequencer != nullptr ? *panel.placement.sequencer : defaultBank;
}

// This is the pattern selected for editing, not the one the engine is playing. The index is held
// to the last pattern so that a larger stored value cannot read past the array.
const SequencerPattern& shownPattern(const Panel& panel)
{
    const SequencerBank& bank = bankOf(panel);
    return bank.patterns[std::min<std::size_t>(bank.selectedPattern, sequencerPatternCount - 1)];
}

// 24-bit colours without alpha; passed straight to juce::Colour they would be fully transparent.
std::uint32_t signalKindRgb(SignalKind kind)
{
    switch (kind)
    {
        case SignalKind::audio: return 0xEF6B61;
        case SignalKind::pitch: return 0x68C4D8;
        case SignalKind::cv: return 0xE5B85A;
        case SignalKind::gate: return 0x75CE83;
        default: return 0xFFFFFF;
    }
}

// The tooltip text serves as the knob's key, so rewording it where the knob is made, but not in
// the caption table, silently drops the caption. Returns the first match, or null.
juce::Slider* knobWithTooltip(Panel& panel, const char* tooltip)
{
    for (auto& k : panel.sequencerKnobs)
        if (k != nullptr && k->getTooltip() == tooltip)
            return k.get();
    return nullptr;
}

void paintSections(juce::Graphics& g, juce::Colour ink)
{
    struct Section
    {
        float x, w;
        std::uint32_t accent;
        int captionX, captionW;
        const char* caption;
    };
    // Each entry gives the frame's left edge and width, its accent, and the caption's position and
    // width. Neighbouring frames stand 8 pixels apart: the first ends at 300 + 386 = 686 and the
    // next starts at 694.
    static constexpr Section sections[] { { 300, 386, stepAccent, 590, 84, "STEP EDIT" },
                                          { 694, 310, trackAccent, 900, 92, "TRACK" },
                                          { 1012, 326, modulationAccent, 1238, 88, "MODULATION" },
                                          { 1346, 302, patchAccent, 1548, 88, "PATCH I/O" } };
    for (const auto& s : sections)
    {
        const juce::Rectangle<float> r(s.x, 168.0f, s.w, 157.0f);
        g.setColour(juce::Colour(0x57071012u));
        g.fillRoundedRectangle(r, 4.0f);
        g.setColour(juce::Colour(0x4C7D918Du));
        g.drawRoundedRectangle(r, 4.0f, 1.0f);
        g.setColour(rgbAlpha(s.accent, 0xBD));
        g.fillRoundedRectangle(s.x + 8.0f, 175.0f, 3.0f, 13.0f, 1.5f);
    }
    // A second pass, so captions go on top of all the section fills.
    for (const auto& s : sections)
        drawSectionCaption(g, s.captionX, s.captionW, s.caption, juce::Colour(s.accent));
    drawGroupFrame(g, ink, { 300.0f, 82.0f, 536.0f, 82.0f }, "GLOBAL");
    drawGroupFrame(g, ink, { 928.0f, 82.0f, 330.0f, 82.0f }, "ARRANGE");
    drawGroupFrame(g, ink, { 1266.0f, 82.0f, 382.0f, 82.0f }, "MOD SHAPES");
}

void paintLamps(Panel& panel, juce::Graphics& g, juce::Colour ink, const SequencerPattern& pattern)
{
    // The selection is limited to 15 because it indexes the pattern's arrays directly.
    const int t = static_cast<int>(std::min<std::size_t>(panel.selectedTrack, 15));
    const int s = static_cast<int>(std::min<std::size_t>(panel.selectedStepIndex, 15));
    const SequencerStep& step = pattern.steps[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)];
    const bool skip = (step.skip & 1u) != 0;
    const juce::String head = "T" + twoDigits(t + 1);
    // Skip outranks the gate: a skipped step reads SKIP whether or not it has a gate. Track 2,
    // step 6 with skip set gives "T03 S07 SKIP".
    const juce::String state = skip ? " SKIP" : (step.gate != 0 ? " ON" : " REST");
    drawLegendEntry(g, ink, 310.0f, head + " S" + twoDigits(s + 1) + state, juce::Colour(skip ? 0xFFE38662u : 0xFF6EE69Au),
                    (step.gate & 1u) != 0 || skip);

    const SequencerTrackSettings& track = pattern.tracks[static_cast<std::size_t>(t)];
    const bool muted = (track.mute & 1u) != 0;
    const bool solo = track.solo != 0;
    // Mute outranks solo in both the text and the colour.
    drawLegendEntry(g, ink, 704.0f, head + (muted ? " MUTED" : solo ? " SOLO" : " SELECTED"),
                    juce::Colour(muted ? 0xFFEF665Fu : solo ? 0xFF62CBE5u : 0xFF6EE69Au), true);
}

// The active side shows in three ways: the brighter word, the lean of the lever and the small lamp
// beneath that word.
void paintSourceSwitch(juce::Graphics& g, juce::Colour ink, bool midi)
{
    const juce::Rectangle<float> body(16.0f, 33.0f, 110.0f, 28.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF555B5Bu), 0.0f, 33.0f, juce::Colour(0xFF171B1Cu), 0.0f, 61.0f, false));
    g.fillRoundedRectangle(body, 4.0f);
    g.setColour(juce::Colour(0xFF8D9290u));
    g.drawRoundedRectangle(body, 4.0f, 1.0f);

    g.setFont(font());
    const auto bright = juce::Colour(0xFF9FE7BDu);
    const auto dim = alpha(ink, 0x73);
    g.setColour(midi ? bright : dim);
    g.drawText("MIDI IN", juce::Rectangle<int>(20, 39, 40, 16), juce::Justification::centred, true);
    g.setColour(midi ? dim : bright);
    g.drawText("SEQ", juce::Rectangle<int>(96, 39, 25, 16), juce::Justification::centred, true);

    // The lever pivots around x = 76 and its tip swings 12 pixels to either side, to 64 or 88.
    const float tip = midi ? 64.0f : 88.0f;
    g.setColour(juce::Colour(0xFF050607u));
    g.fillEllipse(69.0f, 43.0f, 14.0f, 14.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFE0E1DCu), 70.5f, 44.5f, juce::Colour(0xFF5D6262u), 81.5f, 55.5f, false));
    g.fillEllipse(70.5f, 44.5f, 11.0f, 11.0f);
    g.setColour(juce::Colour(0xFF050607u));
    // A wider dark line, slightly offset, goes under the lever as its shadow and therefore has to
    // be drawn first.
    g.drawLine(77.0f, 51.5f, tip + 1.0f, 41.0f, 5.4f);
    g.setColour(juce::Colour(0xFFC9CBC6u));
    g.drawLine(76.0f, 50.0f, tip, 39.5f, 3.2f);
    g.setColour(juce::Colour(0xFFE6E6DFu));
    g.fillEllipse(tip - 3.6f, 35.9f, 7.2f, 7.2f);
    g.setColour(juce::Colour(0xFF777C7Bu));
    g.drawEllipse(tip - 3.6f, 35.9f, 7.2f, 7.2f, 0.8f);

    const float lamp = midi ? 40.0f : 108.0f;
    g.setColour(alpha(juce::Colours::black, 0xCC));
    g.fillEllipse(lamp - 2.8f, 55.0f, 5.6f, 5.6f);
    g.setColour(juce::Colour(0xFF78E3A5u));
    g.fillEllipse(lamp - 1.8f, 56.0f, 3.6f, 3.6f);
}

// Draws one cell from back to front: glow, dark seat, shaded face, highlight, skip cross, outline
// and start mark. Cells repeat every 15 pixels and have a face of 13, so step 4 begins at x = 31 +
// 60 = 91.
void paintCell(juce::Graphics& g, const Panel& panel, const SequencerPattern& pattern, int t, int s, bool playhead)
{
    const auto& step = pattern.steps[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)];
    const auto& track = pattern.tracks[static_cast<std::size_t>(t)];
    const bool selectedCell = static_cast<std::size_t>(t) == panel.selectedTrack && static_cast<std::size_t>(s) == panel.selectedStepIndex;
    // Filled in by sequencerCellColour; it strengthens the gradient and the highlight below.
    bool lit = false;
    const auto colour = sequencerCellColour(step, track, s, playhead, selectedCell, lit);
    const bool gate = step.gate != 0;
    const bool skip = step.skip != 0;
    const float x = 31.0f + 15.0f * static_cast<float>(s);
    const float y = 68.0f + 15.0f * static_cast<float>(t);

    // An empty step gets no glow unless the playhead is on it, and a gated step gets the stronger
    // one.
    if (playhead || gate || skip)
    {
        g.setColour(colour.withAlpha(static_cast<juce::uint8>(gate ? 0x38 : 0x1F)));
        g.fillRoundedRectangle(x - 2.2f, y - 2.2f, 17.4f, 17.4f, 2.8f);
    }
    g.setColour(juce::Colour(0xFF020404u));
    g.fillRoundedRectangle(x - 1.0f, y - 1.0f, 15.0f, 15.0f, 2.0f);
    g.setGradientFill(juce::ColourGradient(colour.brighter(lit ? 0.18f : 0.05f), x, y, colour.darker(lit ? 0.16f : 0.08f),
                                           x + 13.0f, y + 13.0f, false));
    g.fillRoundedRectangle(x, y, 13.0f, 13.0f, 1.6f);
    g.setColour(alpha(juce::Colours::white, lit ? 0x29 : 0x0A));
    g.fillRoundedRectangle(x + 1.5f, y + 1.2f, 3.0f, 2.0f, 0.8f);
    if (skip)
    {
        g.setColour(juce::Colour(0xE0FFA07Eu));
        g.drawLine(x + 1.5f, y + 1.5f, x + 11.5f, y + 11.5f, 1.0f);
        g.drawLine(x + 11.5f, y + 1.5f, x + 1.5f, y + 11.5f, 1.0f);
    }
    if (selectedCell)
    {
        g.setColour(juce::Colour(stepAccent));
        g.drawRect(juce::Rectangle<float>(x - 2.0f, y - 2.0f, 17.0f, 17.0f), 1.5f);
    }
    else if (t * 16 + s == panel.hoveredCell)
    {
        g.setColour(juce::Colour(0xD1B7EFFFu));
        g.drawRect(juce::Rectangle<float>(x - 1.5f, y - 1.5f, 16.0f, 16.0f), 1.2f);
    }
    // Only the selected track shows where its window starts. Drawn last, so the outline and cross
    // do not cover it.
    if (static_cast<std::size_t>(t) == panel.selectedTrack && s == std::min<int>(track.start, 15))
    {
        g.setColour(juce::Colour(playheadColour));
        g.fillRoundedRectangle(x + 1.0f, y + 9.8f, 11.0f, 2.2f, 0.8f);
    }
}

void paintMatrix(Panel& panel, juce::Graphics& g, juce::Colour ink, const SequencerPattern& pattern)
{
    const juce::Rectangle<float> area(25.0f, 62.0f, 252.0f, 252.0f);
    g.setColour(juce::Colour(0xFF0A1012u));
    g.fillRoundedRectangle(area, 3.0f);
    // Passing true counts focus held by a child component as well.
    if (panel.hasKeyboardFocus(true))
    {
        g.setColour(juce::Colour(0xC262CBE5u));
        g.drawRoundedRectangle(area, 3.0f, 1.5f);
    }
    else
    {
        g.setColour(alpha(ink, 0x29));
        g.drawRoundedRectangle(area, 3.0f, 1.0f);
    }

    // The faint row and column bands must come before the cells, which cover them and leave the
    // tint showing only in the gaps.
    const float selectedTrack = static_cast<float>(std::min<std::size_t>(panel.selectedTrack, 15));
    const float selectedStep = static_cast<float>(std::min<std::size_t>(panel.selectedStepIndex, 15));
    g.setColour(juce::Colour(0x0E62CBE5u));
    g.fillRect(juce::Rectangle<float>(25.0f, 65.0f + 15.0f * selectedTrack, 252.0f, 15.0f));
    g.setColour(juce::Colour(0x0962CBE5u));
    g.fillRect(juce::Rectangle<float>(29.0f + 15.0f * selectedStep, 62.0f, 15.0f, 252.0f));
    g.setColour(alpha(ink, 0x38));
    // Dividers after every fourth step. Step 3's face ends at 31 + 45 + 13 = 89 and step 4's
    // begins at 91, so each line exactly fills the gap.
    for (int x : { 89, 149, 209 })
        g.fillRect(x, 66, 2, 240);

    g.setFont(font());
    for (int t = 0; t < 16; ++t)
    {
        const auto& track = pattern.tracks[static_cast<std::size_t>(t)];
        const float y = 65.0f + 15.0f * static_cast<float>(t);
        const bool muted = (track.mute & 1u) != 0;
        if (muted || track.solo == 1)
        {
            const std::uint32_t rgb = muted ? 0xEF665F : 0x62CBE5;
            g.setColour(rgbAlpha(rgb, muted ? 0x13 : 0x0F));
            g.fillRoundedRectangle(27.0f, y, 248.0f, 15.0f, 2.0f);
            g.setColour(rgbAlpha(rgb, 0xC7));
            g.fillRoundedRectangle(3.0f, y + 3.0f, 3.0f, 9.0f, 1.5f);
        }
        const int numberAlpha = static_cast<std::size_t>(t) == panel.selectedTrack ? 0xF2 : 0x7A;
        const juce::Colour number = muted ? juce::Colour(0xEF, 0x8D, 0x87) : (track.solo & 1u) != 0 ? juce::Colour(0x83, 0xDF, 0xF2) : ink;
        g.setColour(alpha(number, numberAlpha));
        g.drawText(twoDigits(t + 1), juce::Rectangle<int>(7, static_cast<int>(y) + 2, 18, 12), juce::Justification::centredRight, true);

        // Asked separately for each track, so the tracks may stand on different steps. Without an
        // engine the value is ~0u, which equals no step from 0 to 15 and leaves the row without a
        // playhead.
        const std::uint32_t p = panel.processor.engine != nullptr
                                    ? panel.processor.engine->sequencerPlayhead(panel.placement.id, static_cast<std::size_t>(t))
                                    : ~0u;
        for (int s = 0; s < 16; ++s)
            paintCell(g, panel, pattern, t, s, p == static_cast<std::uint32_t>(s));
    }

    for (int s = 0; s < 16; ++s)
    {
        g.setColour(alpha(ink, static_cast<std::size_t>(s) == panel.selectedStepIndex ? 0xEB : 0x75));
        // A box 17 wide starting at 29 shares its centre, 37.5, with the 13 wide cell face
        // starting at 31.
        g.drawText(twoDigits(s + 1), juce::Rectangle<int>(29 + 15 * s, 306, 17, 12), juce::Justification::centred, true);
    }
}

// Shows the track's active window as 16 bars: the start step in the playhead colour, steps inside
// the length in green and the others dark.
void paintWindowDisplay(juce::Graphics& g, juce::Rectangle<int> bounds, const SequencerTrackSettings& track)
{
    const auto b = bounds.toFloat();
    g.setColour(juce::Colour(0xFF0B1112u));
    g.fillRoundedRectangle(b, 2.5f);
    g.setColour(juce::Colour(0xFF63726Du));
    g.drawRoundedRectangle(b, 2.5f, 1.0f);
    // A length of 0 counts as 1 and anything above 16 as 16, the same rule as in
    // sequencerCellColour.
    const int length = track.length == 0 ? 1 : std::min<int>(track.length, 16);
    const float cell = b.getWidth() / 16.0f;
    for (int s = 0; s < 16; ++s)
    {
        // Distance from the start step, wrapping past the end. The added 16 is needed because the
        // remainder of a negative number is negative in C++. With start 12 and length 8, step 3
        // gives -9, then 7, and is inside; step 4 gives 8 and is outside.
        const int offset = ((s - static_cast<int>(track.start)) % 16 + 16) % 16;
        const std::uint32_t c = s == static_cast<int>(track.start) ? playheadColour : offset >= length ? 0xFF24302Du : 0xFF6EA781u;
        g.setColour(juce::Colour(c));
        g.fillRoundedRectangle(b.getX() + static_cast<float>(s) * cell + 1.2f, b.getY() + 4.0f, cell - 2.0f, b.getHeight() - 8.0f, 1.2f);
    }
}

void paintKnobCaptions(Panel& panel, juce::Graphics& g, juce::Colour ink, const SequencerTrackSettings& track)
{
    // The pitch knob stands for the whole set: without it no caption is drawn at all.
    if (knobWithTooltip(panel, "SELECTED STEP PITCH") == nullptr)
        return;
    struct Caption
    {
        const char* tooltip;
        const char* text;
        int dx, dy, dw, h;
    };
    // dx and dy shift the caption from the knob's top left corner and dw widens it. Pairs such as
    // -8 and 16 extend it equally on both sides for texts longer than the knob is wide. A null
    // text marks the start knob, whose caption includes the current step.
    static constexpr Caption captions[] {
        { "SELECTED STEP PITCH", "PITCH", 0, -13, 0, 12 },
        { "SELECTED STEP GATE", "GATE %", 0, -13, 0, 12 },
        { "SELECTED TRACK LENGTH", "TRACK LENGTH", -8, -13, 16, 12 },
        { "SELECTED TRACK START", nullptr, 0, -13, 0, 12 },
        { "SELECTED STEP VELOCITY", "VELOCITY", 0, -12, 0, 11 },
        { "SELECTED STEP PROBABILITY", "PROB %", 0, -12, 0, 11 },
        { "SELECTED STEP RATCHET", "RATCHET", 0, -12, 0, 11 },
        { "SELECTED TRACK DIVISION", "DIV", 0, -12, 0, 11 },
        { "SELECTED STEP TIMING OFFSET", "TIMING", 0, -12, 0, 11 },
        { "SELECTED MODULATION LANE VALUE", "MOD CV", 0, -12, 0, 11 },
        { "SELECTED PATTERN REPEATS", "PAT REPEAT", -6, -13, 12, 12 },
        { "PATTERN CHAIN LENGTH", "CHAIN LENGTH", -8, -13, 16, 12 },
    };
    g.setFont(font());
    for (const auto& c : captions)
    {
        auto* knob = knobWithTooltip(panel, c.tooltip);
        if (knob == nullptr)
            continue;
        const auto b = knob->getBounds();
        const bool start = c.text == nullptr;
        g.setColour(alpha(ink, 0xD1));
        g.drawText(start ? "START " + twoDigits(static_cast<int>(track.start) + 1) : juce::String(c.text),
                   juce::Rectangle<int>(b.getX() + c.dx, b.getY() + c.dy, b.getWidth() + c.dw, c.h),
                   juce::Justification::centred, true);
        // The window bars take the start knob's own bounds.
        if (start)
            paintWindowDisplay(g, b, track);
    }
}

// Draws the strip below the sections, which end at y = 168 + 157 = 325. Its columns stretch with
// the panel width, unlike the fixed coordinates of the sections.
void paintJackBay(Panel& panel, juce::Graphics& g, juce::Colour ink)
{
    const int W = panel.getWidth();
    g.setColour(juce::Colour(0x57071012u));
    g.fillRoundedRectangle(juce::Rectangle<float>(8.0f, 325.0f, static_cast<float>(W - 16), 77.0f), 4.0f);
    g.setFont(font());
    g.setColour(juce::Colour(0xC268C4D8u));
    g.drawFittedText("PITCH CV", juce::Rectangle<int>(12, 324, 48, 12), juce::Justification::centredLeft, 1, 1.0f);
    g.setColour(juce::Colour(0xC275CE83u));
    g.drawFittedText("GATE", juce::Rectangle<int>(12, 363, 48, 12), juce::Justification::centredLeft, 1, 1.0f);

    const float span = static_cast<float>(W - 76);
    // Left edge of quarter k of the jack columns, which leave 64 pixels on the left for the row
    // names and 12 on the right. The second and fourth quarters are shaded to set the groups of
    // four apart.
    auto q = [span](int k) { return 64.0f + span * static_cast<float>(k) / 4.0f; };
    g.setColour(alpha(ink, 0x07));
    g.fillRect(juce::Rectangle<float>(q(1), 325.0f, q(2) - q(1), 80.0f));
    g.fillRect(juce::Rectangle<float>(q(3), 325.0f, q(4) - q(3), 80.0f));
    g.setColour(alpha(ink, 0x29));
    for (int k = 1; k <= 3; ++k)
        g.fillRect(nearestEven(static_cast<double>(q(k))), 326, 1, 79);

    for (int i = 0; i < 16; ++i)
    {
        // Centres a 32 pixel label on its column. At a width of 1676 the span is 1600 and each
        // column 100, so column 0 has its centre at 114 and its label at 98.
        const int x = nearestEven(static_cast<double>(span * (static_cast<float>(i) + 0.5f) / 16.0f + 64.0f)) - 16;
        g.setColour(juce::Colour(0xD968C4D8u));
        g.drawText("P" + twoDigits(i + 1), juce::Rectangle<int>(x, 324, 32, 12), juce::Justification::centred, true);
        g.setColour(juce::Colour(0xD975CE83u));
        g.drawText("G" + twoDigits(i + 1), juce::Rectangle<int>(x, 363, 32, 12), juce::Justification::centred, true);
    }

    for (const auto& jack : panel.jacks)
    {
        // Outputs are left out because the loop above has already written the P and G labels; the
        // remaining jacks are captioned from their port.
        if (jack == nullptr || jack->port == nullptr || jack->port->direction == portDirectionOutput)
            continue;
        const auto b = jack->getBounds();
        g.setColour(rgbAlpha(signalKindRgb(jack->port->kind), 0xE0));
        // The length is passed explicitly, so the label needs no terminating zero.
        g.drawFittedText(juce::String::fromUTF8(jack->port->label.data(), static_cast<int>(jack->port->label.size())),
                         sequencerJackCaptionBounds(b), juce::Justification::centred, 1, 1.0f);
    }
}
} // namespace

// Reaches 16 pixels beyond the jack on each side and ends 2 above it: a jack at (100, 200) sized
// 24 by 24 gives (84, 185) sized 56 by 13.
juce::Rectangle<int> sequencerJackCaptionBounds(juce::Rectangle<int> jack) noexcept
{
    return { jack.getX() - 16, jack.getY() - 15, jack.getWidth() + 32, 13 };
}

// Works by precedence: the playhead returns at once and ignores skip, window and mute. Otherwise
// the gate sets the base colour, skip replaces it, and being outside the window replaces both.
// Muting then dims whatever resulted. lit is always written, and stays true for a gated step even
// outside the window.
juce::Colour sequencerCellColour(const SequencerStep& step, const SequencerTrackSettings& track, int stepIndex,
                                 bool playhead, bool selectedCell, bool& lit)
{
    const bool gate = step.gate != 0;
    if (playhead)
    {
        lit = true;
        return juce::Colour(gate ? playheadColour : 0xFF66512Bu);
    }
    lit = gate;
    const int start = std::min<int>(track.start, 15);
    const int length = track.length == 0 ? 1 : std::min<int>(track.length, 16);
    // Uses the same wrapped distance as paintWindowDisplay. With start 14 and length 4, steps 14,
    // 15, 0 and 1 are inside.
    const bool inWindow = ((stepIndex - start) % 16 + 16) % 16 < length;
    juce::Colour colour(gate ? 0xFF6EE69Au : 0xFF172A25u);
    if (step.skip != 0)
        colour = juce::Colour(0xFF6A332Fu);
    if (!inWindow)
        colour = juce::Colour(gate ? 0xFF304B3Au : 0xFF0D1715u);
    // The selected cell keeps its full colour on a muted track so that it stays easy to find while
    // editing.
    if ((track.mute & 1u) != 0 && !selectedCell)
    {
        colour = colour.withMultipliedSaturation(0.55f);
        // Darkens each channel by a fixed factor and truncates, so 255 becomes 216; alpha is
        // carried over unchanged.
        auto scale = [](juce::uint8 v) { return static_cast<juce::uint8>(static_cast<float>(v) * 0.8474576f); };
        colour = juce::Colour(scale(colour.getRed()), scale(colour.getGreen()), scale(colour.getBlue()), colour.getAlpha());
    }
    return colour;
}

// Encloses all that paintMatrix draws, from the mute and solo strips at x = 3 to the step numbers
// ending at y = 318. Keep it in step when the grid moves or grows.
juce::Rectangle<int> sequencerMatrixBounds() noexcept { return { 0, 60, 280, 260 }; }

void paintSequencerMatrix(RackCanvas::ModulePanel& panel, juce::Graphics& g, juce::Colour ink)
{
    paintMatrix(panel, g, ink, shownPattern(panel));
}

void paintSequencerFace(RackCanvas::ModulePanel& panel, juce::Graphics& g, juce::Colour ink)
{
    const SequencerPattern& pattern = shownPattern(panel);
    const auto& track = pattern.tracks[std::min<std::size_t>(panel.selectedTrack, 15)];

    // Goes first because its translucent fills would tint anything already drawn in those areas.
    paintSections(g, ink);
    paintLamps(panel, g, ink, pattern);
    // Parameter 0 below 0.5 means the MIDI side is active.
    paintSourceSwitch(g, ink, panel.placement.parameters[0] < 0.5f);
    paintMatrix(panel, g, ink, pattern);
    paintKnobCaptions(panel, g, ink, track);
    paintJackBay(panel, g, ink);
}

} // namespace kelto::morva
