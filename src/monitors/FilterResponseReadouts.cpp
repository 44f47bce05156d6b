// Text of the filter response monitor: summary rows above the plot, output readouts in the panel's
// output box, the diode's shaper and the twin's morph analysis, and the panel's two base fields.
#include "canvas/ParameterValueText.h"
#include "engine/RackEngine.h"
#include "monitors/FilterResponseMonitor.h"
#include "monitors/MonitorDrawing.h"
#include "monitors/MonitorReadings.h"
#include "monitors/TextLayouts.h"

#include <cmath>
#include <numbers>

namespace kelto::morva
{
namespace
{
using namespace monitor;

// Formats a filter model's reading as short strings and places them in fixed rows. Building text
// is kept apart from painting: filterSummaryRows and filterAnalysisLines return strings, while
// paintFilterSummary and paintFilterOutputs choose positions and colours and copy selected values
// into the panel's properties. The variant index decides both the wording and the layout, so the
// two halves must agree on it. filterBaseMonitorFields stands apart, as it works from the module
// type and knob values without a model.
constexpr juce::uint32 upperRowColour = 0xffa4dec0;
constexpr juce::uint32 lowerRowColour = 0xff8aaf9e;
constexpr juce::uint32 outputBoxColour = 0xff06120f;
constexpr juce::uint32 analysisColour = 0xffb8c9aa;

// Takes a fraction and returns a whole number without its sign: 0.456 gives 46. The finite check
// follows the multiplication, so an overflow there is caught too.
juce::String percent(float v) { return juce::String(roundEven(double(finiteOr(v * 100.0f)))); }
juce::String fixed(double v, int decimals) { return juce::String(finiteOr(v), decimals); }

// "1.20 kHz" / "999.5 Hz".
juce::String hertz(float f)
{
    // A NaN fails the comparison and takes the Hz branch, where fixed passes it through finiteOr
    // before formatting.
    return f >= 1000.0f ? fixed(double(f * 0.001f), 2) + " kHz" : fixed(double(f), 1) + " Hz";
}

// "1.20k" / "999.5": the unit stands once at the row's end.
juce::String kilo(float f)
{
    return f >= 1000.0f ? fixed(double(f * 0.001f), 2) + "k" : fixed(double(f), 1);
}

double decibels(float gain)
{
    // The floor of 1e-6 stops a zero gain at -120 dB. A gain of 2 gives about +6.02.
    return 20.0 * double(std::log10(std::max(gain, 1.0e-6f)));
}

// A negative number brings its own minus, so just the plus has to be added; zero reads +0.0.
juce::String signedOneDecimal(double v) { return (v >= 0.0 ? "+" : "") + fixed(v, 1); }

juce::String channelText(std::uint8_t channels) { return juce::String(int(channels)); }

const char* morphLabel(float x)
{
    // The comparisons are exact on purpose of the label: a single name means precisely 0, 0.5 or
    // 1, and 0.3 reads LP>BP.
    if (x == 0.0f)
        return "LP";
    if (x == 0.5f)
        return "BP";
    if (x == 1.0f)
        return "HP";
    return x < 0.5f ? "LP>BP" : "BP>HP";
}

// The shaper's low-level sine analysis: {DC / amplitude, second harmonic / fundamental}.
std::array<double, 2> diodeShaperAnalysis(const DiodeResponseReading& r)
{
    // Separate tanh steepness for the positive and negative half. With drive or character at zero
    // the two are equal, and both results come out as zero.
    const float kp = 1.0f + r.drive * (5.0f + 2.5f * r.character);
    const float kn = 1.0f + r.drive * (5.0f - 2.5f * r.character);
    const float tp = std::tanh(kp), tn = std::tanh(kn);
    // k / tanh(k) is the slope at the origin of tanh(kx) / tanh(k). It tends to 1 as k goes to 0,
    // hence the substitute for a zero divisor.
    const double a = tp == 0.0f ? 1.0 : double(kp) / double(tp);
    const double b = tn == 0.0f ? 1.0 : double(kn) / double(tn);
    // For a small sine the shaper acts as two straight slopes, a above zero and b below, and the
    // average of that output is (a - b) / pi.
    const double dc = (a - b) / std::numbers::pi;
    const double fundamental = (a + b) / 2.0;
    // The uneven part of the slopes is (a - b) / 2 times a rectified sine, whose second harmonic
    // has the coefficient -4 / (3 pi).
    const double second = -4.0 * ((a - b) / 2.0) / (3.0 * std::numbers::pi);
    // Drive 1 and character 1 give k values of 8.5 and 3.5, slopes of about 8.5 and 3.506, a DC
    // ratio of 1.590 and a second harmonic of 17.7 percent.
    return { dc, fundamental == 0.0 ? 0.0 : std::abs(second / fundamental) * 100.0 };
}

juce::String toneGainRow(const char* side, float low, float high)
{
    // Gains of 2 and 0.5 for the left side read LEFT  BASS +6.0 / TREBLE -6.0 dB.
    return juce::String(side) + "  BASS " + signedOneDecimal(decibels(low)) + " / TREBLE " + signedOneDecimal(decibels(high))
           + " dB";
}

// The shared row routine: the first row is inset further than the others.
void drawSummaryRow(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, int top, int height,
                    float fontHeight, bool bold)
{
    // Sets the font but not the colour; the caller chooses that beforehand.
    g.setFont(editorFont(fontHeight, bold));
    // The first row is recognised by its top, area y + 4, so this must match the offset
    // paintFilterSummary passes. It starts 8 pixels further in, and both boxes end 6 pixels from
    // the right edge.
    const auto box = top == area.getY() + 4
                         ? juce::Rectangle<float>(float(area.getX() + 14), float(top), float(area.getWidth() - 20), float(height))
                         : juce::Rectangle<float>(float(area.getX() + 6), float(top), float(area.getWidth() - 12), float(height));
    if (box.getWidth() > 0.0f)
        drawLaidOutText(g, text, box, juce::Justification::centredLeft);
}

} // namespace

// Returns two short fields taken from the knobs by position, or nothing for a module type that is
// not listed.
std::optional<std::array<juce::String, 2>> filterBaseMonitorFields(ModuleType type, std::span<const float> parameters)
{
    auto p = [parameters](std::size_t i) { return knobAt(parameters, i); };
    using Fields = std::array<juce::String, 2>;
    // Knob positions belong to the module type: knob 1 is RES here but SPR or TILT further down,
    // so an index cannot be carried from one branch to another.
    if (type == ModuleType::vcf || type == ModuleType::ladderMorva)
        return Fields { "RES " + percent(p(1)) + "%", "DRIVE " + percent(p(2)) + "%" };
    if (type == ModuleType::diodeRidge)
        return Fields { "RES " + percent(p(1)) + "%", "CHAR " + percent(p(3)) + "%" };
    if (type == ModuleType::twinMorph)
        return Fields { "MORPH " + percent(p(2)) + "%", "SPR " + fixed(double(p(3)), 2) + " oct" };
    if (type == ModuleType::formantChamber)
        return Fields { "VOWEL " + formatVowelPosition(double(p(1))), "FOCUS " + percent(p(2)) + "%" };
    if (type == ModuleType::spectralDelta)
        return Fields { "SPR " + fixed(double(p(1)), 2) + " oct", "TILT " + percent(p(3)) + "%" };
    // TILT is printed in dB here, whereas the branch above prints its TILT as a percentage.
    if (type == ModuleType::toneHorizon)
        return Fields { "TILT " + fixed(double(p(1)), 1) + " dB", "MIX " + percent(p(4)) + "%" };
    return std::nullopt;
}

FilterSummaryRows filterSummaryRows(const FilterResponseModel& model, bool live)
{
    FilterSummaryRows out;
    auto& row = out.rows;
    const auto& reading = model.reading();
    const juce::String liveRow = live ? "LIVE CH1 / " + channelText(model.channels()) + " CH" : juce::String("BASE / NO AUDIO");
    // Five rows unless a case says four. Kinds 0 and 1 do, and the plot starts higher for exactly
    // those two.
    out.count = 5;
    // Each case must fetch the alternative at its own index, since std::get throws on a mismatch.
    switch (model.index())
    {
        case 0:
        {
            const auto& r = std::get<CascadeResponseReading>(reading);
            row[0] = liveRow;
            row[1] = hertz(r.cutoff);
            // Maps a drive of 1 to 0 percent and 9 to 100 percent: (9 - 1) * 12.5 = 100.
            row[2] = "Q " + fixed(double(r.q), 1) + "  DRV " + juce::String(roundEven(double((r.drive - 1.0f) * 12.5f))) + "%";
            row[3] = "SMALL SIGNAL / dB";
            out.count = 4;
            break;
        }
        case 1:
        {
            const auto& r = std::get<LadderResponseReading>(reading);
            row[0] = liveRow;
            row[1] = hertz(r.cutoff);
            row[2] = "RES " + percent(r.resonance) + "% D " + percent(r.drive) + "%";
            // An unstable model swaps SMALL for OSC, in step with the plot, which then shows text
            // in place of a curve.
            row[3] = juce::String(model.stable() ? "SMALL / LVL " : "OSC / LVL ") + percent(r.level) + "%";
            out.count = 4;
            break;
        }
        case 2:
        {
            const auto& r = std::get<DiodeResponseReading>(reading);
            row[0] = liveRow;
            row[1] = hertz(r.cutoff);
            row[2] = "RES " + percent(r.resonance) + "% D " + percent(r.drive) + "%";
            row[3] = "CHAR " + fixed(double(r.character), 2) + " / LVL " + percent(r.level) + "%";
            row[4] = "LOW SINE FUND. / dB";
            break;
        }
        case 3:
        {
            const auto& r = std::get<TwinResponseReading>(reading);
            row[0] = liveRow;
            // kilo leaves the unit out, so 500 and 2000 read A 500.0 / B 2.00k Hz.
            row[1] = "A " + kilo(r.frequencyA) + " / B " + kilo(r.frequencyB) + " Hz";
            row[2] = "RES " + percent(r.resonance) + "% D " + percent(r.drive) + "%";
            row[3] = "M " + percent(r.morph) + "% / SPR " + fixed(double(r.spread), 2) + " oct";
            row[4] = "SMALL SIGNAL / dB";
            break;
        }
        case 4:
        {
            const auto& r = std::get<FormantResponseReading>(reading);
            row[0] = liveRow;
            row[1] = "ROOT " + hertz(r.root) + " / " + formatVowelPosition(double(r.vowel));
            row[2] = "F1 " + kilo(r.first) + " / F2 " + kilo(r.second) + " / F3 " + kilo(r.third) + " Hz";
            row[3] = "FOCUS " + percent(r.focus) + "% / SPR " + fixed(double(r.spread), 2) + " / D " + percent(r.drive)
                     + "% / LVL " + percent(r.level) + "%";
            row[4] = "SMALL SIGNAL / dB";
            break;
        }
        case 5:
        {
            const auto& r = std::get<SpectralResponseReading>(reading);
            row[0] = liveRow;
            row[1] = hertz(r.centre) + " / RES " + percent(r.resonance) + "%";
            row[2] = "A " + kilo(r.ridgeA) + " / B " + kilo(r.ridgeB) + " / C " + kilo(r.ridgeC) + " Hz";
            row[3] = "SPR " + fixed(double(r.spread), 2) + " oct / TILT " + fixed(double(r.tilt), 2);
            // Drive and level share the last row with the scale note, because the four rows above
            // are taken.
            row[4] = "SMALL / D " + percent(r.drive) + "% / LVL " + percent(r.level) + "% / dB";
            break;
        }
        default:
        {
            const auto& r = std::get<ToneResponseReading>(reading);
            // Replaces the common live row, as this reading describes a left and a right side; an
            // unpatched right input is shown as MONO L>R.
            row[0] = live ? juce::String(r.rightUnpatched != 0 ? "MONO L>R" : "STEREO") + " / CV CH1 / "
                                + channelText(r.channels) + " CH"
                          : juce::String("BASE / NO AUDIO / CV CH1");
            row[1] = "PIVOT " + kilo(r.pivot) + " Hz / D " + percent(r.drive) + "% / MIX " + percent(r.mix) + "% / LVL "
                     + percent(r.level) + "%";
            // This row and the next are also published as properties when the summary is painted.
            row[2] = toneGainRow("LEFT", r.leftLowGain, r.leftHighGain);
            row[3] = toneGainRow("RIGHT", r.rightLowGain, r.rightHighGain);
            row[4] = "LOW/HIGH FROM MID / SMALL SIGNAL / dB";
            break;
        }
    }
    return out;
}

// The diode and the twin get three lines; for the other kinds all three strings are empty.
std::array<juce::String, 3> filterAnalysisLines(const FilterResponseModel& model)
{
    if (const auto* diode = std::get_if<DiodeResponseReading>(&model.reading()))
    {
        const auto [dc, second] = diodeShaperAnalysis(*diode);
        // The sign is added by hand because fixed prints none for positive values: 1.5895 reads
        // +1.590.
        return { "SHAPER / LOW SINE", "DC/A " + juce::String(dc >= 0.0 ? "+" : "") + fixed(dc, 3),
                 "H2/F " + fixed(second, 1) + "%" };
    }
    // Core B is labelled from 1 - morph, so the two mirror each other: 0 gives LP and HP, 0.25
    // gives LP>BP and BP>HP, and 0.5 gives BP twice.
    if (const auto* twin = std::get_if<TwinResponseReading>(&model.reading()))
        return { "COMPLEMENTARY MORPH",
                 juce::String("A ") + morphLabel(twin->morph) + " / B " + morphLabel(1.0f - twin->morph),
                 "COMMON " + kilo(twin->cutoff) + " Hz / LVL " + percent(twin->level) + "%" };
    return {};
}

juce::String filterOutputText(const char* name, OutputReading reading)
{
    return juce::String(name) + " " + voltageText(finiteOr(reading.value), reading.channels);
}

void paintFilterSummary(juce::Graphics& g, juce::Rectangle<int> area, const FilterResponseModel& model, bool live,
                        juce::NamedValueSet& properties)
{
    const auto rows = filterSummaryRows(model, live);
    const std::size_t kind = model.index();
    const bool tone = kind == 6;
    // The kinds with more text in their second row get a smaller font for it.
    const float secondRowFont = (kind == 3 || tone) ? 11.0f : (kind == 4 ? 12.0f : 13.0f);
    const int y = area.getY();

    g.setColour(juce::Colour(upperRowColour));
    drawSummaryRow(g, area, rows.rows[0], y + 4, 12, 10.0f, true);
    drawSummaryRow(g, area, rows.rows[1], y + 18, 15, secondRowFont, true);
    if (tone)
        properties.set("toneGainText0", rows.rows[2]);
    drawSummaryRow(g, area, rows.rows[2], y + 35, 12, 10.0f, false);
    // For kind 6 the upper colour stays on, so the LEFT and RIGHT gain rows look alike.
    if (!tone)
        g.setColour(juce::Colour(lowerRowColour));
    if (tone)
        properties.set("toneGainText1", rows.rows[3]);
    drawSummaryRow(g, area, rows.rows[3], y + 49, 12, 10.0f, false);
    // Four-row kinds stop here. The properties below concern kind 6, which has five rows.
    if (rows.count < 5)
        return;
    // Needed for kind 6, which skipped the change of colour above; for the others it repeats it.
    g.setColour(juce::Colour(lowerRowColour));
    drawSummaryRow(g, area, rows.rows[4], y + 63, 12, 10.0f, false);
    if (const auto* r = std::get_if<ToneResponseReading>(&model.reading()))
    {
        properties.set("toneReferenceText", rows.rows[4]);
        properties.set("tonePivot", double(r->pivot));
        properties.set("toneRightNormalled", r->rightUnpatched != 0);
    }
}

void paintFilterOutputs(juce::Graphics& g, juce::Rectangle<int> outputArea, const FilterResponseModel& model,
                        const RackEngine& engine, std::uint32_t moduleId, juce::NamedValueSet& properties)
{
    const auto o = outputArea;
    g.setColour(juce::Colour(outputBoxColour));
    g.fillRoundedRectangle(o.toFloat(), 2.0f);
    g.setFont(editorFont(10.0f));

    const std::size_t n = model.curveCount();
    const auto names = model.curveNames();
    // Kinds 2 and 3 keep the readouts to 94 pixels, ending at 98, so that the analysis column can
    // start at 106.
    const bool narrow = model.index() == 2 || model.index() == 3;
    for (std::size_t i = 0; i < n; ++i)
    {
        // Output i belongs to curve i, so name, voltage and colour all use the same index.
        const auto text = filterOutputText(names[i], engine.outputReading(moduleId, i));
        g.setColour(juce::Colour(filterResponseCurveColours[i]));
        properties.set("filterOutputText" + juce::String(int(i)), text);
        const int k = int(i);
        juce::Rectangle<int> cell;
        // Four outputs form a 2 by 2 grid filled row by row: index 3 goes to the right half, 17
        // pixels down. Any other count is stacked at 11 pixel steps.
        if (n == 4)
            cell = { o.getX() + 4 + (k % 2 == 1 ? o.getWidth() / 2 : 0), o.getY() + 1 + 17 * (k / 2), o.getWidth() / 2 - 8, 10 };
        else
            cell = { o.getX() + 4, o.getY() + 1 + 11 * k, narrow ? 94 : o.getWidth() - 8, 10 };
        if (cell.getWidth() > 0)
            drawLaidOutText(g, text, cell.toFloat(), juce::Justification::centredLeft);
    }

    // Past this point the index is 2 or 3, which is what lets the else branch below fetch the twin
    // reading without a test.
    if (!narrow)
        return;
    const auto lines = filterAnalysisLines(model);
    // Joins the two measured lines and leaves out the heading, as in DC/A +1.590 / H2/F 17.7%.
    if (model.index() == 2)
        properties.set("diodeCharacterText", lines[1] + " / " + lines[2]);
    else
    {
        const auto& twin = std::get<TwinResponseReading>(model.reading());
        properties.set("twinCoreAFrequency", double(twin.frequencyA));
        properties.set("twinCoreBFrequency", double(twin.frequencyB));
    }
    g.setColour(juce::Colour(analysisColour));
    for (int line = 0; line < 3; ++line)
    {
        // Uses the same 11 pixel step as the readouts, so the lines of both columns sit level.
        const juce::Rectangle<int> cell(o.getX() + 106, o.getY() + 1 + 11 * line, o.getWidth() - 110, 10);
        if (cell.getWidth() > 0)
            drawLaidOutText(g, lines[std::size_t(line)], cell.toFloat(), juce::Justification::centredLeft);
    }
}

} // namespace kelto::morva
