// One region of a panel face's live layer, as the editor's tick checks it.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace kelto::morva
{

// Equal states draw the same pixels within bounds (panel coordinates). The bands of one live area
// share its area number.
struct LiveFacePart
{
    juce::Rectangle<int> bounds;
    std::uint64_t state = 0;
    std::uint32_t area = 0;
};

} // namespace kelto::morva
