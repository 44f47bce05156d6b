// Panel layout: the fixed per-type control layouts and the face composition (generic faces from
// the design rows, custom layouts, own faces). Works on plain component lists so that the panel
// and tests share it. Message thread only.
#pragma once

#include "faces/FaceDesign.h"

#include <array>
#include <string_view>
#include <vector>

namespace kelto::morva
{

struct FaceKnob
{
    juce::Component* component = nullptr;
    int parameter = 0;
};

struct FaceControls
{
    int type = 0;
    int width = 0;
    std::vector<FaceKnob> knobs;
    std::vector<FaceJack> jacks; // catalog port order
    juce::Component* removeButton = nullptr;
    std::vector<juce::Component*> grainPads;     // six pads, GRAIN CITADEL
    std::vector<juce::Component*> degreeButtons; // twelve, HARMONY GRID
    std::vector<juce::Component*> muteButtons;   // four, STAGE MIX
    std::vector<juce::Component*> gateButtons;   // eight, VOLTAGE CAROUSEL
    std::vector<juce::Component*> slotButtons;   // eight, SLICE HARBOR / HIT CONSTELLATION
    juce::Component* runButton = nullptr;
    juce::Component* resetTimingButton = nullptr;
    juce::Component* flowButton = nullptr;
    juce::Component* loadSampleButton = nullptr;
    juce::Component* loopButton = nullptr;
    juce::Component* reverseButton = nullptr;
    // Matrix sequencer header controls.
    juce::Component* sequencerRunButton = nullptr;
    juce::Component* recordButton = nullptr;
    std::vector<juce::Component*> patternButtons;
    juce::Component* chainButton = nullptr;
    juce::Component* chainOrderButton = nullptr;
    juce::Component* copyPatternButton = nullptr;
    juce::Component* pastePatternButton = nullptr;
    juce::Component* mutateButton = nullptr;
    juce::Component* patternUndoButton = nullptr;
};

struct FaceRectangles
{
    juce::Rectangle<int> information;
    juce::Rectangle<int> sampleDisplay;
    juce::Rectangle<int> filterOutput;
    std::array<juce::Rectangle<int>, 4> functionDisplays;
    bool jackBayRaised = false;
    bool generic = false;
};

// The knob at that place of the knob list centred at fraction x width (halves to even), left edge
// less half the width rounded down; an index past the list places nothing.
void placeKnob(const FaceControls& controls, std::size_t index, float fraction, int y, int width, int height);

// Remove button and the fixed layouts of the custom types, sequencer and types 11 to 17.
void layoutInstrumentControls(FaceControls& controls);
// The face design applied on top of layoutInstrumentControls.
FaceRectangles composeModuleFace(FaceControls& controls);

} // namespace kelto::morva
