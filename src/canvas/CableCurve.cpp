/*
 * Draws patch cables and measures how far a point is from one, both on the single curve that
 * cableCurve makes. For painting, CableOutline::strokes turns that curve into three outlines to
 * fill and notes which columns they touch in each band of rows; it redoes this only when its
 * inputs change. strokes must run before bandReach, which only reads that table. paintCable then
 * fills the strokes where the repaint needs them and paints the plugs over the ends.
 */
#include "canvas/CableCurve.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>
#include <limits>

namespace kelto::morva
{

namespace
{
// Projects p onto the line through a and b, and takes the nearer end when the foot lies outside
// the segment or the segment has no length. For a = (0, 0), b = (10, 0) and p = (4, 3), dot is 40
// and lengthSquared 100, so t is 0.4 and the result (4, 0).
juce::Point<float> nearestOnSegment(juce::Point<float> a, juce::Point<float> b, juce::Point<float> p)
{
    auto nearerEnd = [&] { return a.getDistanceSquaredFrom(p) < b.getDistanceSquaredFrom(p) ? a : b; };
    const auto d = b - a;
    const float lengthSquared = d.x * d.x + d.y * d.y;
    if (lengthSquared <= 0.0f)
        return nearerEnd();
    const float dot = (p.x - a.x) * d.x + (p.y - a.y) * d.y;
    const double t = static_cast<double>(dot) / static_cast<double>(lengthSquared);
    if (t < 0.0 || t > 1.0)
        return nearerEnd();
    return { static_cast<float>(a.x + t * d.x), static_cast<float>(a.y + t * d.y) };
}

// Layers go from back to front: shadow, metal rim, coloured cap, glint. The shadow reaches
// furthest, 9.3 pixels below p, and has to stay inside the margin paintCable clips to.
void paintPlug(juce::Graphics& g, juce::Point<float> p, juce::Colour colour, float alpha)
{
    g.setColour(juce::Colours::black.withAlpha(0.58f * alpha));
    g.fillEllipse(p.x - 6.3f, p.y - 5.7f, 15.0f, 15.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFD4D6D4u).withAlpha(alpha), p.x - 6.5f, p.y - 6.5f,
                                           juce::Colour(0xFF45494Au).withAlpha(alpha), p.x + 6.5f, p.y + 6.5f, false));
    g.fillEllipse(p.x - 6.5f, p.y - 6.5f, 13.0f, 13.0f);
    g.setColour(juce::Colour(0xFF17191Au).withAlpha(alpha));
    g.drawEllipse(p.x - 6.5f, p.y - 6.5f, 13.0f, 13.0f, 1.0f);
    g.setColour(colour.darker(0.18f).withAlpha(alpha));
    g.fillEllipse(p.x - 4.4f, p.y - 4.4f, 8.8f, 8.8f);
    g.setColour(colour.brighter(0.42f).withAlpha(0.78f * alpha));
    g.drawEllipse(p.x - 3.9f, p.y - 3.9f, 7.8f, 7.8f, 1.0f);
    g.setColour(juce::Colours::white.withAlpha(0.22f * alpha));
    g.fillEllipse(p.x - 2.4f, p.y - 2.8f, 2.6f, 2.0f);
}
} // namespace

float cableSag(juce::Point<float> from, juce::Point<float> to) noexcept
{
    // At 100 pixels apart 18 is raised to 28, at 500 the sag is 90, and from 750 on it stays at
    // 135.
    return std::clamp(0.18f * std::hypot(to.x - from.x, to.y - from.y), 28.0f, 135.0f);
}

juce::Path cableCurve(juce::Point<float> from, juce::Point<float> to)
{
    const float sag = cableSag(from, to);
    juce::Path path;
    path.startNewSubPath(from);
    // A level cable drops three quarters of the sag at its middle: with a sag of 90 the lowest
    // point is 67.5 below the ends.
    path.cubicTo(from.x, from.y + sag, to.x, to.y + sag, to.x, to.y);
    return path;
}

float distanceToCableCurve(const juce::Path& curve, juce::Point<float> point)
{
    // A path without segments returns this huge value, far beyond cableHitDistance.
    float best = std::numeric_limits<float>::max();
    juce::PathFlatteningIterator it(curve);
    while (it.next())
    {
        const auto nearest = nearestOnSegment({ it.x1, it.y1 }, { it.x2, it.y2 }, point);
        const float d = nearest.getDistanceFrom(point);
        if (d < best)
            best = d;
    }
    return best;
}

const std::array<juce::Path, 3>& CableOutline::strokes(juce::Point<float> from, juce::Point<float> to, float thickness,
                                                       float deviceScale)
{
    // Exact comparison is enough for a cache key, as the slightest difference only costs a new
    // outline. The initial thickness of -1 and scale of 0 make the first call with real values
    // build the paths.
    if (from == outlinedFrom && to == outlinedTo && thickness == outlinedThickness && deviceScale == outlinedScale)
        return paths;
    const auto curve = cableCurve(from, to);
    auto outline = [&curve, deviceScale](juce::Path& stroke, float width, const juce::AffineTransform& offset) {
        stroke.clear();
        // deviceScale is passed as the extra accuracy, so curves are flattened more finely at
        // higher scales.
        juce::PathStrokeType(width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath(stroke, curve, offset, deviceScale);
    };
    outline(paths[0], thickness + 3.0f, juce::AffineTransform::translation(1.5f, 2.5f));
    outline(paths[1], thickness, {});
    outline(paths[2], 1.0f, {});
    // Two pixels around each segment hold its smoothing and any difference of flattening where
    // the window's transform moves the outline.
    reachTop = static_cast<int>(std::floor(paths[0].getBounds().getUnion(paths[1].getBounds()).getY())) - bandHeight;
    // reachTop lies a whole band above the shadow and body, so a segment widened by 2 still starts
    // at a positive offset. With the topmost edge at 100.4 it is 68, and a segment starting at
    // 98.4 falls in band 0.
    bandColumns.clear();
    for (const auto& path : paths)
        for (juce::PathFlatteningIterator it(path); it.next();)
        {
            const auto segment = juce::Rectangle<float>(juce::Point<float>(it.x1, it.y1), juce::Point<float>(it.x2, it.y2)).expanded(2.0f);
            const int first = std::max(0, static_cast<int>(std::floor((segment.getY() - static_cast<float>(reachTop)) / bandHeight)));
            const int last = static_cast<int>(std::floor((segment.getBottom() - static_cast<float>(reachTop)) / bandHeight));
            if (last >= static_cast<int>(bandColumns.size()))
                bandColumns.resize(static_cast<std::size_t>(last + 1));
            for (int b = first; b <= last; ++b)
            {
                auto& columns = bandColumns[static_cast<std::size_t>(b)];
                const juce::Range<float> span(segment.getX(), segment.getRight());
                // An empty range sits at column 0, so a union with it would stretch the span to
                // the left edge.
                columns = columns.isEmpty() ? span : columns.getUnionWith(span);
            }
        }
    outlinedFrom = from;
    outlinedTo = to;
    outlinedThickness = thickness;
    outlinedScale = deviceScale;
    return paths;
}

juce::Rectangle<int> CableOutline::bandReach(int top, int k) const
{
    // The reach is kept in bands of its own grid; the band asked for spans at most two of them.
    const int y = top + k * bandHeight;
    juce::Range<float> columns;
    // Integer division rounds towards zero, so starting one band early also covers rows above
    // reachTop. With reachTop 68 and y 90 the loop visits -1, 0 and 1; -1 is skipped and the other
    // two cover rows 68 to 131.
    for (int b = (y - reachTop) / bandHeight - 1; b <= (y + bandHeight - reachTop) / bandHeight; ++b)
        if (b >= 0 && b < static_cast<int>(bandColumns.size()) && !bandColumns[static_cast<std::size_t>(b)].isEmpty())
            columns = columns.isEmpty() ? bandColumns[static_cast<std::size_t>(b)] : columns.getUnionWith(bandColumns[static_cast<std::size_t>(b)]);
    if (columns.isEmpty())
        return {};
    return juce::Rectangle<float>(columns.getStart(), static_cast<float>(y), columns.getLength(), static_cast<float>(bandHeight))
        .getSmallestIntegerContainer();
}

void paintCable(juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, juce::Colour colour, float thickness,
                float alpha)
{
    CableOutline outline;
    paintCable(g, from, to, colour, thickness, alpha, outline);
}

void paintCable(juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, juce::Colour colour, float thickness,
                float alpha, CableOutline& outline)
{
    // Shadow, body and plugs stay within this margin of the curve's control hull.
    const float reach = thickness + 12.0f;
    const auto area = cableCurve(from, to).getBounds().expanded(reach).getSmallestIntegerContainer();
    if (!g.clipRegionIntersects(area))
        return;
    const juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(area);

    const float deviceScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The reference points into outline, so strokes must not be called again with other values
    // while it is in use.
    const auto& paths = outline.strokes(from, to, thickness, deviceScale);
    const std::array<std::pair<const juce::Path&, juce::Colour>, 3> strokes { {
        { paths[0], juce::Colours::black.withAlpha(0.42f * alpha) },
        { paths[1], colour.withAlpha(alpha) },
        { paths[2], colour.brighter(0.65f).withAlpha(0.5f * alpha) },
    } };
    auto fillStrokes = [&g, &strokes] {
        for (const auto& [stroke, ink] : strokes)
        {
            g.setColour(ink);
            g.fillPath(stroke);
        }
    };
    // Unscaled, the strokes are filled band by band where the repaint reaches, so a repaint of a
    // few small pieces rasterises the long strokes only across those pieces. Bands split scan
    // lines, which the rasteriser treats one by one: the pixels are those of one fill.
    // Scaled, band edges would fall between device pixels: the strokes are filled whole, and only
    // where the repaint reaches them (a device pixel's smoothing beyond the reach kept).
    const int bands = (area.getHeight() + CableOutline::bandHeight - 1) / CableOutline::bandHeight;
    if (deviceScale == 1.0f)
    {
        // An area 70 rows high gives three bands of 32, 32 and 6 rows. They do not overlap, so
        // translucent strokes blend once per pixel.
        for (int k = 0; k < bands; ++k)
        {
            const int y = area.getY() + k * CableOutline::bandHeight;
            const auto band = area.withY(y).withHeight(std::min(CableOutline::bandHeight, area.getBottom() - y));
            if (!g.clipRegionIntersects(outline.bandReach(area.getY(), k)))
                continue;
            // A clip can only shrink, so each band's clip is undone before the next is set.
            const juce::Graphics::ScopedSaveState bandOnly(g);
            g.reduceClipRegion(band);
            fillStrokes();
        }
    }
    else
    {
        // One device pixel in the units drawn in, rounded up: 1 at scale 2, and 2 at scale 0.5.
        const int smoothing = static_cast<int>(std::ceil(1.0f / deviceScale));
        for (int k = 0; k < bands; ++k)
            if (const auto band = outline.bandReach(area.getY(), k); !band.isEmpty() && g.clipRegionIntersects(band.expanded(smoothing)))
            {
                fillStrokes();
                // One fill covers the whole cable; a second would deepen the translucent strokes.
                break;
            }
    }
    paintPlug(g, from, colour, alpha);
    paintPlug(g, to, colour, alpha);
}

} // namespace kelto::morva
