// The information display of a module panel: the dark screen, its activity light, and the one
// monitor (or the readout line and generic details) chosen by the module type. Message thread only.
#pragma once

#include "canvas/ModulePanel.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace kelto::morva
{

// Draws nothing when the panel's information rectangle is empty.
void paintInformationDisplay(RackCanvas::ModulePanel& panel, juce::Graphics& g);
// The screen alone, its activity light (where it has one) lit or not.
void paintInformationScreen(RackCanvas::ModulePanel& panel, juce::Graphics& g, bool lampLit);
// What the screen shows over its glass: the monitor, or the readout line and details.
void paintInformationContent(RackCanvas::ModulePanel& panel, juce::Graphics& g);

// The screen's activity light: the types that have one, whether it is lit (an output is active)
// and the pixels it covers.
bool hasActivityLamp(ModuleType type) noexcept;
bool informationLampLit(const RackCanvas::ModulePanel& panel);
juce::Rectangle<int> informationLampBounds(const RackCanvas::ModulePanel& panel) noexcept;

// Colour of a signal kind (alpha chosen at each use): AUDIO, PITCH, CV, GATE, white otherwise.
juce::Colour signalKindColour(SignalKind kind) noexcept;

// The pixels GRAIN CITADEL's display changes with its reading: the status line, the level
// lamps and the row of time, HOLD, bank and occupancy lamps. Its captions stay as they are.
std::array<juce::Rectangle<int>, 3> grainCitadelLiveAreas(const RackCanvas::ModulePanel& panel);

// True for the types that draw a monitor of their own instead of the readout line and details.
bool hasOwnMonitor(ModuleType type) noexcept;

} // namespace kelto::morva
