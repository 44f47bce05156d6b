/*
 * Hashes what a painter would draw, area by area, through a graphics context that produces no
 * pixels. paintFingerprints builds the context over the areas, runs the painter on it and then
 * reads the hashes back in the caller's order. State calls such as origin, clip, fill and font are
 * mixed into a running hash on top of a state stack. A drawing call starts from a copy of that
 * hash, adds its own values and goes into the areas its device bounds reach, so the order of calls
 * counts. strokeCurve and fingerprintTextLine recognise the context and hand it a path or a text
 * line whole.
 */
#include "canvas/PaintFingerprint.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace kelto::morva
{

namespace
{

// Two invariants hold it together: areas, byTop and hashes share one index, sorted by top edge,
// and states is never empty, because the constructor pushes one entry and restoreState leaves the
// last one.
class FingerprintContext final : public juce::LowLevelGraphicsContext
{
public:
    explicit FingerprintContext(const std::vector<juce::Rectangle<int>>& areasToHash)
        : hashes(areasToHash.size(), seed)
    {
        juce::Rectangle<int> reach;
        // Two areas (0, 0, 10, 10) and (30, 20, 10, 40) give a reach of (0, 0, 40, 60) and a
        // tallest of 40. byTop starts as 0, 1, 2 and so on, ready for sorting.
        for (const auto& area : areasToHash)
        {
            reach = reach.isEmpty() ? area : reach.getUnion(area);
            tallest = std::max(tallest, static_cast<float>(area.getHeight()));
            byTop.push_back(byTop.size());
        }
        // Sorts indices rather than rectangles, so the given places survive: tops 50, 10, 30 make
        // byTop 1, 2, 0. Equal tops keep their given order.
        std::stable_sort(byTop.begin(), byTop.end(), [&areasToHash](std::size_t a, std::size_t b) { return areasToHash[a].getY() < areasToHash[b].getY(); });
        for (const auto i : byTop)
            areas.push_back(areasToHash[i].toFloat());
        // The first state clips to the union of the areas, so a call outside that union is dropped
        // before any area is looked at.
        states.push_back({ {}, reach.toFloat(), seed });
    }

    // One hash per area, in the order the areas were given.
    std::vector<std::uint64_t> areaHashes() const
    {
        // Undoes the sort: with byTop 1, 2, 0 the first hash goes back to given place 1.
        std::vector<std::uint64_t> given(hashes.size());
        for (std::size_t k = 0; k < byTop.size(); ++k)
            given[byTop[k]] = hashes[k];
        return given;
    }

    bool isVectorDevice() const override { return false; }
    float getPhysicalPixelScaleFactor() override { return 1.0f; }

    void setOrigin(juce::Point<int> origin) override
    {
        // The leading number tells kinds of call apart, so that a clip and an exclusion of the
        // same rectangle hash differently. A new kind needs a number of its own.
        mixState(1, origin.x, origin.y);
        // The new step applies before the existing transform: after a scale of 2, an origin of
        // (10, 0) puts local x 0 at device x 20.
        state().transform = juce::AffineTransform::translation(origin.toFloat()).followedBy(state().transform);
    }
    void addTransform(const juce::AffineTransform& t) override
    {
        mixState(2, t);
        state().transform = t.followedBy(state().transform);
    }

    bool clipToRectangle(const juce::Rectangle<int>& r) override
    {
        mixState(3, r);
        return clipTo(r.toFloat());
    }
    bool clipToRectangleList(const juce::RectangleList<int>& list) override
    {
        // The exact rectangles enter the hash, but only their common bounds narrow the clip. A
        // call in a gap between them may therefore be mixed into an area it doesn't touch, which
        // costs a repaint and misses nothing.
        mixState(4);
        for (const auto& r : list)
            mixState(r);
        return clipTo(list.getBounds().toFloat());
    }
    // Leaves the clip as it is, larger than what remains, for the same reason; the exclusion still
    // shows in the hash.
    void excludeClipRectangle(const juce::Rectangle<int>& r) override { mixState(5, r); }
    void clipToPath(const juce::Path& path, const juce::AffineTransform& t) override
    {
        mixState(6, path, t);
        clipTo(path.getBoundsTransformed(t));
    }
    void clipToImageAlpha(const juce::Image& image, const juce::AffineTransform& t) override
    {
        mixState(7, image, t);
        clipTo(image.getBounds().toFloat().transformedBy(t));
    }
    bool clipRegionIntersects(const juce::Rectangle<int>& r) override { return getClipBounds().intersects(r); }
    juce::Rectangle<int> getClipBounds() const override
    {
        // The clip is kept in device coordinates while painters ask in local ones, hence the
        // inverse. Rounding goes outward: a clip 41 wide at a scale of 2 becomes 20.5 and is
        // reported as 21.
        const auto& s = states.back();
        return s.clip.transformedBy(s.transform.inverted()).getSmallestIntegerContainer();
    }
    bool isClipEmpty() const override { return states.back().clip.isEmpty(); }

    // The copy includes the hash, so whatever is set until the matching restore leaves no trace in
    // later calls.
    void saveState() override { states.push_back(states.back()); }
    void restoreState() override
    {
        // An extra restore is ignored: the other methods read states.back() without checking.
        if (states.size() > 1)
            states.pop_back();
    }
    // What is drawn in the layer mixes its opacity in; the layer ends with the state it began in.
    void beginTransparencyLayer(float opacity) override
    {
        // Pushed before mixing; the other way round the opacity would stay in the outer state
        // after the layer ends.
        states.push_back(states.back());
        mixState(10, std::bit_cast<std::uint32_t>(opacity));
    }
    void endTransparencyLayer() override { restoreState(); }

    void setFill(const juce::FillType& fill) override
    {
        // Mixed on top of the earlier hash, not in place of it: setting one fill twice hashes
        // differently from setting it once. Different hashes therefore don't prove different
        // pixels.
        mixState(12, fill.colour.getARGB(), std::bit_cast<std::uint32_t>(fill.getOpacity()));
        if (const auto* gradient = fill.gradient.get())
        {
            mixState(gradient->point1, gradient->point2, gradient->isRadial ? 1u : 0u);
            for (int i = 0; i < gradient->getNumColours(); ++i)
                mixState(std::bit_cast<std::uint64_t>(gradient->getColourPosition(i)), gradient->getColour(i).getARGB());
        }
        if (fill.image.isValid())
            mixState(fill.image);
        mixState(fill.transform);
    }
    void setOpacity(float opacity) override { mixState(13, std::bit_cast<std::uint32_t>(opacity)); }
    void setInterpolationQuality(juce::Graphics::ResamplingQuality quality) override { mixState(14, static_cast<int>(quality)); }

    void fillRect(const juce::Rectangle<int>& r, bool replace) override
    {
        mixDraw(r.toFloat(), 15, r, replace ? 1u : 0u);
    }
    void fillRect(const juce::Rectangle<float>& r) override { mixDraw(r, 16, r.getTopLeft(), r.getBottomRight()); }
    void fillRectList(const juce::RectangleList<float>& list) override { mixDraw(list.getBounds(), 17, list); }
    void fillPath(const juce::Path& path, const juce::AffineTransform& t) override
    {
        mixDraw(path.getBoundsTransformed(t), 18, path, t);
    }
    void drawImage(const juce::Image& image, const juce::AffineTransform& t) override
    {
        mixDraw(transformed(image.getBounds().toFloat(), t), 19, image, t);
    }
    void drawLine(const juce::Line<float>& line) override
    {
        // A horizontal line has bounds of zero height; the pixel that reachOf adds keeps them from
        // counting as empty.
        mixDraw(juce::Rectangle<float>(line.getStart(), line.getEnd()), 20, line.getStart(), line.getEnd());
    }

    void setFont(const juce::Font& f) override
    {
        // The style's name, not its flags: the flags are word searches in it.
        mixState(21, static_cast<std::uint64_t>(f.getTypefaceName().hashCode64()), static_cast<std::uint64_t>(f.getTypefaceStyle().hashCode64()));
        mixState(std::bit_cast<std::uint32_t>(f.getHeight()), std::bit_cast<std::uint32_t>(f.getHorizontalScale()),
                 std::bit_cast<std::uint32_t>(f.getExtraKerningFactor()));
        font = f;
    }
    const juce::Font& getFont() override { return font; }
    // A glyph stays within a box of a few font heights around its origin on the baseline.
    void drawGlyph(int glyph, const juce::AffineTransform& t) override
    {
        // For a height of 10 and no widening, the box runs from -10 to 20 across and from -20 to
        // 10 down. A narrowed font still gets the full height as its width.
        const float h = font.getHeight();
        const float w = h * std::max(1.0f, font.getHorizontalScale());
        mixDraw(transformed({ -w, -2.0f * h, 3.0f * w, 3.0f * h }, t), 22, glyph, t);
    }

    // A line of text laid out in box, mixed as what decides its glyphs: the glyphs' line, as tall
    // as the font at least, centred in the box; their ink within a font's size around it.
    void drawTextLine(const juce::String& text, juce::Rectangle<float> box, int justification)
    {
        const float h = font.getHeight();
        const float w = h * std::max(1.0f, font.getHorizontalScale());
        const auto line = box.getUnion(box.withSizeKeepingCentre(box.getWidth(), h));
        mixDraw(line.expanded(w, 1.25f * h), 24, static_cast<std::uint64_t>(text.hashCode64()), box.getTopLeft(),
                box.getBottomRight(), justification);
    }

    // A stroke reaches at most three thicknesses beyond its path (a mitred joint).
    void strokePath(const juce::Path& path, const juce::PathStrokeType& type)
    {
        const float reach = 3.0f * type.getStrokeThickness();
        mixDraw(path.getBounds().expanded(reach), 23, std::bit_cast<std::uint32_t>(type.getStrokeThickness()),
                static_cast<int>(type.getJointStyle()), static_cast<int>(type.getEndStyle()), path);
    }

private:
    // Starting value of the area hashes and of the first state, so an area that no call reaches
    // returns exactly this.
    static constexpr std::uint64_t seed = 0xCBF29CE484222325ull;

    struct State
    {
        juce::AffineTransform transform;
        juce::Rectangle<float> clip; // device coordinates
        std::uint64_t hash = seed;   // everything that decides how a drawing call draws
    };

    State& state() { return states.back(); }

    // Brings a local rectangle into device coordinates and intersects, so a clip can only shrink
    // until its state is restored. Returns false once nothing is left.
    bool clipTo(juce::Rectangle<float> local)
    {
        auto& s = state();
        s.clip = s.clip.getIntersection(local.transformedBy(s.transform));
        return !s.clip.isEmpty();
    }

    static juce::Rectangle<float> transformed(juce::Rectangle<float> r, const juce::AffineTransform& t)
    {
        // A translation just moves the rectangle; any other transform gives the upright box around
        // the transformed corners.
        return t.isOnlyTranslation() ? r.translated(t.getTranslationX(), t.getTranslationY()) : r.transformedBy(t);
    }

    // Device bounds of what a call with these local bounds may touch: a pixel beyond them for
    // smoothing, within the clip.
    juce::Rectangle<float> reachOf(juce::Rectangle<float> local) const
    {
        // A rectangle (10, 10, 20, 20) under a translation of (5, 0) reaches (14, 9, 22, 22)
        // before clipping.
        const auto& s = states.back();
        return transformed(local, s.transform).expanded(1.0f).getIntersection(s.clip);
    }

    template <typename... Values>
    void mixState(const Values&... values)
    {
        (mixOne(state().hash, values), ...);
    }
    // Mixes the call (its kind and values, in the current state) into each area its local bounds
    // reach; hashes the call only when it reaches one.
    template <typename... Values>
    void mixDraw(juce::Rectangle<float> local, int kind, const Values&... values)
    {
        const auto reach = reachOf(local);
        if (reach.isEmpty())
            return;
        std::uint64_t call = 0;
        bool hashed = false;
        // Areas by their tops: only those from the tallest's height above the reach can meet it.
        const auto first = std::lower_bound(areas.begin(), areas.end(), reach.getY() - tallest,
                                            [](const auto& a, float y) { return a.getY() < y; });
        // With a tallest of 40 and a reach from y 100 to 120, the scan starts at the first top of
        // 60 or more and ends at the first of 120 or more. The test inside drops areas that end
        // above the reach or lie beside it.
        for (auto i = static_cast<std::size_t>(first - areas.begin()); i < areas.size() && areas[i].getY() < reach.getBottom(); ++i)
        {
            if (!areas[i].intersects(reach))
                continue;
            if (!hashed)
            {
                // Works on a copy, so one drawing call doesn't alter the state hash that the next
                // one starts from.
                call = states.back().hash;
                mixOne(call, kind);
                (mixOne(call, values), ...);
                hashed = true;
            }
            mixWord(hashes[i], call);
        }
    }

    static void mixWord(std::uint64_t& h, std::uint64_t v) noexcept
    {
        // The result depends on the old h, so the same values in another order hash differently.
        // The arithmetic is unsigned and wraps by definition.
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0x100000001B3ull;
    }
    static void mixOne(std::uint64_t& h, std::uint64_t v) noexcept { mixWord(h, v); }
    static void mixOne(std::uint64_t& h, std::uint32_t v) noexcept { mixWord(h, v); }
    // Goes through 32 bits so that a negative number is not sign-extended: -1 is mixed as
    // 0xFFFFFFFF.
    static void mixOne(std::uint64_t& h, int v) noexcept { mixWord(h, static_cast<std::uint32_t>(v)); }
    static void mixOne(std::uint64_t& h, juce::Point<float> p) noexcept
    {
        // Bits, not values: 0.0 and -0.0 compare equal but hash differently, at worst causing a
        // needless repaint.
        mixWord(h, std::bit_cast<std::uint32_t>(p.x));
        mixWord(h, std::bit_cast<std::uint32_t>(p.y));
    }
    static void mixOne(std::uint64_t& h, const juce::Rectangle<int>& r) noexcept
    {
        for (const int v : { r.getX(), r.getY(), r.getWidth(), r.getHeight() })
            mixWord(h, static_cast<std::uint32_t>(v));
    }
    static void mixOne(std::uint64_t& h, const juce::RectangleList<float>& list) noexcept
    {
        for (const auto& r : list)
        {
            mixOne(h, r.getTopLeft());
            mixOne(h, r.getBottomRight());
        }
    }
    static void mixOne(std::uint64_t& h, const juce::AffineTransform& t) noexcept
    {
        for (const float m : { t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12 })
            mixWord(h, std::bit_cast<std::uint32_t>(m));
    }
    static void mixOne(std::uint64_t& h, const juce::Path& path)
    {
        // The same outline can fill differently under the other winding rule.
        mixWord(h, path.isUsingNonZeroWinding() ? 1u : 0u);
        for (juce::Path::Iterator it(path); it.next();)
        {
            mixWord(h, static_cast<std::uint32_t>(it.elementType));
            for (const float c : { it.x1, it.y1, it.x2, it.y2, it.x3, it.y3 })
                mixWord(h, std::bit_cast<std::uint32_t>(c));
        }
    }
    static void mixOne(std::uint64_t& h, const juce::Image& image)
    {
        mixWord(h, static_cast<std::uint32_t>(image.getFormat()));
        mixWord(h, static_cast<std::uint32_t>(image.getWidth()));
        mixWord(h, static_cast<std::uint32_t>(image.getHeight()));
        // An invalid image has no pixels to map, so only its format and size count.
        if (!image.isValid())
            return;
        const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
        // Reads the whole image at every mix, so the cost grows with the image's size and not with
        // the part drawn.
        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
                mixWord(h, data.getPixelColour(x, y).getARGB());
    }

    std::vector<juce::Rectangle<float>> areas; // by their tops
    std::vector<std::size_t> byTop;            // the given place of each
    float tallest = 0.0f;
    std::vector<std::uint64_t> hashes;         // by the areas' tops
    std::vector<State> states;
    juce::Font font;
};

} // namespace

// Without the detour JUCE would build the stroke's outline and send that to the context as a
// filled path.
void strokeCurve(juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& type)
{
    if (auto* fingerprint = dynamic_cast<FingerprintContext*>(&g.getInternalContext()))
        fingerprint->strokePath(path, type);
    else
        g.strokePath(path, type);
}

bool fingerprintTextLine(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, int justification)
{
    auto* context = dynamic_cast<FingerprintContext*>(&g.getInternalContext());
    if (context == nullptr)
        return false;
    context->drawTextLine(text, box, justification);
    return true;
}

std::vector<std::uint64_t> paintFingerprints(const std::vector<juce::Rectangle<int>>& areas,
                                             const std::function<void(juce::Graphics&)>& painter)
{
    // The context has to outlive the Graphics that refers to it; the inner scope ends the Graphics
    // before the hashes are read.
    FingerprintContext context(areas);
    {
        juce::Graphics g(context);
        painter(g);
    }
    return context.areaHashes();
}

std::uint64_t paintFingerprint(juce::Rectangle<int> bounds, const std::function<void(juce::Graphics&)>& painter)
{
    // One area in gives exactly one hash out, so front() is valid.
    return paintFingerprints({ bounds }, painter).front();
}

} // namespace kelto::morva
