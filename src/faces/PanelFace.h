// The module panel's designed face: layout (resize pass) and painting of the face, header,
// category caption, carousel step strip, knob captions and jack legends. Message thread only.
#pragma once

#include "canvas/ModulePanel.h"
#include "faces/FaceComposition.h"

namespace kelto::morva
{

// Gathers the panel's controls for the face layout code.
FaceControls faceControlsOf(RackCanvas::ModulePanel& panel);
// layoutInstrumentControls, composeModuleFace, then the face rectangles as properties.
void layoutModulePanel(RackCanvas::ModulePanel& panel);
// The whole face paint pass (children paint themselves over it).
void paintModuleFace(RackCanvas::ModulePanel& panel, juce::Graphics& g);

} // namespace kelto::morva
