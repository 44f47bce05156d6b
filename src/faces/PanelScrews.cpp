/*
 * Paints a panel's four screw heads at fixed heights, with the right-hand pair following the panel
 * width.
 */
#include "faces/PanelScrews.h"

namespace kelto::morva
{
namespace
{
// The dark disc goes down first and shows as a 1.2 pixel rim around the smaller shaded one; the
// slot is drawn last.
void paintScrew(juce::Graphics& g, float cx, float cy)
{
    g.setColour(juce::Colour(0xFF090A0Bu));
    g.fillEllipse(cx - 4.5f, cy - 4.5f, 9.0f, 9.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFD0D3D2u), cx - 3.0f, cy - 3.0f, juce::Colour(0xFF4B4E4Fu),
                                           cx + 3.0f, cy + 3.0f, false));
    g.fillEllipse(cx - 3.3f, cy - 3.3f, 6.6f, 6.6f);
    g.setColour(juce::Colour(0xFF343638u));
    g.drawLine(cx - 2.1f, cy, cx + 2.1f, cy, 0.9f);
}
} // namespace

void paintPanelScrews(juce::Graphics& g, int panelWidth)
{
    const float right = static_cast<float>(panelWidth) - 8.0f;
    paintScrew(g, 8.0f, 12.0f);
    paintScrew(g, right, 12.0f);
    paintScrew(g, 8.0f, 396.0f);
    paintScrew(g, right, 396.0f);
}

} // namespace kelto::morva
