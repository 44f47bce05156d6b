// SIDEBAND WEAVE's monitor: the signed shifts and settings, one row per output with its voltage and
// its block peak as a bar, the modulator phases, and the inputs with the stereo mode. Without a live
// reading the settings come from the panel's knobs.
#include "canvas/ModulePanel.h"
#include "monitors/MonitorDrawing.h"
#include "monitors/MonitorReadings.h"
#include "monitors/MonitorRowTexts.h"
#include "plugin/MorvaProcessor.h"

#include <cmath>

namespace kelto::morva
{
namespace
{
using namespace monitor;

constexpr juce::uint32 brightColour = 0xff9ddac2;
constexpr juce::uint32 quietColour = 0xff85aa9e;
constexpr juce::uint32 minusColour = 0xffdfbc7b;
// In the order of the outputs array in sidebandTexts and of the peaks from index 2 on; changing
// one order alone would put a label beside another output's voltage or bar.
constexpr std::array<const char*, 4> outputNames { "PLUS L", "PLUS R", "MINUS L", "MINUS R" };

// "+2.50", "-250.0", "0.00".
juce::String signedHertz(float v)
{
    // Only the plus is added here, as the number brings its own minus and zero gets no sign. The
    // decimals follow the unrounded size: 9.999 reads "+10.00", while 10 reads "+10.0".
    return juce::String(v > 0.0f ? "+" : "") + juce::String(double(v), std::abs(v) < 10.0f ? 2 : 1);
}

// From a fraction: 0.25 gives "25", and callers append the percent sign.
juce::String percent(float v) { return juce::String(roundEven(double(v * 100.0f))); }

void row(juce::Graphics& g, const juce::String& text, int x, int y, int width, juce::uint32 colour, float height)
{
    // The height picks the weight as well: the 11 and 12 point heading rows come out bold, the 10
    // point rows plain. The box stays 13 high for each of them.
    drawTextRow(g, text, box(x, y, width, 13), juce::Colour(colour), height > 10.0f ? boldFont(height) : plainFont(height));
}

} // namespace

// Runs finiteOr over the numbers that are formatted or drawn. The painter calls it on the engine's
// reading, and sidebandKnobView again on the values it has derived from the knobs.
void sanitiseReading(SidebandReading& r) noexcept
{
    for (float* v : { &r.leftShift, &r.rightShift, &r.spread, &r.shiftCvDepth, &r.regeneration, &r.damping, &r.mix, &r.level,
                      &r.sampleRate, &r.leftInput, &r.rightInput, &r.upperLeft, &r.upperRight, &r.lowerLeft, &r.lowerRight })
        *v = finiteOr(*v);
    for (float& p : r.peaks)
        p = finiteOr(p);
    r.leftPhase = finiteOr(r.leftPhase);
    r.rightPhase = finiteOr(r.rightPhase);
}

// Overwrites just the settings of the reading it is given; phases, peaks, channel count and flags
// pass through as they came in.
SidebandReading sidebandKnobView(SidebandReading r, std::span<const float> parameters, double sampleRate)
{
    auto p = [parameters](std::size_t i) { return knobAt(parameters, i); };
    // Set before the damping, whose upper limit is taken from it.
    r.sampleRate = knobViewSampleRate(sampleRate);
    // The spread moves the two sides apart around the sum of the first two knobs: 100, 2.5 and a
    // spread of 10 give 92.5 on the left and 112.5 on the right.
    r.leftShift = p(0) + p(1) - p(2);
    r.rightShift = p(0) + p(1) + p(2);
    r.spread = p(2);
    r.shiftCvDepth = p(3);
    r.regeneration = p(4);
    // Held to nine tenths of the sample rate, so at 48000 the knob's value counts up to 43200.
    r.damping = std::min(p(5), 0.9f * r.sampleRate);
    r.mix = p(6);
    r.level = p(7);
    sanitiseReading(r);
    return r;
}

// Builds the strings without drawing, so the painter can both show them and store them as
// properties. With live false the settings still appear, but voltages become "-- V" and the
// headings say BASE.
SidebandTexts sidebandTexts(const SidebandReading& r, bool live)
{
    SidebandTexts t;
    // Damping is shown in thousands: 12000 reads "12.00k". The RESET and RATE LIMIT endings come
    // from the reading's flags, whether or not it is live.
    t.rows = {
        juce::String(live ? "LIVE CV1 / AUDIO CH1 / " : "BASE / ") + juce::String(int(r.channels)) + " CH"
            + (r.resetHigh ? " / RESET" : ""),
        "L " + signedHertz(r.leftShift) + " Hz / R " + signedHertz(r.rightShift) + " Hz",
        "REGEN " + percent(r.regeneration) + "% / DAMP " + juce::String(double(r.damping * 0.001f), 2) + "k / MIX " + percent(r.mix)
            + "%",
        "CV " + juce::String(double(r.shiftCvDepth), 1) + " Hz/V / LEVEL " + percent(r.level) + "%"
            + (r.limited ? " / RATE LIMIT" : ""),
    };
    const std::array<float, 4> outputs { r.upperLeft, r.upperRight, r.lowerLeft, r.lowerRight };
    for (std::size_t i = 0; i < 4; ++i)
        t.outputs[i] = juce::String(outputNames[i]) + " " + (live ? voltageText(outputs[i], 1) : juce::String("-- V"));
    // Phases are fractions of a turn, so 0.25 is written as 90 degrees.
    t.phase = "PEAK CH1 / MOD PHASE " + juce::String(roundEven(r.leftPhase * 360.0)) + "/"
              + juce::String(roundEven(r.rightPhase * 360.0)) + " deg";
    t.inputs = {
        "L IN " + (live ? voltageText(r.leftInput, 1) : juce::String("-- V")),
        "R IN " + (live ? voltageText(r.rightInput, 1) : juce::String("-- V")),
        live ? juce::String(r.rightUnpatched ? "MONO L>R" : "STEREO") + " / SPREAD " + signedHertz(r.spread) + " Hz"
             : juce::String("BASE / NO AUDIO"),
    };
    return t;
}

void RackCanvas::ModulePanel::paintSidebandMonitor(juce::Graphics& g, juce::Rectangle<int> area)
{
    // Without an engine nothing is painted and the properties set further down keep their former
    // values.
    if (processor.engine == nullptr)
        return;
    // The reading is sanitised before its valid flag is looked at, because the knob view keeps the
    // fields it does not replace, and those are painted too.
    SidebandReading r = latestReading(processor.engine->sidebandReading(placement.id), lastSideband);
    sanitiseReading(r);
    const bool live = r.valid;
    if (!live)
        r = sidebandKnobView(r, placement.parameters, processor.getSampleRate());
    const auto texts = sidebandTexts(r, live);

    const int x = area.getX(), y = area.getY(), w = area.getWidth();
    row(g, texts.rows[0], x + 14, y + 4, w - 22, brightColour, 11.0f);
    row(g, texts.rows[1], x + 8, y + 20, w - 16, brightColour, 12.0f);
    row(g, texts.rows[2], x + 8, y + 38, w - 16, brightColour, 10.0f);
    row(g, texts.rows[3], x + 8, y + 54, w - 16, quietColour, 10.0f);

    // The component's properties receive the same texts and numbers that are painted, under names
    // that end in the output's or setting's index.
    auto& props = getProperties();
    // 136 is the bar's left edge at 124 plus 12 left free on the right. An area of 136 or less
    // leaves no bar, and the texts are still drawn.
    const float barWidth = float(w - 136);
    for (int i = 0; i < 4; ++i)
    {
        const auto index = std::size_t(i);
        const juce::uint32 colour = i < 2 ? brightColour : minusColour;
        row(g, texts.outputs[index], x + 8, y + 76 + 16 * i, 111, colour, 10.0f);
        // The four outputs sit at peaks 2 to 5, so the array has to hold at least six entries.
        const float peak = r.peaks[index + 2];
        const juce::Rectangle<float> bar(float(x + 124), float(y + 79 + 16 * i), barWidth, 7.0f);
        if (barWidth > 0.0f)
        {
            g.setColour(juce::Colour(0xff0c241b));
            g.fillRect(bar);
            g.setColour(juce::Colour(colour));
            // Ten volts fill the bar: a peak of 5 gives half of barWidth, and anything above 10
            // stays at full width.
            g.fillRect(bar.withWidth(std::max(0.0f, std::clamp(peak * 0.1f, 0.0f, 1.0f) * barWidth)));
        }
        props.set("sidebandOutputText" + juce::String(i), texts.outputs[index]);
        props.set("sidebandPeak" + juce::String(i), double(peak));
    }
    row(g, texts.phase, x + 8, y + 148, w - 16, quietColour, 10.0f);

    // This strip is placed by filterOutputBounds and not by area, so moving the monitor's rows
    // does not move it.
    const auto o = filterOutputBounds;
    g.setColour(juce::Colour(0xff06120e));
    g.fillRoundedRectangle(o.toFloat(), 3.0f);
    row(g, texts.inputs[0], o.getX() + 6, o.getY() + 3, 123, brightColour, 10.0f);
    row(g, texts.inputs[1], o.getX() + 135, o.getY() + 3, 123, brightColour, 10.0f);
    row(g, texts.inputs[2], o.getX() + 8, o.getY() + 19, o.getWidth() - 16, quietColour, 10.0f);

    // The position here is the number in the property name: sidebandSetting0 is the left shift and
    // sidebandSetting8 the sample rate. Insert new settings at the end, and raise the loop's count
    // with the array's size.
    const std::array<float, 9> settings { r.leftShift, r.rightShift, r.spread, r.shiftCvDepth, r.regeneration,
                                          r.damping, r.mix, r.level, r.sampleRate };
    for (int i = 0; i < 9; ++i)
        props.set("sidebandSetting" + juce::String(i), double(settings[std::size_t(i)]));
    props.set("sidebandPhaseL", r.leftPhase);
    props.set("sidebandPhaseR", r.rightPhase);
    props.set("sidebandChannels", int(r.channels));
    props.set("sidebandNormalled", r.rightUnpatched);
}

} // namespace kelto::morva
