#include "canvas/PaintFingerprint.h"

#include <bit>
#include <vector>

namespace kelto::morva
{

namespace
{

class FingerprintContext final : public juce::LowLevelGraphicsContext
{
public:
    explicit FingerprintContext(juce::Rectangle<int> bounds) { states.push_back({ {}, bounds.toFloat() }); }

    std::uint64_t hash() const noexcept { return value; }

    bool isVectorDevice() const override { return false; }
    float getPhysicalPixelScaleFactor() override { return 1.0f; }

    void setOrigin(juce::Point<int> origin) override
    {
        mix(1, origin.x, origin.y);
        state().transform = juce::AffineTransform::translation(origin.toFloat()).followedBy(state().transform);
    }
    void addTransform(const juce::AffineTransform& t) override
    {
        mix(2);
        mix(t);
        state().transform = t.followedBy(state().transform);
    }

    bool clipToRectangle(const juce::Rectangle<int>& r) override
    {
        mix(3, r.getX(), r.getY(), r.getWidth(), r.getHeight());
        return clipTo(r.toFloat());
    }
    bool clipToRectangleList(const juce::RectangleList<int>& list) override
    {
        mix(4);
        for (const auto& r : list)
            mix(r.getX(), r.getY(), r.getWidth(), r.getHeight());
        return clipTo(list.getBounds().toFloat());
    }
    void excludeClipRectangle(const juce::Rectangle<int>& r) override { mix(5, r.getX(), r.getY(), r.getWidth(), r.getHeight()); }
    void clipToPath(const juce::Path& path, const juce::AffineTransform& t) override
    {
        mix(6);
        mix(path);
        mix(t);
        clipTo(path.getBoundsTransformed(t));
    }
    void clipToImageAlpha(const juce::Image& image, const juce::AffineTransform& t) override
    {
        mix(7);
        mix(image);
        mix(t);
        clipTo(image.getBounds().toFloat().transformedBy(t));
    }
    bool clipRegionIntersects(const juce::Rectangle<int>& r) override { return getClipBounds().intersects(r); }
    juce::Rectangle<int> getClipBounds() const override
    {
        const auto& s = states.back();
        return s.clip.transformedBy(s.transform.inverted()).getSmallestIntegerContainer();
    }
    bool isClipEmpty() const override { return states.back().clip.isEmpty(); }

    void saveState() override
    {
        mix(8);
        states.push_back(states.back());
    }
    void restoreState() override
    {
        mix(9);
        if (states.size() > 1)
            states.pop_back();
    }
    void beginTransparencyLayer(float opacity) override { mix(10, std::bit_cast<std::uint32_t>(opacity)); }
    void endTransparencyLayer() override { mix(11); }

    void setFill(const juce::FillType& fill) override
    {
        mix(12, fill.colour.getARGB(), std::bit_cast<std::uint32_t>(fill.getOpacity()));
        if (const auto* gradient = fill.gradient.get())
        {
            mix(gradient->point1, gradient->point2);
            mix(gradient->isRadial ? 1u : 0u);
            for (int i = 0; i < gradient->getNumColours(); ++i)
                mix(std::bit_cast<std::uint64_t>(gradient->getColourPosition(i)), gradient->getColour(i).getARGB());
        }
        if (fill.image.isValid())
            mix(fill.image);
        mix(fill.transform);
    }
    void setOpacity(float opacity) override { mix(13, std::bit_cast<std::uint32_t>(opacity)); }
    void setInterpolationQuality(juce::Graphics::ResamplingQuality quality) override { mix(14, static_cast<int>(quality)); }

    void fillRect(const juce::Rectangle<int>& r, bool replace) override
    {
        mix(15, r.getX(), r.getY(), r.getWidth(), r.getHeight());
        mix(replace ? 1u : 0u);
    }
    void fillRect(const juce::Rectangle<float>& r) override { mix(16, r.getTopLeft(), r.getBottomRight()); }
    void fillRectList(const juce::RectangleList<float>& list) override
    {
        mix(17);
        for (const auto& r : list)
            mix(r.getTopLeft(), r.getBottomRight());
    }
    void fillPath(const juce::Path& path, const juce::AffineTransform& t) override
    {
        mix(18);
        mix(path);
        mix(t);
    }
    void drawImage(const juce::Image& image, const juce::AffineTransform& t) override
    {
        mix(19);
        mix(image);
        mix(t);
    }
    void drawLine(const juce::Line<float>& line) override { mix(20, line.getStart(), line.getEnd()); }

    void setFont(const juce::Font& f) override
    {
        mix(21, static_cast<std::uint64_t>(f.getTypefaceName().hashCode64()), static_cast<std::uint64_t>(f.getStyleFlags()));
        mix(std::bit_cast<std::uint32_t>(f.getHeight()), std::bit_cast<std::uint32_t>(f.getHorizontalScale()),
            std::bit_cast<std::uint32_t>(f.getExtraKerningFactor()));
        font = f;
    }
    const juce::Font& getFont() override { return font; }
    void drawGlyph(int glyph, const juce::AffineTransform& t) override
    {
        mix(22, glyph);
        mix(t);
    }

    void strokePath(const juce::Path& path, const juce::PathStrokeType& type)
    {
        mix(23, std::bit_cast<std::uint32_t>(type.getStrokeThickness()), static_cast<int>(type.getJointStyle()),
            static_cast<int>(type.getEndStyle()));
        mix(path);
    }

private:
    struct State
    {
        juce::AffineTransform transform;
        juce::Rectangle<float> clip; // device coordinates
    };

    State& state() { return states.back(); }

    bool clipTo(juce::Rectangle<float> local)
    {
        auto& s = state();
        s.clip = s.clip.getIntersection(local.transformedBy(s.transform));
        return !s.clip.isEmpty();
    }

    void mixWord(std::uint64_t v) noexcept
    {
        value ^= v + 0x9E3779B97F4A7C15ull + (value << 6) + (value >> 2);
        value *= 0x100000001B3ull;
    }
    void mixOne(std::uint64_t v) noexcept { mixWord(v); }
    void mixOne(std::uint32_t v) noexcept { mixWord(v); }
    void mixOne(int v) noexcept { mixWord(static_cast<std::uint32_t>(v)); }
    void mixOne(juce::Point<float> p) noexcept
    {
        mixWord(std::bit_cast<std::uint32_t>(p.x));
        mixWord(std::bit_cast<std::uint32_t>(p.y));
    }
    void mixOne(const juce::AffineTransform& t) noexcept
    {
        for (const float m : { t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12 })
            mixWord(std::bit_cast<std::uint32_t>(m));
    }
    void mixOne(const juce::Path& path)
    {
        mixWord(path.isUsingNonZeroWinding() ? 1u : 0u);
        for (juce::Path::Iterator it(path); it.next();)
        {
            mixWord(static_cast<std::uint32_t>(it.elementType));
            for (const float c : { it.x1, it.y1, it.x2, it.y2, it.x3, it.y3 })
                mixWord(std::bit_cast<std::uint32_t>(c));
        }
    }
    void mixOne(const juce::Image& image)
    {
        mixWord(static_cast<std::uint32_t>(image.getFormat()));
        mixWord(static_cast<std::uint32_t>(image.getWidth()));
        mixWord(static_cast<std::uint32_t>(image.getHeight()));
        if (!image.isValid())
            return;
        const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
                mixWord(data.getPixelColour(x, y).getARGB());
    }

    template <typename... Values>
    void mix(const Values&... values)
    {
        (mixOne(values), ...);
    }

    std::uint64_t value = 0xCBF29CE484222325ull;
    std::vector<State> states;
    juce::Font font;
};

} // namespace

void strokeCurve(juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& type)
{
    if (auto* fingerprint = dynamic_cast<FingerprintContext*>(&g.getInternalContext()))
        fingerprint->strokePath(path, type);
    else
        g.strokePath(path, type);
}

std::uint64_t paintFingerprint(juce::Rectangle<int> bounds, const std::function<void(juce::Graphics&)>& painter)
{
    FingerprintContext context(bounds);
    {
        juce::Graphics g(context);
        painter(g);
    }
    return context.hash();
}

} // namespace kelto::morva
