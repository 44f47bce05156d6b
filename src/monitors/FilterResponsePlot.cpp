// The filter response monitor of the seven filter panels: builds the response model from the
// engine's reading (or the panel's knobs while there is none), then draws the summary rows, the
// magnitude plot on a log-frequency / dB grid with markers, captions and legend, and the outputs.
#include "canvas/ModulePanel.h"
#include "canvas/PaintFingerprint.h"
#include "monitors/FilterResponseMonitor.h"
#include "monitors/MonitorDrawing.h"
#include "plugin/MorvaProcessor.h"

#include <cmath>

namespace kelto::morva
{
namespace
{
using namespace monitor;

// Turns a filter panel's reading into a response model and draws it as curves over a fixed pixel
// layout. The model's index, called kind here, picks the plot's height, its dB range, and whether
// one cutoff marker or three peak markers appear. One PlotFrame supplies the coordinates for the
// zero line, markers and curves, so they stay aligned. The panel's paint method chooses the model
// first, then hands that same model to the summary, plot and output painters. Along the way, the
// panel's properties receive a record of what was drawn.
constexpr juce::uint32 plotBackground = 0xff0b1b17;
constexpr juce::uint32 zeroLineColour = 0xff30463b;
constexpr juce::uint32 labelColour = 0xff88a99c;
constexpr juce::uint32 markerColour = 0x33ffffff;

// The engine's reading kept in the panel's cache; a valid one becomes the model, else the knobs do.
template <typename Record>
std::optional<FilterResponseModel> cachedModel(std::optional<Record> fresh, std::optional<Record>& cache)
{
    // An absent reading leaves the cache alone, while a present but invalid one overwrites it and
    // so sends the panel back to its knobs.
    if (fresh)
        cache = *fresh;
    // Tests the cache rather than the fresh reading, so a paint that gets no reading still shows
    // the last valid one.
    if (cache && cache->valid != 0)
        return FilterResponseModel(FilterResponseModel::sanitised(*cache));
    return std::nullopt;
}

// The plot's pixel rectangle together with its two axes. The defaults cover -66 to +54 dB;
// plotFrame fills in the rest.
struct PlotFrame
{
    float x = 0, y = 0, w = 0, h = 0;
    float floorDb = -66.0f, rangeDb = 120.0f;
    double fmax = 0.0, span = 0.0; // span = ln(fmax / 20)

    float bottom() const noexcept { return y + h; }
    // xOf divides by span, so callers test this first. An fmax of 20 gives a zero span, and an
    // fmax of zero or below gives a non-finite one.
    bool hasAxis() const noexcept { return std::isfinite(span) && span != 0.0; }
    // Equal frequency ratios take equal widths: with fmax at 20000, about 632 Hz lies halfway
    // across, because ln(31.6) is half of ln(1000).
    float xOf(double f) const noexcept { return x + w * float(std::log(f / 20.0) / span); }
    // Pixel y grows downwards, so the height is subtracted from the bottom. With the default
    // range, 0 dB sits 66/120 = 0.55 of the height above the floor.
    float yOf(double db) const noexcept { return bottom() - h * float((db - double(floorDb)) / double(rangeDb)); }
};

PlotFrame plotFrame(juce::Rectangle<int> area, const FilterResponseModel& model)
{
    PlotFrame p;
    const std::size_t kind = model.index();
    // Leaves 30 pixels at the left for the dB labels and 8 at the right, which is the 38 taken off
    // the width.
    p.x = float(area.getX() + 30);
    p.w = float(area.getWidth() - 38);
    // Kinds 0 and 1 have four summary rows and the others five, so the plot starts 14 pixels lower
    // when the extra row is there.
    p.y = float(area.getY() + (kind <= 1 ? 64 : 78));
    // Paired with the tops above: 64 + 62 and 78 + 48 both end at 126, while kind 6 ends at 142.
    // The captions and legend rely on these two bottoms.
    p.h = kind <= 1 ? 62.0f : (kind == 6 ? 64.0f : 48.0f);
    if (kind == 6)
    {
        p.floorDb = -48.0f;
        p.rangeDb = 78.0f;
    }
    // Stays just under half the sample rate: 32000 gives 15680, while 44100 would give 21609 and
    // is capped at 20000.
    p.fmax = std::min(0.49 * double(model.sampleRate()), 20000.0);
    p.span = std::log(p.fmax / 20.0);
    return p;
}

void drawMarker(juce::Graphics& g, const PlotFrame& p, double f)
{
    // The range test is written as a negation so that a NaN frequency is rejected as well.
    if (!p.hasAxis() || !(f >= 20.0 && f <= p.fmax))
        return;
    g.setColour(juce::Colour(markerColour));
    if (p.bottom() > p.y)
        g.fillRect(juce::Rectangle<float>(float(juce::roundToInt(p.xOf(f))), p.y, 1.0f, p.bottom() - p.y));
}

} // namespace

void paintFilterResponsePlot(juce::Graphics& g, juce::Rectangle<int> area, const FilterResponseModel& model,
                             juce::NamedValueSet& props)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth();
    const std::size_t kind = model.index();
    const bool tone = kind == 6;
    const PlotFrame p = plotFrame(area, model);
    // The frame's edges are whole numbers already, so this changes the type and moves nothing.
    const juce::Rectangle<int> rounded(juce::roundToInt(p.x), juce::roundToInt(p.y), juce::roundToInt(p.w), juce::roundToInt(p.h));
    const bool stable = model.stable();
    const std::size_t n = model.curveCount();

    props.set("filterResponsePlot", rounded.toString());
    g.setColour(juce::Colour(plotBackground));
    g.fillRect(juce::Rectangle<float>(p.x, p.y, p.w, p.h));
    if (p.w > 0.0f)
    {
        g.setColour(juce::Colour(zeroLineColour));
        // Rounded to a whole pixel row: with a 62 pixel plot whose bottom is 126, 0 dB falls at
        // 91.9 and the line is drawn at 92.
        g.fillRect(juce::Rectangle<float>(p.x, float(juce::roundToInt(p.yOf(0.0))), p.w, 1.0f));
    }

    const auto plain = editorFont(10.0f);
    const auto labelBox = [x](int top) { return juce::Rectangle<float>(float(x + 4), float(top), 24.0f, 11.0f); };
    // The printed limits are literals that must agree with plotFrame: -48 + 78 = +30 and -66 + 120
    // = +54.
    drawTextRow(g, tone ? "+30" : "+54", labelBox(juce::roundToInt(p.y)), juce::Colour(labelColour), plain, centredRight);
    drawTextRow(g, "0", labelBox(juce::roundToInt(p.yOf(0.0)) - 5), juce::Colour(labelColour), plain, centredRight);
    drawTextRow(g, tone ? "-48" : "-66", labelBox(juce::roundToInt(p.bottom()) - 11), juce::Colour(labelColour), plain,
                centredRight);

    // One path per curve, so curveCount must not exceed four.
    std::array<juce::Path, 4> paths;
    // One flag serves all curves, because a sample is skipped by its x position, which they share.
    bool started = false;
    const auto samples = model.samples(p.fmax);
    if (samples.count > 0 && stable && p.hasAxis())
    {
        for (std::size_t i = 0; i < samples.count; ++i)
        {
            const float px = p.xOf(samples.frequencies[i]);
            if (!std::isfinite(px))
                continue;
            for (std::size_t c = 0; c < n; ++c)
            {
                const double m = samples.magnitudes[i][c];
                // A non-finite magnitude counts as zero, and the 1e-12 floor turns zero into -240
                // dB, so the logarithm stays finite.
                double db = 20.0 * std::log10(std::max(std::isfinite(m) ? m : 0.0, 1e-12));
                // Holds out-of-range values at the plot's top or bottom edge, which is why the
                // clip further down only has to limit the columns.
                db = std::clamp(db, double(p.floorDb), double(p.floorDb + p.rangeDb));
                const juce::Point<float> point(px, p.yOf(db));
                if (!started)
                    paths[c].startNewSubPath(point);
                else
                    paths[c].lineTo(point);
            }
            // Set after the inner loop so that each curve opens its own subpath at the first
            // usable sample. Set inside it, the later curves would begin with lineTo on an empty
            // path, which JUCE starts at the origin.
            started = true;
        }
    }

    // Markers go down before the curves, so the curves are painted over them.
    if (stable && kind != 4 && kind != 5)
        drawMarker(g, p, double(model.cutoff()));
    if (kind == 4 || kind == 5)
    {
        std::array<float, 3> marks {};
        if (const auto* f = std::get_if<FormantResponseReading>(&model.reading()))
            marks = { f->first, f->second, f->third };
        else if (const auto* s = std::get_if<SpectralResponseReading>(&model.reading()))
            marks = { s->ridgeA, s->ridgeB, s->ridgeC };
        const juce::String prefix = kind == 4 ? "formantFrequency" : "spectralFrequency";
        for (std::size_t k = 0; k < 3; ++k)
        {
            // The frequency is recorded even when it lies off the axis and drawMarker leaves it
            // out.
            props.set(prefix + juce::String(int(k)), double(marks[k]));
            drawMarker(g, p, double(marks[k]));
        }
    }

    {
        // Curves end at the plot's sides (their stroke whole): frequencies outside its span draw
        // nothing across the face.
        const juce::Graphics::ScopedSaveState plotColumns(g);
        g.reduceClipRegion(rounded.getX() - 1, area.getY(), rounded.getWidth() + 2, area.getHeight());
        for (std::size_t c = 0; c < n; ++c)
        {
            g.setColour(juce::Colour(filterResponseCurveColours[c]));
            strokeCurve(g, paths[c], juce::PathStrokeType(1.2f));
        }
    }

    // The paths are empty in this case, so the two lines of text take the curves' place on the
    // grid.
    if (!stable)
    {
        const auto bold = editorFont(10.0f, true);
        drawTextRow(g, "OSC REGION", rounded.withHeight(28).toFloat(), juce::Colour(0xffe6c178), bold, centred);
        drawTextRow(g, "NO STATIC CURVE",
                    juce::Rectangle<int>(rounded.getX(), rounded.getY() + 28, rounded.getWidth(), std::max(rounded.getHeight() - 28, 0)).toFloat(),
                    juce::Colour(0xffb3c9bb), bold, centred);
    }

    const int captionY = y + (tone ? 144 : 128);
    const auto captions = juce::Rectangle<int>(rounded.getX(), captionY, rounded.getWidth(), 12).toFloat();
    // The threshold sits just under 20000 to absorb rounding; an fmax of 15680 prints as 15.7k.
    const juce::String top = p.fmax >= 19999.0 ? juce::String("20k") : juce::String(finiteOr(p.fmax / 1000.0), 1) + "k";
    drawTextRow(g, "20", captions, juce::Colour(labelColour), plain, centredLeft);
    drawTextRow(g, "Hz", captions, juce::Colour(labelColour), plain, centred);
    drawTextRow(g, top, captions, juce::Colour(labelColour), plain, centredRight);

    const auto names = model.curveNames();
    const int legendY = y + (tone ? 161 : 145);
    // Six pixels are kept free at each side. The division needs at least one curve.
    const int cellW = (w - 12) / int(n);
    for (std::size_t c = 0; c < n; ++c)
    {
        // Multiplying before dividing spreads the remainder: 190 pixels over four cells start at
        // 0, 47, 95 and 142.
        const int cellX = x + 6 + ((w - 12) * int(c)) / int(n);
        drawTextRow(g, names[c] != nullptr ? juce::String(names[c]) : juce::String(), box(cellX, legendY, cellW, 12),
                    juce::Colour(filterResponseCurveColours[c]), plain, centred);
    }
    g.setFont(plain);
}

void RackCanvas::ModulePanel::paintFilterResponseMonitor(juce::Graphics& g, juce::Rectangle<int> area)
{
    if (processor.engine == nullptr)
        return;
    const RackEngine& engine = *processor.engine;
    const std::uint32_t id = placement.id;
    const ModuleType type = placement.type;
    const double rate = processor.getSampleRate();

    std::optional<FilterResponseModel> live;
    // The case numbers are the model's variant indices, the same ones the painters test, so
    // reordering the variant means changing them all.
    switch (FilterResponseModel::alternativeFor(type))
    {
        case 1: live = cachedModel(engine.ladderResponseReading(id), lastLadderResponse); break;
        case 2: live = cachedModel(engine.diodeResponseReading(id), lastDiodeResponse); break;
        case 3: live = cachedModel(engine.twinResponseReading(id), lastTwinResponse); break;
        case 4: live = cachedModel(engine.formantResponseReading(id), lastFormantResponse); break;
        case 5: live = cachedModel(engine.spectralResponseReading(id), lastSpectralResponse); break;
        case 6: live = cachedModel(engine.toneResponseReading(id), lastToneResponse); break;
        default:
        {
            // This reading has no cache: as soon as it is invalid, the knobs take over.
            const auto cascade = engine.cascadeResponseReading(id);
            if (cascade.valid != 0)
                live = FilterResponseModel(FilterResponseModel::sanitised(cascade));
            break;
        }
    }
    const bool isLive = live.has_value();
    // Without a valid reading the curves are computed from the knob values at the processor's
    // sample rate.
    const FilterResponseModel model = isLive ? *live
                                             : FilterResponseModel(FilterResponseModel::readingFromParameters(
                                                   type, std::span<const float>(placement.parameters), rate));

    auto& props = getProperties();
    const auto names = model.curveNames();
    juce::String joined;
    for (std::size_t c = 0; c < model.curveCount(); ++c)
        joined += (c == 0 ? "" : "|") + juce::String(names[c]);
    props.set("filterResponseCurveCount", int(model.curveCount()));
    props.set("filterResponseCurveNames", joined);
    props.set("filterResponseStable", model.stable());

    // Whether the model is live matters only to the summary's wording. The outputs go to their own
    // box, not to the area.
    paintFilterSummary(g, area, model, isLive, props);
    paintFilterResponsePlot(g, area, model, props);
    paintFilterOutputs(g, filterOutputBounds, model, engine, id, props);
}

} // namespace kelto::morva
