// Envelope monitor of CONTOUR, TRANSIENT QUARTET, CONTOUR BANK and IMPULSE TERRAIN: one column per
// envelope with its stage, channel count, output voltages and level bar; IMPULSE TERRAIN adds a
// header with frequency, mode and base times, and a plot of each contour with its position.
#include "canvas/ModulePanel.h"
#include "canvas/PaintFingerprint.h"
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

constexpr const char* stageNames[5] { "IDLE", "ATTACK", "DECAY", "SUSTAIN", "RELEASE" };
constexpr std::uint32_t stageColours[5] { 0xFF79988D, 0xFFE6C178, 0xFF87CDE5, 0xFF8FE0B1, 0xFFC4A7E2 };
constexpr const char* terrainModes[3] { "TRIGGER", "LOOP", "DRONE" };

// Names and colours are both indexed through this, so a stage outside the range gets a matching
// pair: negative shows as IDLE, above 4 as RELEASE.
int stageIndex(int stage) noexcept { return stage < 0 ? 0 : std::min(stage, 4); }

// The bar is full at an envelope of 10, so 2.5 fills a quarter. Larger and negative values are
// held at the ends of the track.
void levelBar(juce::Graphics& g, juce::Rectangle<float> track, float corner, float envelope, juce::Colour colour)
{
    g.setColour(juce::Colour(0xFF203C34u));
    g.fillRoundedRectangle(track, corner);
    const float fill = std::max(0.0f, std::clamp(finiteOr(envelope) * 0.1f, 0.0f, 1.0f) * track.getWidth());
    g.setColour(colour);
    g.fillRoundedRectangle(track.withWidth(fill), corner);
}
} // namespace

juce::String envelopeStageName(int stage) { return stageNames[stageIndex(stage)]; }

juce::Colour envelopeStageColour(int stage) noexcept { return juce::Colour(stageColours[stageIndex(stage)]); }

juce::String terrainHeaderText(float frequency, float mode)
{
    const double f = static_cast<double>(finiteOr(frequency));
    const int m = std::clamp(roundHalfAway(static_cast<double>(mode)), 0, 2);
    return juce::String(f, f < 100.0 ? 2 : 1) + " Hz / " + terrainModes[m];
}

// Height of the contour at time t of 0..1: a straight climb to 1 at t = rise, a straight fall back
// to 0 at t = 1, then bent by a power. With rise 0.25 and curve 0.5 the exponent is 2, so t =
// 0.125 and t = 0.625 both sit halfway on their slope and return 0.25.
float terrainContourShape(float t, float rise, float curve) noexcept
{
    // These limits keep both divisors below away from zero: a is at least 0.01 and 1 - a at least
    // 0.2.
    const float a = std::clamp(finiteOr(rise), 0.01f, 0.8f);
    // The curve maps to exponents from 0.25 to 4, with 0 giving 1, which leaves the slopes
    // straight.
    const float e = std::pow(2.0f, 2.0f * std::clamp(finiteOr(curve), -1.0f, 1.0f));
    // Times outside 0..1 clamp to height 0, so the power never sees a negative base.
    const float u = std::clamp(t < a ? t / a : (1.0f - t) / (1.0f - a), 0.0f, 1.0f);
    return std::pow(u, e);
}

// Draws the columns from left to right. Type 87 first takes a header block off the left side and
// later adds a plot per column; the other types finish each column after the level bar.
void RackCanvas::ModulePanel::paintEnvelopeMonitor(juce::Graphics& g, juce::Rectangle<int> R)
{
    const int type = static_cast<int>(static_cast<std::uint8_t>(placement.type));
    const auto* engine = processor.engine.get();
    const auto id = placement.id;
    const auto& p = placement.parameters;
    // Without an engine every envelope reads as a default reading, so the columns are still laid
    // out.
    auto envelopeAt = [&](std::size_t i) { return engine != nullptr ? engine->envelopeReading(id, i) : EnvelopeReading {}; };

    int X0 = R.getX();
    int W0 = R.getWidth();
    if (type == 87)
    {
        // The header block is at most 200 wide, and the envelope columns share what is left.
        const int H = std::min(R.getWidth(), 200);
        const int W = std::max(0, H - 16);
        float f = engine != nullptr ? engine->moduleDisplayValue(id) : 0.0f;
        // With no channels reported, the frequency comes from the knobs instead, p[1] being an
        // offset in cents: 1200 doubles p[0].
        if (envelopeAt(0).channels == 0)
            f = p[0] * std::pow(2.0f, p[1] / 1200.0f);
        const juce::Colour header(0xFFB9EDCCu);
        drawTextRow(g, terrainHeaderText(f, p[17]), box(R.getX() + 8, R.getY() + 4, W, 14), header, boldFont(12.0f));
        drawTextRow(g, "BASE AMP " + formatTimeValue(finiteOr(p[4])) + " / TONE " + formatTimeValue(finiteOr(p[7])),
                    box(R.getX() + 8, R.getY() + 21, W, 12), header, plainFont(10.0f));
        drawTextRow(g, "BASE WIDTH " + juce::String(roundEven(p[13] * 100.0f)) + "%", box(R.getX() + 8, R.getY() + 36, W, 11),
                    juce::Colour(0xFF88B4A4u), plainFont(10.0f));
        X0 = R.getX() + H;
        W0 = R.getWidth() - H;
    }

    // One column for type 6, two for type 87, four otherwise. The integer division can leave a few
    // unused pixels at the right edge.
    const int n = type == 6 ? 1 : (type == 87 ? 2 : 4);
    const int c = W0 / n;
    const juce::Colour valueColour(0xFFC2E4D4u);
    for (int i = 0; i < n; ++i)
    {
        const int L = X0 + 8 + c * i;
        const int w = c - 16;
        const auto reading = envelopeAt(static_cast<std::size_t>(i));
        const auto stageColour = envelopeStageColour(reading.stage);

        juce::String prefix;
        if (type == 57 || type == 66)
            prefix << juce::String::charToString(static_cast<juce::juce_wchar>('A' + i)) << " ";
        else if (type == 87)
            prefix = i == 0 ? "AMP " : "TONE ";
        // The channel count gets up to 30 pixels at the right, and the stage text keeps the rest.
        const int a = std::min(w, 30);
        drawTextRow(g, prefix + "CH1 / " + envelopeStageName(reading.stage), box(L, R.getY() + 4, w - a, 12), stageColour,
                    boldFont(10.0f));
        drawTextRow(g, reading.channels == 0 ? juce::String("-- CH") : juce::String(reading.channels) + " CH",
                    box(L + w - a, R.getY() + 4, a, 12), stageColour, boldFont(10.0f), centredRight);

        if (type != 87)
        {
            const int h2 = w / 2;
            // The first half takes the odd pixel, so the two voltage cells always add up to w.
            const int h1 = w - h2;
            drawTextRow(g, "ENV " + voltageText(reading.level, reading.channels), box(L, R.getY() + 20, h1, 13), valueColour,
                        plainFont(10.0f));
            drawTextRow(g, (type == 57 ? "OUT " : "INV ") + voltageText(reading.value, reading.channels),
                        box(L + h1, R.getY() + 20, h2, 13), valueColour, plainFont(10.0f), centredRight);
            if (R.getHeight() >= 48 && w > 0)
                levelBar(g, box(L, R.getY() + R.getHeight() - 11, w, 4), 1.5f, reading.level, stageColour);
            continue;
        }

        // Five ninths of the column go to the plot: w = 180 gives it 100 and leaves 80, of which
        // 72 hold text after the gap of 8. For a negative w the minimum picks w itself, which
        // makes t and tw 0.
        const int pw0 = std::min(w, 5 * w / 9);
        const int t = w - pw0;
        const int tw = t - std::min(t, 8);
        const juce::Rectangle<int> P(L + t + 2, R.getY() + 19, std::max(pw0 - 4, 0), std::max(R.getHeight() - 24, 0));
        getProperties().set("terrainGraph" + juce::String(i), P.toString());

        drawTextRow(g, "ENV " + voltageText(reading.level, reading.channels), box(L, R.getY() + 18, tw, 12), valueColour,
                    plainFont(10.0f));
        drawTextRow(g, (i == 0 ? "LEFT " : "RIGHT ") + voltageText(reading.value, reading.channels),
                    box(L, R.getY() + 31, tw, 12), valueColour, plainFont(10.0f));
        if (tw > 0)
            levelBar(g, box(L, R.getY() + 15 + std::max(R.getHeight() - 22, 0), tw, 3), 1.0f, reading.level, stageColour);

        g.setColour(juce::Colour(0xFF0C201Au));
        g.fillRoundedRectangle(P.toFloat(), 2.0f);

        const auto contour = engine != nullptr ? engine->terrainContourReading(id, static_cast<std::size_t>(i))
                                               : TerrainContourReading {};
        // Without a valid contour only the placeholder is drawn; the text and level bar of this
        // column are already in place.
        if (!contour.valid)
        {
            drawTextRow(g, "NO AUDIO SNAPSHOT", P.toFloat(), juce::Colour(0xFF79988Du), plainFont(10.0f), centred);
            continue;
        }
        // The curve area is inset from the plot by 3 pixels at the sides and 2 at top and bottom,
        // which leaves room for the stroke.
        const float x0 = static_cast<float>(P.getX() + 3);
        const float pw = static_cast<float>(std::max(P.getWidth() - 6, 0));
        const float y0 = static_cast<float>(R.getY() + 21);
        const float ph = static_cast<float>(std::max(P.getHeight() - 4, 0));
        const float yb = y0 + ph;
        const float level = finiteOr(contour.strength);
        juce::Path curve;
        // 97 points make 96 straight pieces. The strength scales the whole shape, so the peak
        // reaches the top of the area only at strength 1.
        for (int k = 0; k <= 96; ++k)
        {
            const float s = static_cast<float>(k) / 96.0f;
            const juce::Point<float> point(x0 + s * pw, yb - level * terrainContourShape(s, contour.rise, contour.curve) * ph);
            if (k == 0)
                curve.startNewSubPath(point);
            else
                curve.lineTo(point);
        }
        g.setColour(juce::Colour(0xFF7EAE9Eu));
        strokeCurve(g, curve, juce::PathStrokeType(1.1f));

        // Positions 0..1 span the curve's width. The dot's height uses the reported output, not
        // the drawn shape, so it can sit off the curve.
        const float mx = x0 + finiteOr(contour.position) * pw;
        g.setColour(stageColour);
        // A plot squeezed to zero height has no line to draw.
        if (y0 < yb)
            g.drawVerticalLine(roundEven(mx), y0, yb);
        // Subtracting the radius of 2.2 centres the dot on its point.
        g.fillEllipse(mx - 2.2f, yb - finiteOr(contour.output) * ph - 2.2f, 4.4f, 4.4f);
    }
}

} // namespace kelto::morva
