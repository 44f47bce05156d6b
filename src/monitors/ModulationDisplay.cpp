/*
 * Turns the values of a modulation effect reading into text rows and, for two of the three
 * effects, an LFO curve. modulationDisplayRows decides text, position and colour without drawing;
 * paintModulationDisplay draws those rows and then adds the curve and its dot. Both test for a
 * missing reading and for chromeCurrent, and these tests must stay in step, because the "MAIN LFO"
 * label comes from the first function and its plot from the second.
 */
#include "monitors/ModulationDisplay.h"

#include "canvas/PaintFingerprint.h"
#include "monitors/MonitorDrawing.h"

#include <cmath>

namespace kelto::morva
{
namespace
{
using namespace monitor;

constexpr juce::uint32 mint = 0xffa0dfca;
constexpr juce::uint32 amber = 0xffe3ba7a;
constexpr juce::uint32 waveColour = 0xb2a0dfca;
constexpr std::uint32_t limitFlag = 4;
constexpr std::uint32_t depthLimitFlag = 32;

juce::String fixed(float v, int decimals) { return juce::String(double(finiteOr(v)), decimals); }
juce::String integer(float v) { return juce::String(roundEven(double(v))); }

// Near-whole counts lose their decimal: 3.004 reads "3" and 3.5 reads "3.5". A non-finite value
// fails the comparison and is shown by fixed as "0.0".
juce::String voiceCount(float v)
{
    return std::abs(v - std::round(v)) < 0.005f ? integer(v) : fixed(v, 1);
}

} // namespace

// The slots of the values array change meaning with the type: v[3] is feedback for chromeCurrent,
// a voice count for velvetChoir and the ensemble amount otherwise. Check the branch before reusing
// an index.
std::vector<ModulationDisplayRow> modulationDisplayRows(int areaWidth, ModuleType type,
                                                        const std::optional<PowerEffectReading>& reading)
{
    const int width = areaWidth - 20;
    std::vector<ModulationDisplayRow> rows;
    auto add = [&rows, width](juce::String text, int top, juce::uint32 colour) { rows.push_back({ std::move(text), top, width, colour }); };
    if (!reading)
    {
        add("AUDIO CH1 / WAITING FOR AUDIO", 5, mint);
        return rows;
    }
    const auto& v = reading->values;
    // Only one suffix is shown; with both bits set, LIMIT wins over DEPTH LIMIT.
    const juce::String limit = (reading->flags & limitFlag) != 0        ? " / LIMIT"
                               : (reading->flags & depthLimitFlag) != 0 ? " / DEPTH LIMIT"
                                                                         : "";
    // Slow rates get a third decimal, so 0.05 Hz reads "0.050 Hz" and 0.5 Hz reads "0.50 Hz".
    const juce::String rate = fixed(v[0], v[0] < 0.1f ? 3 : 2) + " Hz";
    const juce::String wet = "WET L " + fixed(v[10], 2) + " / R " + fixed(v[11], 2) + " V";

    if (type == ModuleType::chromeCurrent)
    {
        add("LIVE CH1 / FLANGER / " + rate + " / LP " + fixed(v[4] * 0.001f, 2) + "k / HP " + integer(v[13]) + " Hz" + limit, 3, amber);
        add("DELAY L " + fixed(v[1], 2) + " / R " + fixed(v[2], 2) + " ms / FB " + integer(v[3] * 100.0f) + "% / MIX "
                + integer(v[6] * 100.0f) + "%",
            21, mint);
        add(wet + " / MOTION " + fixed(v[9], 2) + " V", 39, mint);
        return rows;
    }

    const bool chorus = type == ModuleType::velvetChoir;
    add(juce::String("CH1 / ") + (chorus ? "CHORUS" : "VIBRATO+ENSEMBLE") + limit, 5, amber);
    add("RATE " + rate + " / DELAY " + fixed(v[1], 1) + " ms", 26, mint);
    if (chorus)
    {
        add("DEPTH " + fixed(v[2], 2) + " ms / " + voiceCount(v[3]) + " VOICES", 46, mint);
        add("SPREAD " + integer(v[4] * 100.0f) + "% / FB " + integer(v[6] * 100.0f) + "%", 66, mint);
        add("MIX " + integer(v[7] * 100.0f) + "% / WIDTH " + integer(v[8] * 100.0f) + "%", 86, mint);
    }
    else
    {
        add("DEPTH " + fixed(v[2], 2) + " ms / ENS " + integer(v[3] * 100.0f) + "%", 46, mint);
        add("STEREO " + integer(v[5]) + " deg / MIX " + integer(v[7] * 100.0f) + "%", 66, mint);
        add("TONE " + fixed(v[9] * 0.001f, 2) + "k / WANDER " + integer(v[4] * 100.0f) + "%", 86, mint);
    }
    add(wet, 106, mint);
    // Bypasses add because the label has its own width of 60; it ends at x = 70, before the plot
    // starts at 78.
    rows.push_back({ "MAIN LFO", 130, 60, amber });
    return rows;
}

void paintModulationDisplay(juce::Graphics& g, juce::Rectangle<int> area, ModuleType type,
                            const std::optional<PowerEffectReading>& reading)
{
    // Rows can have zero or negative width when the area is 20 pixels wide or less, and are
    // skipped.
    for (const auto& row : modulationDisplayRows(area.getWidth(), type, reading))
        if (row.width > 0)
            drawTextRow(g, row.text, box(area.getX() + 10, area.getY() + row.top, row.width, 15), juce::Colour(row.colour),
                        plainFont(11.0f));
    if (!reading || type == ModuleType::chromeCurrent)
        return;

    const auto& v = reading->values;
    const float x0 = float(area.getX() + 78);
    const float plotWidth = float(area.getWidth() - 90);
    const float centre = float(area.getY() + 129) + 11.5f;
    // Only driftEnsemble takes its wave shape from the reading; there v[6] is the shape, while
    // velvetChoir uses v[6] for feedback.
    const float shape = type == ModuleType::driftEnsemble ? finiteOr(v[6]) : 0.0f;
    // Maps a phase of 0 to 1 onto the plot. Screen y grows downwards, so the factor is negative: a
    // wave value of 1 lies 9.89 pixels above the centre.
    auto pointAt = [&](double t) {
        return juce::Point<float>(x0 + float(t) * plotWidth, centre + modulationWave(t, shape) * -23.0f * 0.43f);
    };
    juce::Path wave;
    wave.startNewSubPath(pointAt(0.0));
    // Ends at k = 96, which is exactly phase 1, so the curve spans the full width.
    for (int k = 1; k <= 96; ++k)
        wave.lineTo(pointAt(double(k) / 96.0));
    g.setColour(juce::Colour(waveColour));
    strokeCurve(g, wave, juce::PathStrokeType(1.1f));

    // Uses the same mapping as the curve, so the dot sits on it; a non-finite phase puts it at the
    // left end.
    const auto dot = pointAt(double(std::clamp(finiteOr(v[12]), 0.0f, 1.0f)));
    g.setColour(juce::Colour(amber));
    g.fillEllipse(dot.x - 2.0f, dot.y - 2.0f, 4.0f, 4.0f);
}

} // namespace kelto::morva
