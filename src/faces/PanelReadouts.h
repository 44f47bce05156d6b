// The one-line live readout at the top of a module panel's information display (types without a
// monitor of their own). Message thread only; reads the engine's display value and the panel's copies.
#pragma once

#include "canvas/ModulePanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kelto::morva
{

// Everything the readout line is built from.
struct ReadoutInputs
{
    ModuleType type = ModuleType::midiCv;
    float display = 0.0f; // the engine's display value; non-finite reads as 0
    std::array<float, maxModuleParameters> parameters {};
    juce::Slider* firstKnob = nullptr; // null when the panel has no knobs
    int firstKnobParameter = 0;
    bool sampleAssigned = false; // sample slot 0 has a location
    bool hasBank = false;
    int selectedPattern = 0;
    bool chainEnabled = false;
    int playingPattern = -1; // negative when the engine does not hold the module
    int selectedTrack = 0;
    int selectedStep = 0;
    int pitch = 60;
};

juce::String readoutLineText(const ReadoutInputs& in);
ReadoutInputs readoutInputsOf(const RackCanvas::ModulePanel& panel);
juce::String panelReadoutLine(const RackCanvas::ModulePanel& panel);

// "C4" for 60, "C-1" for 0, "G9" for 127.
juce::String noteName(int note);

} // namespace kelto::morva
