// The four screw heads drawn near the corners of every module panel.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kelto::morva
{

// Centres (8, 12), (width - 8, 12), (8, 396), (width - 8, 396).
void paintPanelScrews(juce::Graphics& g, int panelWidth);

} // namespace kelto::morva
