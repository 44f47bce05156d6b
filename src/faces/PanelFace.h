// The module panel's designed face: layout (resize pass) and painting of the face, header,
// category caption, carousel step strip, knob captions and jack legends. Message thread only.
#pragma once

#include "canvas/ModulePanel.h"
#include "faces/FaceComposition.h"

#include <vector>

namespace kelto::morva
{

// Gathers the panel's controls for the face layout code.
FaceControls faceControlsOf(RackCanvas::ModulePanel& panel);
// layoutInstrumentControls, composeModuleFace, then the face rectangles as properties.
void layoutModulePanel(RackCanvas::ModulePanel& panel);
// The whole face paint pass (children paint themselves over it).
void paintModuleFace(RackCanvas::ModulePanel& panel, juce::Graphics& g);

// The face in two layers. The still layer (background, header, captions, screens, screws,
// legends) changes only with the layout and its variant; the live layer (monitors, lamps,
// playheads, sample positions) is what the engine's readings move. The still layer, then the live
// layer over it, draws the whole face.
void paintStillFace(RackCanvas::ModulePanel& panel, juce::Graphics& g, int variant);
// The still layer's variant that shows the face now: 1 while the activity light of a screen in
// it is lit, else 0.
int stillFaceVariant(const RackCanvas::ModulePanel& panel);
// Skips each live part that lies outside g's clip.
void paintLiveFace(RackCanvas::ModulePanel& panel, juce::Graphics& g);

// The regions of the live layer and their states now, for the tick's check: its lamps, and its
// areas in bands of a few rows, each band's state telling what is drawn within it. Reads the
// engine as painting would, so the readings the monitors keep are brought up to date. Only the
// areas' parts within visible (panel coordinates) are checked; all of them without it.
std::vector<LiveFacePart> liveFaceParts(RackCanvas::ModulePanel& panel);
std::vector<LiveFacePart> liveFaceParts(RackCanvas::ModulePanel& panel, juce::Rectangle<int> visible);
// Where each part of the live layer may draw, in paint order.
std::vector<juce::Rectangle<int>> liveFaceStepBounds(RackCanvas::ModulePanel& panel);

} // namespace kelto::morva
