// One module type's real panel, every knob at its default, painted headlessly into an image at
// full rack size times a scale; its module id is 0, which no module of a rack has. Message thread only.
#pragma once

#include "canvas/RackCanvas.h"
#include "canvas/ModulePanel.h"

#include <memory>

namespace kelto::morva
{

struct FacePicture
{
    std::unique_ptr<RackCanvas::ModulePanel> panel; // laid out at full size, kept for inspection
    juce::Image image;
};

// The panel takes the given look and feel while it paints (the editor's, as panels inherit it there).
FacePicture paintFacePicture(RackCanvas& canvas, MorvaProcessor& processor, juce::LookAndFeel& lookAndFeel,
                             ModuleType type, float scale);

} // namespace kelto::morva
