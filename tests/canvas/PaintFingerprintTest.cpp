// The tick's paint fingerprint of monitor curves: a curve mixed in without outlining tells apart
// what draws differently and nothing else, and draws on screen as a stroked path does.
#include "canvas/PaintFingerprint.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelto::morva;

namespace
{
juce::Path wave(float lift)
{
    juce::Path p;
    p.startNewSubPath(4.0f, 30.0f);
    for (int i = 1; i <= 40; ++i)
        p.lineTo(4.0f + 3.0f * static_cast<float>(i), 30.0f + lift + 18.0f * std::sin(0.3f * static_cast<float>(i)));
    return p;
}

std::uint64_t curveFingerprint(const juce::Path& path, float thickness, juce::Colour colour)
{
    return paintFingerprint({ 0, 0, 130, 60 }, [&](juce::Graphics& g) {
        g.setColour(colour);
        strokeCurve(g, path, juce::PathStrokeType(thickness));
    });
}
} // namespace

TEST(PaintFingerprint, ACurveChangesTheFingerprintOnlyWhenItDrawsDifferently)
{
    const auto green = juce::Colour(0xFF7EE0A8u);
    const auto reference = curveFingerprint(wave(0.0f), 1.2f, green);
    struct Case
    {
        const char* change;
        std::uint64_t fingerprint;
        bool differs;
    };
    const Case cases[] {
        { "the same curve again", curveFingerprint(wave(0.0f), 1.2f, green), false },
        { "the curve lifted a little", curveFingerprint(wave(0.01f), 1.2f, green), true },
        { "a thicker stroke", curveFingerprint(wave(0.0f), 1.3f, green), true },
        { "another colour", curveFingerprint(wave(0.0f), 1.2f, green.darker(0.1f)), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fingerprint != reference, c.differs) << c.change;
}

TEST(PaintFingerprint, ACurveDrawsAsAStrokedPath)
{
    auto draw = [](bool throughStrokeCurve) {
        juce::Image image(juce::Image::ARGB, 130, 60, true);
        juce::Graphics g(image);
        g.setColour(juce::Colour(0xFF7EE0A8u));
        if (throughStrokeCurve)
            strokeCurve(g, wave(0.0f), juce::PathStrokeType(1.2f));
        else
            g.strokePath(wave(0.0f), juce::PathStrokeType(1.2f));
        return image;
    };
    const auto a = draw(true), b = draw(false);
    int differing = 0, drawn = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            differing += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
            drawn += a.getPixelAt(x, y).getAlpha() != 0 ? 1 : 0;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(drawn, 100);
}
