// MEMORY TERRACE monitor: status and signal rows, one column per cell (letter, voltage bar, read
// head, write frame, value and channels), the write window, and the read settings in the
// output-readout rectangle. A module without a live reading shows its knobs with empty cells.
#include "canvas/ModulePanel.h"
#include "canvas/ParameterValueText.h"
#include "engine/RackEngine.h"
#include "monitors/MonitorDrawing.h"
#include "monitors/MonitorTexts.h"
#include "plugin/MorvaProcessor.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{
namespace
{
using namespace monitor;

const juce::Colour mainColour(0xFF9DDAC2u);
const juce::Colour secondaryColour(0xFF85AA9Eu);
const juce::Colour writeAccent(0xFFDFBC7Bu);

juce::String letter(int code) { return juce::String::charToString(static_cast<juce::juce_wchar>(code)); }

void row(juce::Graphics& g, const juce::String& text, int x, int y, int width, juce::Colour colour, float height)
{
    drawTextRow(g, text, box(x, y, width, 13), colour, plainFont(height));
}
} // namespace

// Returns a valid reading unchanged. Otherwise it lays the knob settings over the cached one,
// leaving cell values, written mask and flags as they were; with a default reading that means
// whatever defaults the struct has.
MemoryTerraceReading memoryTerraceView(const MemoryTerraceReading& cached, const std::array<float, 32>& p)
{
    MemoryTerraceReading r = cached;
    if (r.valid != 0)
        return r;
    // Only the first eight of the 32 parameters belong to this display; non-finite ones become 0
    // before they are rounded or compared below.
    for (std::size_t i = 0; i < 8; ++i)
        r.parameters[i] = finiteOr(p[i]);
    r.headPosition = r.parameters[0];
    r.cellChannels.fill(1);
    // The knob counts cells from 1 and writeCell from 0: 3 becomes 2, and 8 or more becomes 7.
    // Zero and negative values fall to cell 0, so the cast to an unsigned byte cannot wrap.
    const int n = std::min(roundEven(r.parameters[1]), 8);
    r.writeCell = static_cast<std::uint8_t>(n > 0 ? n - 1 : 0);
    r.writeLength = static_cast<std::uint8_t>(std::clamp(roundEven(r.parameters[2]), 1, 8));
    r.writeMode = r.parameters[3] >= 0.5f ? 1 : 0;
    return r;
}

juce::String memoryStatusText(const MemoryTerraceReading& r)
{
    // Code 65 is "A", so writeCell 2 reads as "C"; the limit of 25 keeps the character within A to
    // Z.
    return juce::String(r.valid != 0 ? "LIVE" : "BASE") + " / READ " + juce::String(static_cast<double>(r.headPosition), 2)
           + " / WRITE " + letter(65 + std::min<int>(r.writeCell, 25)) + " / " + (r.writeMode != 0 ? "TRACK" : "SNAP");
}

// Builds the second row. The three flags are independent, so FROZEN, CLEAR and LIMIT can all
// follow one another, in this order.
juce::String memorySignalText(const MemoryTerraceReading& r)
{
    juce::String text = r.valid != 0 ? "OUT " + juce::String(static_cast<double>(r.readValue), 3) + " V / "
                                           + juce::String(r.readChannels) + " CH"
                                     : juce::String("NO AUDIO / EMPTY");
    if (r.freeze != 0)
        text << " / FROZEN";
    if (r.clear != 0)
        text << " / CLEAR";
    if (r.clipped != 0)
        text << " / LIMIT";
    return text;
}

// The latest reading is stored in lastMemoryTerrace and replaced only when the engine supplies a
// new one. Until the first arrives, a default reading goes through memoryTerraceView.
void RackCanvas::ModulePanel::paintMemoryTerraceMonitor(juce::Graphics& g, juce::Rectangle<int> R)
{
    if (processor.engine != nullptr)
        if (auto reading = processor.engine->memoryTerraceReading(placement.id))
            lastMemoryTerrace = *reading;
    const auto r = memoryTerraceView(lastMemoryTerrace.value_or(MemoryTerraceReading {}), placement.parameters);

    row(g, memoryStatusText(r), R.getX() + 14, R.getY() + 4, R.getWidth() - 22, mainColour, 11.0f);
    row(g, memorySignalText(r), R.getX() + 8, R.getY() + 22, R.getWidth() - 16, mainColour, 10.0f);

    const auto O = filterOutputBounds;
    g.setColour(juce::Colour(0xFF06120Eu));
    if (!O.isEmpty())
        g.fillRoundedRectangle(O.toFloat(), 3.0f);
    row(g, "READ GAIN " + juce::String(static_cast<double>(r.parameters[6]), 2) + " / OFFSET "
               + juce::String(static_cast<double>(r.parameters[7]), 2) + " V",
        O.getX() + 6, O.getY() + 3, O.getWidth() - 12, mainColour, 10.0f);
    row(g, "GLIDE " + formatTimeValue(static_cast<double>(finiteOr(r.parameters[5]))) + " / 10 V", O.getX() + 6,
        O.getY() + 19, O.getWidth() - 12, secondaryColour, 10.0f);

    // The column width stays fractional, and each column start is rounded from its own multiple,
    // so rounding errors do not add up. For a width of 300, cw is 35.5 and the first columns start
    // at offsets 0, 36, 71 and 106.
    const float cw = static_cast<float>(R.getWidth() - 16) / 8.0f;
    const int rc = roundEven(cw);
    // Head positions count from 1. The upper limit just under 8 keeps the index at 7 or less.
    const float head = std::clamp(finiteOr(r.headPosition - 1.0f), 0.0f, 7.999999f);
    const int a = static_cast<int>(head);
    // The read head lies between two cells and wraps from the last to the first. Position 3.25
    // gives a = 2, b = 3 and f = 0.25, while 8.5 gives a = 7, b = 0 and f = 0.5.
    const int b = (a + 1) % 8;
    const float f = head - static_cast<float>(a);
    auto& props = getProperties();
    for (int i = 0; i < 8; ++i)
    {
        const int X = R.getX() + 8 + roundEven(cw * static_cast<float>(i));
        const bool writing = i == r.writeCell;
        row(g, letter(65 + i) + (writing ? " W" : ""), X + 2, R.getY() + 43, rc - 3, writing ? writeAccent : secondaryColour,
            10.0f);

        g.setColour(juce::Colour(0xFF142A22u));
        if (rc - 16 > 0)
            g.fillRoundedRectangle(box(X + 7, R.getY() + 62, rc - 16, 44), 2.0f);

        const float v = r.cellValues[static_cast<std::size_t>(i)];
        // Full scale is 20 V either way, drawn as 21 pixels from the middle of the 44 pixel slot.
        // At 10 V the bar is 10.5 pixels high and ends on the middle line.
        const float n = std::clamp(finiteOr(v) / 20.0f, -1.0f, 1.0f);
        // Positive bars start above the middle line and reach down to it; negative ones start on
        // it and hang below in the accent colour.
        const float barY = n > 0.0f ? static_cast<float>(R.getY() + 84) - 21.0f * n : static_cast<float>(R.getY() + 84);
        g.setColour(n < 0.0f ? writeAccent : mainColour);
        if (rc - 20 > 0)
            g.fillRect(juce::Rectangle<float>(static_cast<float>(X + 9), barY, static_cast<float>(rc - 20),
                                          std::max(21.0f * std::abs(n), 1.0f)));

        // The two cells around the head share a total weight of 1, and the marker's length shows
        // each cell's share. At position 3.25 cell C gets 75 percent and D 25 percent.
        const float weight = i == a ? 1.0f - f : (i == b ? f : 0.0f);
        if (weight > 0.0f && rc - 7 > 0)
        {
            g.setColour(juce::Colour(0xFF8FCEE0u));
            g.fillRect(juce::Rectangle<int>(X + 2, R.getY() + 58, roundEven(weight * static_cast<float>(rc - 7)), 2));
        }
        if (writing)
        {
            g.setColour(writeAccent);
            g.drawRoundedRectangle(box(X + 5, R.getY() + 60, std::max(rc - 12, 0), 48), 2.0f, 1.0f);
        }

        // Bit i of the mask tells whether cell i has been written, which separates a stored 0 V
        // from an empty cell.
        const bool filled = ((r.writtenMask >> i) & 1u) != 0;
        // Values under 0.005 V in size are printed as 0, so -0.004 does not appear as "-0.00".
        row(g, filled ? juce::String(std::abs(v) < 0.005f ? 0.0 : static_cast<double>(v), 2) : juce::String("--"), X,
            R.getY() + 112, rc - 3, mainColour, 10.0f);
        row(g, filled ? juce::String(r.cellChannels[static_cast<std::size_t>(i)]) + "ch" : juce::String("empty"), X,
            R.getY() + 129, rc - 3, secondaryColour, 10.0f);

        // Properties are set for empty cells too; use memoryFilled to see which ones hold a value.
        props.set("memoryCell" + juce::String(i), static_cast<double>(v));
        props.set("memoryWidth" + juce::String(i), static_cast<int>(r.cellChannels[static_cast<std::size_t>(i)]));
    }

    // The letter comes from parameter 1, counted from 1, hence the base of 64. The W mark above
    // follows writeCell instead.
    row(g, "WRITE WINDOW " + letter(64 + std::clamp(roundEven(r.parameters[1]), 1, 26)) + " / " + juce::String(r.writeLength)
               + " CELLS / READ CV " + juce::String(static_cast<double>(r.parameters[4]), 2) + " cell/V",
        R.getX() + 8, R.getY() + 147, R.getWidth() - 16, secondaryColour, 10.0f);

    props.set("memoryHead", static_cast<double>(r.headPosition));
    props.set("memoryReadVoltage", static_cast<double>(r.readValue));
    props.set("memoryWrite", static_cast<int>(r.writeCell));
    props.set("memoryTrack", r.writeMode != 0);
    props.set("memoryFilled", static_cast<int>(r.writtenMask));
    props.set("memoryChannels", static_cast<int>(r.readChannels));
}

} // namespace kelto::morva
