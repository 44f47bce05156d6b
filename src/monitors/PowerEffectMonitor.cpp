// Power effect monitor of ECHO ATLAS, AETHER VAULT and TRIAD FURNACE: publishes the pool's reading
// as panel properties and draws the effect's state rows and level meters, or a waiting text while
// the pool has no reading for the module.
#include "canvas/ModulePanel.h"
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

const juce::Colour mint(0xFFA0DFCAu);
const juce::Colour amber(0xFFE3BA7Au);
const juce::Colour meterBack(0xFF10271Fu);

juce::String fixed(float v, int decimals) { return juce::String(static_cast<double>(v), decimals); }

// The second argument is a mask value, not a bit position. The rows below use 1 for FROZEN, 2 for
// a tempo in BPM, 4 for the limit texts, 16 for CLEAR and 32 for TIME LIMIT.
bool has(std::uint32_t flags, std::uint32_t bit) noexcept { return (flags & bit) != 0; }

// Fills by magnitude with 10 V as full scale: 2.5 V or -2.5 V covers 25 px of a 100 px bar.
// Non-finite volts are replaced first, because the clamp would let a NaN through to the rounding.
void meter(juce::Graphics& g, juce::Rectangle<int> area, float volts, juce::Colour colour)
{
    if (area.getWidth() <= 0)
        return;
    g.setColour(meterBack);
    g.fillRect(area);
    const float fill = std::clamp(std::abs(finiteOr(volts)) * 0.1f, 0.0f, 1.0f) * static_cast<float>(area.getWidth());
    g.setColour(colour);
    g.fillRect(area.withWidth(roundEven(fill)));
}
} // namespace

// Callers scale in float and the product is widened here, so the digits shown are those of the
// float result, with no fixed number of decimals.
juce::String generalNumber(float value) { return juce::String(static_cast<double>(value)); }

// The meaning of a slot in values depends on the type, so each type has its own block and the
// painter's meters must use the same slots. Types 93 and 91 return from their own blocks; any
// other type falls through to the last one.
std::vector<MonitorRow> powerEffectRows(int type, const std::optional<PowerEffectReading>& reading, int width)
{
    std::vector<MonitorRow> rows;
    // Rows start 10 px in and leave 10 px free on the right.
    const int W = width - 20;
    auto add = [&rows](int x, int y, int w, juce::Colour colour, float height, juce::String text) {
        rows.push_back({ x, y, w, colour, height, std::move(text) });
    };
    if (!reading)
    {
        add(10, 6, W, mint, 11.0f, "AUDIO CH1 / WAITING FOR AUDIO");
        add(10, 26, W, mint, 11.0f, "LEFT normals to RIGHT / stereo outputs");
        return rows;
    }
    const auto& v = reading->values;
    const auto flags = reading->flags;
    if (type == 93)
    {
        add(10, 4, 270, mint, 11.0f, "LIVE AUDIO CH1 / 4x / 24 SAMPLES");
        add(298, 4, 238, mint, 11.0f, "SPLIT " + generalNumber(v[0]) + " / " + generalNumber(v[1]) + " Hz");
        // Ends 12 px before the right edge whatever the width. The limit flag replaces the usual
        // text here, while the other effects append it to their status row.
        add(558, 4, width - 570, amber, 11.0f, has(flags, 4) ? "OUTPUT LIMIT" : "STEREO / ENV CV");
        constexpr const char* bands[3] { "LOW", "MID", "HIGH" };
        // Slots 5 to 7 hold the band envelopes, which the painter also meters. Multiplying before
        // dividing spreads the columns over the width: 620 px puts them at 10, 210 and 410.
        for (int i = 0; i < 3; ++i)
            add(10 + (width - 20) * i / 3, 23, 210, amber, 11.0f,
                juce::String(bands[i]) + " ENV " + fixed(v[static_cast<std::size_t>(5 + i)], 2) + " V");
        return rows;
    }

    juce::String status = "LIVE AUDIO CH1 / ";
    status << (has(flags, 1) ? "FROZEN" : "RUNNING");
    if (has(flags, 16))
        status << " / CLEAR";
    if (has(flags, 4))
        status << " / LIMIT";
    add(10, 5, W, amber, 11.0f, status);

    const bool frozen = has(flags, 1);
    if (type == 91)
    {
        const int H = W / 2;
        // Slot 0 is in seconds, so 0.375 reads "375.0 ms" here and "0.375 s" in the loop row while
        // frozen. Slot 10 is shown as a tempo only when flag 2 is set.
        add(10, 25, W, mint, 13.0f,
            fixed(v[0] * 1000.0f, 1) + " ms / " + (has(flags, 2) ? fixed(v[10], 1) + " BPM" : juce::String("FREE TIME")));
        // Two columns by two rows: odd heads go left, and heads 3 and 4 drop to the second line.
        // Head 3 lands at x 10, y 66 and reads slot 6.
        for (int k = 1; k <= 4; ++k)
            add(k % 2 == 1 ? 10 : H + 10, k <= 2 ? 48 : 66, H, mint, 11.0f,
                "HEAD " + juce::String(k) + "   " + fixed(v[static_cast<std::size_t>(3 + k)], 1) + " ms");
        add(10, 89, W, mint, 11.0f,
            juce::String(frozen ? "BASE FB " : "FB ") + generalNumber(v[1] * 100.0f) + "% / TONE " + generalNumber(v[2])
                + " Hz / MIX " + generalNumber(v[3] * 100.0f) + "%");
        add(10, 109, W, mint, 11.0f,
            frozen ? "LOOP " + fixed(v[0], 3) + " s / INPUT CLOSED"
                   : "CAPTURE " + fixed(v[12], 2) + " s / WOW " + fixed(v[11], 2) + " ms"
                         + (has(flags, 32) ? " / TIME LIMIT" : ""));
        add(10, 129, W, mint, 11.0f, "WET L " + fixed(v[8], 2) + " V / R " + fixed(v[9], 2) + " V");
        return rows;
    }

    // While frozen, the decay, damping, high-pass and modulation numbers give way to fixed texts;
    // size, pre-delay, diffusion, width, mix and the wet levels keep showing.
    add(10, 25, W, mint, 13.0f, "SIZE " + fixed(v[1], 2) + (frozen ? juce::String(" / TAIL HELD") : " / DECAY " + fixed(v[2], 2) + " s"));
    add(10, 49, W, mint, 11.0f, "PRE " + fixed(v[0], 1) + " ms / DIFF " + generalNumber(v[7] * 100.0f) + "%");
    add(10, 68, W, mint, 11.0f,
        frozen ? juce::String("DAMP / HP BYPASSED") : "DAMP " + generalNumber(v[3]) + " Hz / HP " + generalNumber(v[4]) + " Hz");
    add(10, 87, W, mint, 11.0f,
        frozen ? juce::String("MOTION STOPPED / UNITY LOOP") : "MOD " + fixed(v[5], 2) + " ms / " + fixed(v[6], 2) + " Hz");
    add(10, 106, W, mint, 11.0f, "WIDTH " + generalNumber(v[9] * 100.0f) + "% / MIX " + generalNumber(v[8] * 100.0f) + "%");
    add(10, 128, W, mint, 11.0f, "WET L " + fixed(v[10], 2) + " V / R " + fixed(v[11], 2) + " V");
    return rows;
}

// The rows are drawn with or without a reading, since powerEffectRows supplies the waiting text
// itself. The meters need slot values and come after the early return.
void RackCanvas::ModulePanel::paintPowerEffectMonitor(juce::Graphics& g, juce::Rectangle<int> R)
{
    const int type = static_cast<int>(static_cast<std::uint8_t>(placement.type));
    std::optional<PowerEffectReading> reading;
    if (processor.engine != nullptr)
        reading = processor.engine->pools().powerEffect.reading(placement.id);

    auto& props = getProperties();
    // Without a reading this is the one property that changes; flags and values published earlier
    // stay on the panel, so a reader has to check powerFxLive first.
    props.set("powerFxLive", reading.has_value());
    if (reading)
    {
        props.set("powerFxFlags", static_cast<int>(reading->flags));
        for (std::size_t i = 0; i < reading->values.size(); ++i)
            props.set("powerFxValue" + juce::String(static_cast<int>(i)), static_cast<double>(reading->values[i]));
    }

    const auto rows = powerEffectRows(type, reading, R.getWidth());
    for (const auto& row : rows)
        drawTextRow(g, row.text, box(R.getX() + row.x, R.getY() + row.y, row.width, 15), row.colour, plainFont(row.fontHeight));
    if (!reading)
        return;

    const auto& v = reading->values;
    if (type == 93)
    {
        // Bars are slightly narrower than their columns: at 620 px they are 192 px wide and start
        // 200 px apart, which leaves gaps of 8 px.
        const int M = (R.getWidth() - 44) / 3;
        for (int i = 0; i < 3; ++i)
        {
            const int x = 10 + (R.getWidth() - 20) * i / 3;
            meter(g, { R.getX() + x, R.getY() + 44, M, 5 }, v[static_cast<std::size_t>(5 + i)], mint);
        }
        return;
    }
    const int H = (R.getWidth() - 20) / 2;
    const int M = H - 6;
    // The wet left level sits in slot 8 for type 91 and in slot 10 otherwise, with the right level
    // in the slot after it. These match the WET rows.
    const std::size_t left = type == 91 ? 8 : 10;
    meter(g, { R.getX() + 10, R.getY() + 150, M, 5 }, v[left], mint);
    // At a width of 620 the bars run from 10 to 304 and from 316 to 610, which keeps the 10 px
    // margin on both sides.
    meter(g, { R.getX() + H + 16, R.getY() + 150, M, 5 }, v[left + 1], amber);
}

} // namespace kelto::morva
