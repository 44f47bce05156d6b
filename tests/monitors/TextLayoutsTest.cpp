// Monitor text drawn from kept layouts shows the pixels Graphics::drawText and drawFittedText
// give, the first time and from the kept layout, for each justification, for a line cut short
// with an ellipsis and for one squeezed or wrapped to fit.
#include "monitors/MonitorDrawing.h"
#include "monitors/TextLayouts.h"

#include <gtest/gtest.h>

using namespace kelto::morva;

// JUCE's own drawing of a case is the reference, and the kept-layout functions must match it
// twice. The second pass repeats the same text, font and box, so it can be served from the layout
// the first one made.
TEST(TextLayouts, KeptLayoutsDrawWhatDrawTextDraws)
{
    struct Case
    {
        juce::String text;
        juce::Rectangle<float> box;
        int justification;
        int fittedLines = 0; // 0: drawText
    };
    const Case cases[] {
        { "-12.4 dB", { 3.0f, 2.0f, 80.0f, 12.0f }, monitor::centredLeft },
        { "CUTOFF 1.20 kHz", { 0.5f, 14.0f, 110.0f, 13.0f }, monitor::centredRight },
        { "L -3.0  R -3.1 dB", { 10.0f, 28.0f, 100.0f, 11.0f }, monitor::centred },
        { "A LINE FAR TOO LONG FOR ITS BOX", { 4.0f, 40.0f, 60.0f, 12.0f }, monitor::centredLeft },
        { "RATE 2.40 Hz", { 8.0f, 3.0f, 90.0f, 16.0f }, monitor::centredLeft, 1 },
        { "A READOUT LINE TOO WIDE TO FIT", { 8.0f, 20.0f, 70.0f, 12.0f }, monitor::centredLeft, 1 },
        { "TWO LINES OF TEXT WRAPPED", { 2.0f, 30.0f, 70.0f, 24.0f }, monitor::centred, 2 },
    };
    auto draw = [](const Case& c, bool kept) {
        // Cleared to transparent, so a nonzero alpha marks ink. The size holds the boxes of all
        // cases, which end at x 110.5 and y 54 at the latest.
        juce::Image image(juce::Image::ARGB, 120, 56, true);
        juce::Graphics g(image);
        g.setColour(juce::Colour(0xFF9AF1BFu));
        g.setFont(monitor::plainFont(10.0f));
        const juce::Justification j(c.justification);
        // drawFittedText takes whole pixels, so both fitted paths share this rounded area. The
        // plain paths keep the fractional box, such as the one that starts at x 0.5.
        const auto area = c.box.toNearestInt();
        // Each pair of branches gets the same arguments, including the least horizontal scale of
        // 0.7; a difference there would show up as differing pixels.
        if (c.fittedLines > 0 && kept)
            drawLaidOutFittedText(g, c.text, area, j, c.fittedLines, 0.7f);
        else if (c.fittedLines > 0)
            g.drawFittedText(c.text, area, j, c.fittedLines, 0.7f);
        else if (kept)
            drawLaidOutText(g, c.text, c.box, j);
        else
            g.drawText(c.text, c.box, j, true);
        return image;
    };
    for (const auto& c : cases)
    {
        const auto expected = draw(c, false);
        for (const char* pass : { "laid out", "kept" })
        {
            const auto drawn = draw(c, true);
            int differing = 0, inked = 0;
            for (int y = 0; y < drawn.getHeight(); ++y)
                for (int x = 0; x < drawn.getWidth(); ++x)
                {
                    differing += drawn.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
                    inked += drawn.getPixelAt(x, y).getAlpha() != 0 ? 1 : 0;
                }
            EXPECT_EQ(differing, 0) << c.text << ", " << pass;
            // Without this, two blank images would pass as equal.
            EXPECT_GT(inked, 20) << c.text << ", " << pass;
        }
    }
}
