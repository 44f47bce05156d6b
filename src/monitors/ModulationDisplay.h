// State display of the three stereo modulation effects (CHROME CURRENT, VELVET CHOIR, DRIFT
// ENSEMBLE): rate, delays, depth, feedback, mix and wet levels, and for the chorus and the ensemble
// one cycle of the main LFO with a dot at its phase. Draws only. Message thread only.
#pragma once

#include "engine/catalog/ModuleCatalog.h"
#include "modules/effects/EffectPoolFrame.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace kelto::morva
{

struct ModulationDisplayRow
{
    juce::String text;
    int top = 0;   // offset from the rectangle's top
    int width = 0; // the box's width
    juce::uint32 colour = 0;
};

// The text rows for a rectangle of the given width, in drawing order.
std::vector<ModulationDisplayRow> modulationDisplayRows(int areaWidth, ModuleType type,
                                                        const std::optional<PowerEffectReading>& reading);

// Without a reading (no audio yet) one waiting row is drawn.
void paintModulationDisplay(juce::Graphics& g, juce::Rectangle<int> area, ModuleType type,
                            const std::optional<PowerEffectReading>& reading);

} // namespace kelto::morva
