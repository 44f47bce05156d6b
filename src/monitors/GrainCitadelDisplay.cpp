// GRAIN CITADEL status display: a status line in the information strip, level, time and bank
// lamps, the HOLD lamp, pad captions and the HOLD and MUTE pad states, from the granular pool's
// last reading (or the knobs while the slot is inactive).
#include "canvas/ModulePanel.h"
#include "engine/RackEngine.h"
#include "monitors/InformationDisplay.h"
#include "monitors/MonitorDrawing.h"
#include "monitors/MonitorTexts.h"
#include "plugin/MorvaProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelto::morva
{
namespace
{
using namespace monitor;

// Paints the granular module's state from a reading held in the panel, so a failed read leaves the
// last valid one on show. grainCitadelView reduces that reading, or the knobs, to mode, time, bank
// and hold, and both the status line and the lamps use this result. Levels, mutes, arming and
// occupancy come straight from the reading. The lamp coordinates are shared with
// grainCitadelLiveAreas, so the regions it returns follow any lamp that is moved. Painting ends by
// bringing the pad states into line.
constexpr const char* grainCitadelModeNames[4] { "GRAIN", "STRETCH", "LOOP DELAY", "SPECTRAL" };
// The lamp tables hold centres, not corners; lampArea and lamp subtract half the diameter
// themselves.
constexpr std::array<float, 2> levelColumnX { 26.0f, 67.0f };
constexpr std::array<float, 4> levelLampY { 50.0f, 75.0f, 100.0f, 125.0f };
constexpr float levelLampSize = 9.0f;
constexpr std::array<float, 4> timeLampX { 163.0f, 187.0f, 212.0f, 237.0f };
constexpr std::array<float, 4> bankLampX { 387.0f, 412.0f, 437.0f, 462.0f };
constexpr float lampRowY = 169.0f;
constexpr float rowLampSize = 10.0f;
constexpr float holdLampX = 312.0f;
constexpr float holdLampSize = 15.0f;
constexpr float occupancyLampY = 185.0f;
constexpr float occupancyLampSize = 3.0f;

// Every pixel a lamp of diameter d at (cx, cy) draws, its dark ring included.
juce::Rectangle<float> lampArea(float cx, float cy, float d) noexcept
{
    // Adds one pixel all round: a lamp of 9 at (26, 50) covers 11 by 11 pixels from (20.5, 44.5).
    return { cx - d / 2.0f - 1.0f, cy - d / 2.0f - 1.0f, d + 2.0f, d + 2.0f };
}

void lamp(juce::Graphics& g, float cx, float cy, float d, bool lit, juce::Colour colour)
{
    g.setColour(juce::Colour(0xFF0D1011u));
    // The dark disc goes down first and is 2 pixels wider, so its rim remains visible as the ring.
    g.fillEllipse(lampArea(cx, cy, d));
    if (lit)
    {
        g.setColour(colour);
        g.fillEllipse(cx - d / 2.0f, cy - d / 2.0f, d, d);
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x6B)));
        // The highlight is 40 percent of the diameter, set in by 18 percent: for a lamp of 10, 4
        // pixels wide and 1.8 from the top and left.
        g.fillEllipse(cx - d / 2.0f + 0.18f * d, cy - d / 2.0f + 0.18f * d, 0.4f * d, 0.4f * d);
    }
    else
    {
        g.setColour(dimmedColour(colour, 3.7f));
        g.fillEllipse(cx - d / 2.0f, cy - d / 2.0f, d, d);
    }
}

// On for one second and off for the next: 1500 ms is off, 2300 ms is on. The shared clock keeps
// blinking lamps in step.
bool blinkOn() { return (juce::Time::getMillisecondCounter() / 1000u) % 2u == 0u; }

// This and the next two lines are where positions 16 to 18 of the reading are given a meaning.
float inputLevelOf(const GrainCitadelReading& r) noexcept { return finiteOr(r.values[16]); }
float outputLevelOf(const GrainCitadelReading& r) noexcept { return finiteOr(r.values[17]); }
float bufferFillOf(const GrainCitadelReading& r) noexcept { return finiteOr(r.values[18]); }
} // namespace

GrainCitadelView grainCitadelView(const GrainCitadelReading& c, const std::array<float, 32>& p)
{
    GrainCitadelView v;
    // While the slot is active its own state wins over the knobs, even where the two differ.
    if (c.active != 0)
    {
        v.mode = c.mode;
        v.time = c.time;
        v.bank = c.bank;
        v.hold = c.frozen != 0;
    }
    else
    {
        // Clamped before the cast, because converting a float beyond the range of int is
        // undefined. The cast drops the fraction, so 2.9 becomes 2.
        auto whole = [](float x) { return static_cast<int>(std::clamp(finiteOr(x), -1000.0f, 1000.0f)); };
        v.mode = whole(p[21]);
        v.time = whole(p[20]);
        v.bank = whole(p[26]);
        v.hold = p[22] >= 0.5f;
    }
    return v;
}

// Mode 1, time 3, bank 2, no hold, a half-full buffer and nothing armed read STRETCH  8s MONO 8b
// REC 50%  BANK C.
juce::String grainStatusLine(const GrainCitadelView& v, const GrainCitadelReading& c, bool modeView)
{
    juce::String line;
    if (modeView)
        line << "MODE > ";
    // The mask keeps the index within the four names, even for a negative value: -1 & 3 is 3.
    line << grainCitadelModeNames[v.mode & 3] << "  ";
    // The low two bits of time carry everything in this group: together they give 1, 2, 4 or 8
    // seconds, bit 0 selects MONO and bit 1 selects 8b. A time of 2 reads 4s STEREO 8b.
    line << (1 << (v.time & 3)) << "s ";
    line << ((v.time & 1) != 0 ? "MONO" : "STEREO");
    line << ((v.time & 2) != 0 ? " 8b" : " 16b") << "  ";
    line << (v.hold ? "HOLD " : "REC ");
    line << roundEven(bufferFillOf(c) * 100.0f) << "%  ";
    line << (c.armed != 0 ? "SAVE > " : "BANK ");
    line << juce::String::charToString(static_cast<juce::juce_wchar>('A' + (v.bank & 3)));
    if (c.error != 0)
        line << " EMPTY";
    return line;
}

// Returns the status line's screen, the level lamps and the bottom lamp row, each as one
// rectangle.
std::array<juce::Rectangle<int>, 3> grainCitadelLiveAreas(const RackCanvas::ModulePanel& panel)
{
    // Starts from a real lamp, since a union begun from an empty rectangle depends on how
    // emptiness is treated. The eight lamps end up spanning 20.5 to 72.5 across and 44.5 to 130.5
    // down, which the return widens to whole pixels.
    juce::Rectangle<float> levels = lampArea(levelColumnX[0], levelLampY[0], levelLampSize);
    for (const float x : levelColumnX)
        for (const float y : levelLampY)
            levels = levels.getUnion(lampArea(x, y, levelLampSize));
    // Also takes in the small occupancy lamps, which lie 16 pixels below the row.
    auto row = lampArea(holdLampX, lampRowY, holdLampSize);
    for (std::size_t k = 0; k < timeLampX.size(); ++k)
        row = row.getUnion(lampArea(timeLampX[k], lampRowY, rowLampSize))
                  .getUnion(lampArea(bankLampX[k], lampRowY, rowLampSize))
                  .getUnion(lampArea(bankLampX[k], occupancyLampY, occupancyLampSize));
    // The status line's screen whole, with its shadow and frame.
    return { panel.informationBounds.expanded(2, 3), levels.getSmallestIntegerContainer(), row.getSmallestIntegerContainer() };
}

void RackCanvas::ModulePanel::paintGrainCitadel(juce::Graphics& g)
{
    if (processor.engine != nullptr)
    {
        const auto reading = processor.engine->grainCitadelPool().reading(placement.id);
        if (reading.valid != 0)
            lastGrainCitadel = reading;
    }
    const auto& c = lastGrainCitadel;
    const auto view = grainCitadelView(c, placement.parameters);
    // Until this deadline the status line starts with MODE and the four time lamps show the mode
    // instead.
    const bool modeView = juce::Time::getMillisecondCounterHiRes() < grainModeSelectUntil;

    const auto plain = plainFont(10.0f);
    const auto area = informationBounds;
    const auto status = grainStatusLine(view, c, modeView);
    drawTextRow(g, status,
                box(area.getX() + 5, area.getY() + 2, std::max(area.getWidth() - 10, 0), std::max(area.getHeight() - 4, 0)),
                juce::Colour(0xFFA3DAC2u), plain);
    // Stores the very string that was drawn.
    getProperties().set("grainStatus", status);

    const juce::Colour light(0xFFE4E7E5u);
    // The lamps fill from the bottom: a level of 3 lights the lower three and leaves the 4.5 one
    // dark. A muted side shows the top lamp alone, whatever its level.
    auto levelColumn = [&](float cx, float level, bool muted) {
        lamp(g, cx, levelLampY[0], levelLampSize, muted || level >= 4.5f, juce::Colour(0xFFFF6350u));
        lamp(g, cx, levelLampY[1], levelLampSize, !muted && level >= 2.5f, juce::Colour(0xFFEAD35Cu));
        lamp(g, cx, levelLampY[2], levelLampSize, !muted && level >= 1.0f, juce::Colour(0xFF7FC45Cu));
        lamp(g, cx, levelLampY[3], levelLampSize, !muted && level >= 0.1f, juce::Colour(0xFF7FC45Cu));
    };
    drawTextRow(g, "IN", box(6, 29, 40, 13), light, plain, centred);
    levelColumn(levelColumnX[0], inputLevelOf(c), c.inputMute != 0);
    drawTextRow(g, "OUT", box(47, 29, 40, 13), light, plain, centred);
    levelColumn(levelColumnX[1], outputLevelOf(c), c.outputMute != 0);

    const juce::Colour gold(0xFFE6CB66u);
    const juce::Colour orange(0xFFFFA15Cu);
    const juce::Colour label(0xFFD6DBD8u);
    const int selectedTime = modeView ? (view.mode & 3) : (view.time & 3);
    for (int k = 0; k < 4; ++k)
    {
        const auto kk = static_cast<std::size_t>(k);
        bool timeLit = k == selectedTime;
        // The selected time blinks until the buffer is full. The mode view keeps it steady.
        if (timeLit && !modeView && bufferFillOf(c) < 1.0f)
            timeLit = blinkOn();
        lamp(g, timeLampX[kk], lampRowY, rowLampSize, timeLit, gold);

        const bool selectedBank = k == (view.bank & 3);
        const bool armed = c.armed != 0;
        // While a save is armed, the selected bank blinks; otherwise it stays lit.
        const bool bankLit = selectedBank && (!armed || blinkOn());
        // Arming turns all four lamps orange, the unselected ones in the dimmed shade.
        lamp(g, bankLampX[kk], lampRowY, rowLampSize, bankLit, armed ? orange : gold);

        drawTextRow(g, juce::String(1 << k), box(static_cast<int>(timeLampX[kk]) - 10, 145, 20, 13), label, plain, centred);
        drawTextRow(g, juce::String::charToString(static_cast<juce::juce_wchar>('A' + k)),
                    box(static_cast<int>(bankLampX[kk]) - 10, 145, 20, 13), label, plain, centred);
        // Bit k stands for bank k, so an occupancy of 5 marks A and C. An empty bank gets no lamp
        // at all, not a dimmed one.
        if (((c.occupancy >> k) & 1u) != 0)
            lamp(g, bankLampX[kk], occupancyLampY, occupancyLampSize, true, juce::Colour(0xFF8CBBA5u));
    }
    lamp(g, holdLampX, lampRowY, holdLampSize, view.hold, juce::Colour(0xFFF96B53u));

    // Indexed by pad, so the order must match grainPads and there can be no more than six pads.
    // The two MUTE entries are input and then output.
    constexpr const char* captions[6] { "TIME", "HOLD", "TRIG", "BANK", "MUTE", "MUTE" };
    for (std::size_t i = 0; i < grainPads.size(); ++i)
    {
        const auto b = grainPads[i].getBounds();
        // A pad without a size has no place to hang a caption on.
        if (b.isEmpty())
            continue;
        drawTextRow(g, captions[i], box(b.getX() + b.getWidth() / 2 - 23, b.getY() - 17, 46, 13), light, plain, centred);
    }
    // The state is set without notification, so that painting does not reach the pads' listeners
    // as if a pad had been pressed.
    grainPads[1].setToggleState(view.hold, juce::dontSendNotification);
    grainPads[4].setToggleState(c.inputMute != 0, juce::dontSendNotification);
    grainPads[5].setToggleState(c.outputMute != 0, juce::dontSendNotification);

    drawTextRow(g, "KELTO", box(96, 385, 432, 13), label, plain, centred);
}

} // namespace kelto::morva
